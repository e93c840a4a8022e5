// Tests of output names derived from input paths.
#include "common/path.h"

#include <gtest/gtest.h>

#include <string>

namespace crx {
namespace {

struct StemCase {
  const char* path;
  const char* kept;     // directory kept
  const char* dropped;  // directory dropped
};

class PathStemTest : public testing::TestWithParam<StemCase> {};

TEST_P(PathStemTest, RemovesLastExtensionAndOptionallyTheDirectory) {
  const StemCase& c = GetParam();
  EXPECT_EQ(path_stem(c.path, false), c.kept);
  EXPECT_EQ(path_stem(c.path, true), c.dropped);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathStemTest,
    testing::Values(StemCase{"dir/file.crx", "dir/file", "file"},
                    StemCase{"dir\\sub/pic.tar.gz", "dir\\sub/pic.tar", "pic.tar"},
                    StemCase{"dir\\file.crx", "dir\\file", "file"},
                    StemCase{"dir.old/readme", "dir.old/readme", "readme"},
                    StemCase{"dir/.hidden", "dir/", ""}, StemCase{".hidden", "", ""},
                    StemCase{"file.", "file", "file"}, StemCase{"file", "file", "file"},
                    StemCase{"dir/", "dir/", ""}, StemCase{"", "", ""},
                    StemCase{"v.1/archive", "v.1/archive", "archive"},
                    StemCase{"pics/title.night.crx", "pics/title.night", "title.night"}));

struct ComponentCase {
  const char* name;
  bool unsafe;
};

class ParentComponentTest : public testing::TestWithParam<ComponentCase> {};

TEST_P(ParentComponentTest, FindsExactlyTwoDotsBetweenSeparators) {
  EXPECT_EQ(has_parent_component(GetParam().name), GetParam().unsafe) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParentComponentTest,
    testing::Values(ComponentCase{"..", true}, ComponentCase{"../x", true},
                    ComponentCase{"..\\x", true}, ComponentCase{"x/..", true},
                    ComponentCase{"x\\..", true}, ComponentCase{"a/../b", true},
                    ComponentCase{"a\\..\\b", true}, ComponentCase{"a/..\\b", true},
                    ComponentCase{"", false}, ComponentCase{".", false},
                    ComponentCase{"...", false}, ComponentCase{"..x", false},
                    ComponentCase{"x..", false}, ComponentCase{"a/.../b", false},
                    ComponentCase{"a..b", false}, ComponentCase{"/abs/name", false},
                    ComponentCase{"a/./b", false}, ComponentCase{"title.png", false}));

}  // namespace
}  // namespace crx
