// Tests of output names derived from input paths.
#include "common/path.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/helpers/case_name.h"

namespace crx {
namespace {

using test::case_name;

// One input path with the two stems expected from it, one for each value of path_stem's second
// argument.
struct StemCase {
  const char* name;
  const char* path;
  const char* kept;     // directory kept
  const char* dropped;  // directory dropped
};

// Test logs show the case's name, not its bytes.
void PrintTo(const StemCase& c, std::ostream* os) {
  *os << c.name;
}

class PathStemTest : public testing::TestWithParam<StemCase> {};

// Both forms are checked for each path, so a row also shows that dropping the directory does not
// change how the extension is found.
TEST_P(PathStemTest, RemovesLastExtensionAndOptionallyTheDirectory) {
  const StemCase& c = GetParam();
  EXPECT_EQ(path_stem(c.path, false), c.kept);
  EXPECT_EQ(path_stem(c.path, true), c.dropped);
}

// Only a dot in the last component starts an extension, so "dir.old/readme" stays whole, and only
// the last one counts: "pic.tar.gz" gives "pic.tar". Both slashes separate directories. A leading
// dot counts as well, so ".hidden" has an empty stem, and callers must expect that.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathStemTest,
    testing::Values(StemCase{"extension_and_directory", "dir/file.crx", "dir/file", "file"},
                    StemCase{"backslash_directory_two_extensions", "dir\\sub/pic.tar.gz",
                             "dir\\sub/pic.tar", "pic.tar"},
                    StemCase{"backslash_directory", "dir\\file.crx", "dir\\file", "file"},
                    StemCase{"dot_only_in_directory", "dir.old/readme", "dir.old/readme", "readme"},
                    StemCase{"hidden_file_in_directory", "dir/.hidden", "dir/", ""},
                    StemCase{"hidden_file", ".hidden", "", ""},
                    StemCase{"trailing_dot", "file.", "file", "file"},
                    StemCase{"no_extension", "file", "file", "file"},
                    StemCase{"directory_only", "dir/", "dir/", ""}, StemCase{"empty", "", "", ""},
                    StemCase{"version_directory", "v.1/archive", "v.1/archive", "archive"},
                    StemCase{"two_dots_in_name", "pics/title.night.crx", "pics/title.night",
                             "title.night"}),
    case_name<StemCase>);

struct ComponentCase {
  const char* name;
  const char* entry_name;
  // The answer has_parent_component must give: true when some component is exactly "..".
  bool unsafe;
};

void PrintTo(const ComponentCase& c, std::ostream* os) {
  *os << c.name;
}

class ParentComponentTest : public testing::TestWithParam<ComponentCase> {};

// The entry name is printed on failure because the case's name alone does not show which
// separators were used.
TEST_P(ParentComponentTest, FindsExactlyTwoDotsBetweenSeparators) {
  EXPECT_EQ(has_parent_component(GetParam().entry_name), GetParam().unsafe)
      << GetParam().entry_name;
}

// The false rows are near misses: "..." and "..x" contain two dots but are not a component of
// exactly two. "/abs/name" is false too, so this check says nothing about absolute paths, and a
// caller that must refuse them needs a separate test. In "a/..\\b" the component is bounded by a
// different separator on each side and still counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParentComponentTest,
    testing::Values(
        ComponentCase{"dot_dot", "..", true}, ComponentCase{"leading_dot_dot", "../x", true},
        ComponentCase{"leading_dot_dot_backslash", "..\\x", true},
        ComponentCase{"trailing_dot_dot", "x/..", true},
        ComponentCase{"trailing_dot_dot_backslash", "x\\..", true},
        ComponentCase{"inner_dot_dot", "a/../b", true},
        ComponentCase{"inner_dot_dot_backslashes", "a\\..\\b", true},
        ComponentCase{"inner_dot_dot_mixed_separators", "a/..\\b", true},
        ComponentCase{"empty", "", false}, ComponentCase{"dot", ".", false},
        ComponentCase{"three_dots", "...", false}, ComponentCase{"dot_dot_prefix", "..x", false},
        ComponentCase{"dot_dot_suffix", "x..", false},
        ComponentCase{"inner_three_dots", "a/.../b", false},
        ComponentCase{"dot_dot_inside_a_word", "a..b", false},
        ComponentCase{"absolute", "/abs/name", false}, ComponentCase{"inner_dot", "a/./b", false},
        ComponentCase{"plain_name", "title.png", false}),
    case_name<ComponentCase>);

}  // namespace
}  // namespace crx
