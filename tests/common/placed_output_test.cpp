// Outputs placed whole, both ways (unnamed files linked into place, hidden names renamed):
// what each rule of opening gives at placing time, and that no hidden name is left behind.
#include "common/placed_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/file_io.h"
#include "common/output_directory.h"
#include "testing/temp_dir.h"
#include "tests/helpers/aside_ways.h"

namespace crx {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::list_files;
using test::read_bytes;
using test::TempDir;

Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

mode_t mode_of(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

bool starts_crx(std::span<const std::uint8_t> first) {
  return first[0] == 'C' && first[1] == 'R' && first[2] == 'X';
}

class PlacedOutputWays : public test::EveryAsideWay {};

struct PlaceCase {
  const char* label;
  std::function<void(const TempDir&)> before;  // what stands in the directory
  bool from_input;                             // the name comes from the input
  OutputRules rules;
  std::optional<ErrorKind> refused;
  int system_error;
  Bytes after;  // what "out" holds after the write
  std::vector<std::string> files;
};

// Each rule as it holds when the output is placed: a refused output leaves what was there,
// byte for byte, and the directory holds no other file.
TEST_P(PlacedOutputWays, EachRuleHoldsAtPlacingTime) {
  const Bytes earlier = bytes_of("earlier");
  const Bytes fresh = bytes_of("the new output");
  const std::vector<PlaceCase> cases = {
      {"a new file", [](const TempDir&) {}, true, {}, std::nullopt, 0, fresh, {"out"}},
      {"over a file",
       [&](const TempDir& dir) { test::write_bytes(dir.file("out"), earlier); },
       true,
       {},
       std::nullopt,
       0,
       fresh,
       {"out"}},
      {"a link at a name from the input",
       [&](const TempDir& dir) {
         test::write_bytes(dir.file("target"), earlier);
         std::filesystem::create_symlink("target", dir.file("out"));
       },
       true,
       {},
       ErrorKind::kOpen,
       ELOOP,
       earlier,
       {"out", "target"}},
      {"a CRX file kept",
       [](const TempDir& dir) { test::write_bytes(dir.file("out"), bytes_of("CRXG....")); },
       true,
       OutputRules{.is_kept = &starts_crx},
       ErrorKind::kCrxFileKept,
       0,
       bytes_of("CRXG...."),
       {"out"}},
      {"an existing file kept",
       [&](const TempDir& dir) { test::write_bytes(dir.file("out"), earlier); },
       true,
       OutputRules{.keep_existing = true},
       ErrorKind::kOutputKept,
       0,
       earlier,
       {"out"}},
      {"no existing file to keep",
       [](const TempDir&) {},
       true,
       OutputRules{.keep_existing = true},
       std::nullopt,
       0,
       fresh,
       {"out"}},
      {"a directory at the name",
       [](const TempDir& dir) { std::filesystem::create_directory(dir.file("out")); },
       true,
       {},
       ErrorKind::kOpen,
       EISDIR,
       {},
       {}},
      {"a typed path through a link",
       [&](const TempDir& dir) {
         test::write_bytes(dir.file("target"), earlier);
         std::filesystem::create_symlink("target", dir.file("out"));
       },
       false,
       OutputRules{.follow_links = true},
       std::nullopt,
       0,
       fresh,
       {"out", "target"}},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    c.before(dir);
    const std::string path = dir.file("out");
    const OutputDirectory directory = open_output_directory(dir.path.string() + "/");
    OutputRules rules = c.rules;
    if (c.from_input) rules.directory = &directory;
    const Status written = write_file(path, fresh, rules);
    ASSERT_EQ(written.has_value(), c.refused.has_value())
        << (written ? error_message(*written) : "");
    if (written) {
      EXPECT_EQ(written->kind, *c.refused);
      EXPECT_EQ(written->system_error, c.system_error);
    }
    if (!c.after.empty()) {
      EXPECT_EQ(read_bytes(path), c.after);
    }
    EXPECT_EQ(list_files(dir.path), c.files);
    // A link on a typed path stays: the output is placed at what it names.
    if (std::filesystem::exists(dir.file("target")) && !written) {
      EXPECT_TRUE(std::filesystem::is_symlink(path));
      EXPECT_EQ(read_bytes(dir.file("target")), fresh);
    }
  }
}

// A replaced file is a new file: it keeps the earlier one's permission bits (not a
// set-user-ID bit), and a hard link to the earlier file elsewhere keeps the earlier content.
TEST_P(PlacedOutputWays, AReplacedFileKeepsItsModeNotItsInode) {
  TempDir dir;
  const std::string path = dir.file("out");
  test::write_bytes(path, bytes_of("earlier"));
  ASSERT_EQ(::chmod(path.c_str(), 04640), 0);
  ASSERT_EQ(::link(path.c_str(), dir.file("elsewhere").c_str()), 0);
  ASSERT_FALSE(write_file(path, bytes_of("new")));
  EXPECT_EQ(read_bytes(path), bytes_of("new"));
  EXPECT_EQ(mode_of(path), 0640u);
  EXPECT_EQ(read_bytes(dir.file("elsewhere")), bytes_of("earlier"));
  // A new file is made as the tools make every output.
  ASSERT_FALSE(write_file(dir.file("new"), bytes_of("x")));
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(mode_of(dir.file("new")), kWriteMode & ~mask);
  EXPECT_EQ(list_files(dir.path), (std::vector<std::string>{"elsewhere", "new", "out"}));
}

// An output started and dropped, as when its write fails or a later item's run ends first,
// leaves nothing: not the new file, not a hidden name, and the earlier file as it was.
TEST_P(PlacedOutputWays, AnOutputNotPlacedLeavesNothing) {
  TempDir dir;
  test::write_bytes(dir.file("kept"), bytes_of("earlier"));
  for (const char* name : {"kept", "new"}) {
    Result<PlacedOutput> started = start_output(dir.file(name), {});
    ASSERT_TRUE(started);
    ASSERT_FALSE(write_pieces(*started, {std::span<const std::uint8_t>(bytes_of("cut"))}));
  }
  EXPECT_EQ(list_files(dir.path), std::vector<std::string>{"kept"});
  EXPECT_EQ(read_bytes(dir.file("kept")), bytes_of("earlier"));
}

// A typed path that names no regular file is written to directly: a pipe receives the
// bytes, nothing is made beside it.
TEST_P(PlacedOutputWays, ATypedPathToAPipeIsWrittenDirectly) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string path = "/proc/self/fd/" + std::to_string(ends[1]);
  ASSERT_FALSE(write_file(path, bytes_of("piped"), OutputRules{.follow_links = true}));
  ::close(ends[1]);
  char got[16] = {};
  EXPECT_EQ(::read(ends[0], got, sizeof got), 5);
  ::close(ends[0]);
  EXPECT_EQ(std::string(got), "piped");
}

// Where the directory takes no new file, the one writable earlier output is written in
// place; with a second link to it, it is refused as a new file there would be. (The owner
// of a directory with no write permission is only held to it when not privileged.)
TEST_P(PlacedOutputWays, ADirectoryThatTakesNoNewFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind a privileged process";
  TempDir dir;
  test::write_bytes(dir.file("one"), bytes_of("earlier"));
  test::write_bytes(dir.file("two"), bytes_of("earlier"));
  ASSERT_EQ(::link(dir.file("two").c_str(), dir.file("two-also").c_str()), 0);
  ASSERT_EQ(::chmod(dir.path.c_str(), 0555), 0);
  const Status one = write_file(dir.file("one"), bytes_of("new"));
  const Status two = write_file(dir.file("two"), bytes_of("new"));
  const Status none = write_file(dir.file("none"), bytes_of("new"));
  ::chmod(dir.path.c_str(), 0755);
  EXPECT_FALSE(one);
  EXPECT_EQ(read_bytes(dir.file("one")), bytes_of("new"));
  ASSERT_TRUE(two);
  EXPECT_EQ(error_message(*two), "Could not open " + dir.file("two") + " (Permission denied)");
  ASSERT_TRUE(none);
  EXPECT_EQ(error_message(*none), "Could not open " + dir.file("none") + " (Permission denied)");
  EXPECT_EQ(read_bytes(dir.file("two")), bytes_of("earlier"));
}

INSTANTIATE_TEST_SUITE_P(Ways, PlacedOutputWays, test::every_aside_way(), test::aside_way_name);

}  // namespace
}  // namespace crx
