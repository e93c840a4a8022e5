// Whole runs of hoardrift on PCK archives made by the test builder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/little_endian.h"
#include "testing/pck_builder.h"
#include "testing/temp_dir.h"
#include "tests/helpers/run_tool.h"

namespace crx {
namespace {

using test::build_pck;
using test::bytes_of;
using test::list_files;
using test::PckItem;
using test::read_bytes;
using test::run_tool;
using test::TempDir;
using test::ToolRun;
using test::write_bytes;

// Writes `archive` as <dir>/sys.pck and runs hoardrift on it from inside the directory.
ToolRun extract(const TempDir& dir, std::span<const std::uint8_t> archive,
                const std::string& name = "sys.pck") {
  // The tool runs inside dir with the bare name, so outputs start with sys+ and messages carry no
  // temporary path.
  write_bytes(dir.file(name), archive);
  return run_tool(HOARDRIFT_PATH, {name}, dir.path.string());
}

TEST(Hoardrift, WrongArgumentCountPrintsBannerAndUsage) {
  // Neither a.pck nor b.pck exists, yet the only message is the usage: the count is checked before
  // a file is opened.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"a.pck", "b.pck"}}) {
    TempDir dir;
    const ToolRun run = run_tool(HOARDRIFT_PATH, args, dir.path.string());
    EXPECT_EQ(run.exit_status, 255);
    EXPECT_EQ(run.err, std::string("hoardrift 1.0\n\nusage: ") + HOARDRIFT_PATH + " <input.pck>\n");
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(list_files(dir.path.string()).empty());
  }
}

TEST(Hoardrift, ExtractsEveryEntryInStoredOrder) {
  TempDir dir;
  const std::vector<PckItem> items = {
      {.name = "title.png", .bytes = bytes_of("PNG data")},
      {.name = "script.txt", .bytes = bytes_of("hello")},
      {.name = "empty", .bytes = {}},
      {.name = "twice", .bytes = bytes_of("first")},
      {.name = "twice", .bytes = bytes_of("second")},
      {.name = "", .bytes = bytes_of("nameless")},
  };
  const ToolRun run = extract(dir, build_pck(items));
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "sys+twice: written again; the earlier output is replaced\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(read_bytes(dir.file("sys+title.png")), bytes_of("PNG data"));
  EXPECT_EQ(read_bytes(dir.file("sys+script.txt")), bytes_of("hello"));
  EXPECT_TRUE(read_bytes(dir.file("sys+empty")).empty());
  EXPECT_EQ(read_bytes(dir.file("sys+twice")), bytes_of("second"));
  // An empty name is no error; the prefix sys+ is then the whole file name.
  EXPECT_EQ(read_bytes(dir.file("sys+")), bytes_of("nameless"));
  EXPECT_EQ(list_files(dir.path.string()).size(), 6u);  // the archive and five outputs
}

TEST(Hoardrift, RecordsMayShareAndOverlapRanges) {
  TempDir dir;
  // Stored bytes follow the table of three records: 4 + 3 * (8 + 64).
  const std::uint32_t data_offset = 4 + 3 * 72;
  std::vector<PckItem> items = {{.name = "all", .bytes = bytes_of("0123456789")}};
  items.push_back({.name = "middle", .bytes = {}, .offset = data_offset + 3, .size = 4});
  items.push_back({.name = "again", .bytes = {}, .offset = data_offset, .size = 10});
  const ToolRun run = extract(dir, build_pck(items));
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(read_bytes(dir.file("sys+all")), bytes_of("0123456789"));
  EXPECT_EQ(read_bytes(dir.file("sys+middle")), bytes_of("3456"));
  EXPECT_EQ(read_bytes(dir.file("sys+again")), bytes_of("0123456789"));
}

TEST(Hoardrift, NameWithoutZeroByteUsesAll56Bytes) {
  TempDir dir;
  // A name of exactly 56 bytes leaves no zero byte to end it, so reading has to stop at the length
  // limit.
  const std::string long_name(56, 'n');
  const ToolRun run =
      extract(dir, build_pck(std::vector<PckItem>{{.name = long_name, .bytes = bytes_of("x")}}));
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(read_bytes(dir.file("sys+" + long_name)), bytes_of("x"));
}

TEST(Hoardrift, OutputPrefixKeepsDirectoryAndDropsOnlyTheExtension) {
  TempDir dir;
  // The directory has a dot and the file has none. Looking for the last dot in the whole path
  // would cut it to v and give v+e instead of v.1/archive+e.
  ASSERT_EQ(::mkdir(dir.file("v.1").c_str(), 0700), 0);
  const auto archive = build_pck(std::vector<PckItem>{{.name = "e", .bytes = bytes_of("data")}});
  write_bytes(dir.file("v.1/archive"), archive);
  const ToolRun run = run_tool(HOARDRIFT_PATH, {"v.1/archive"}, dir.path.string());
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(read_bytes(dir.file("v.1/archive+e")), bytes_of("data"));
}

TEST(Hoardrift, EntryRunningPastTheEndKeepsOnlyTheBytesThere) {
  TempDir dir;
  // Four records, then the only stored bytes: the file ends at 4 + 4 * 72 + 3.
  const std::uint32_t end = 4 + 4 * 72 + 3;
  std::vector<PckItem> items = {{.name = "whole", .bytes = bytes_of("abc")}};
  items.push_back({.name = "tail", .bytes = {}, .offset = end - 2, .size = 5});
  items.push_back({.name = "beyond", .bytes = {}, .offset = 0xFFFFFF00u, .size = 3});
  // Would be a 4 GiB file if the missing bytes were made up.
  items.push_back({.name = "huge", .bytes = {}, .offset = end - 3, .size = 0xFFFFFFFFu});
  const ToolRun run = extract(dir, build_pck(items));
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(read_bytes(dir.file("sys+whole")), bytes_of("abc"));
  EXPECT_EQ(read_bytes(dir.file("sys+tail")), bytes_of("bc"));
  EXPECT_TRUE(read_bytes(dir.file("sys+beyond")).empty());
  // huge starts at 292, and adding its size in 32 bits would wrap round to 291, which looks like a
  // place inside the file. The expected three bytes show that the end is worked out without that
  // wrap.
  EXPECT_EQ(read_bytes(dir.file("sys+huge")), bytes_of("abc"));
  EXPECT_EQ(run.err,
            "sys+tail: entry runs past the end of the archive (2 of 5 bytes there, only those "
            "written)\n"
            "sys+beyond: entry runs past the end of the archive (0 of 3 bytes there, only those "
            "written)\n"
            "sys+huge: entry runs past the end of the archive (3 of 4294967295 bytes there, only "
            "those written)\n");
}

TEST(Hoardrift, UnsafeNamesAreSkippedAndTheRestExtracted) {
  TempDir dir;
  const std::vector<PckItem> items = {
      {.name = "../up", .bytes = bytes_of("1")},  {.name = "a/../b", .bytes = bytes_of("2")},
      {.name = "..\\up", .bytes = bytes_of("3")}, {.name = "x\\..", .bytes = bytes_of("4")},
      {.name = "..", .bytes = bytes_of("5")},     {.name = "fine..name", .bytes = bytes_of("6")},
  };
  const ToolRun run = extract(dir, build_pck(items));
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(read_bytes(dir.file("sys+fine..name")), bytes_of("6"));
  EXPECT_EQ(list_files(dir.path.string()), (std::vector<std::string>{"sys+fine..name", "sys.pck"}));
  // The last name is searched for with its quotes, since bare dots would also be found inside the
  // other names.
  for (const char* name : {"../up", "a/../b", "..\\up", "x\\..", "\"..\""}) {
    EXPECT_NE(run.err.find(name), std::string::npos) << name << " not named in " << run.err;
  }
  EXPECT_NE(run.err.find("skipped as unsafe"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.path.parent_path() / "up"));
}

TEST(Hoardrift, NameIntoAMissingDirectoryEndsTheRunAfterEarlierEntries) {
  TempDir dir;
  const std::vector<PckItem> items = {{.name = "first", .bytes = bytes_of("1")},
                                      {.name = "sub/file", .bytes = bytes_of("2")},
                                      {.name = "third", .bytes = bytes_of("3")}};
  const ToolRun run = extract(dir, build_pck(items));
  // A failed open ends the run, unlike a refused name, which is skipped. What was written before
  // stays, and third is not reached.
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.err, "Could not open sys+sub/file (No such file or directory)\n");
  EXPECT_EQ(list_files(dir.path.string()), (std::vector<std::string>{"sys+first", "sys.pck"}));
}

TEST(Hoardrift, NameWithASeparatorIsUsedUnchanged) {
  TempDir dir;
  // The prefix is joined to the front of the entry name, so sub/file needs a directory called
  // sys+sub. The tool does not make it, as the test before this one shows.
  ASSERT_EQ(::mkdir(dir.file("sys+sub").c_str(), 0700), 0);
  const ToolRun run =
      extract(dir, build_pck(std::vector<PckItem>{{.name = "sub/file", .bytes = bytes_of("2")}}));
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(read_bytes(dir.file("sys+sub/file")), bytes_of("2"));
}

TEST(Hoardrift, APlantedLinkEndsTheRunWithoutBeingFollowed) {
  TempDir dir;
  // If the link were followed, opening /dev/full would succeed and the write would fail for lack
  // of space. The expected message is that of ELOOP, which open gives for a link under O_NOFOLLOW,
  // so the run stops before a write.
  ASSERT_EQ(::symlink("/dev/full", dir.file("sys+full").c_str()), 0);
  const ToolRun run =
      extract(dir, build_pck(std::vector<PckItem>{{.name = "full", .bytes = bytes_of("data")},
                                                  {.name = "later", .bytes = bytes_of("x")}}));
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.err, "Could not open sys+full (Too many levels of symbolic links)\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("sys+later")));
}

// One input that has to be refused. label names the case in a failure, and message need only be
// the start of what is printed.
struct RefusalCase {
  const char* label;
  std::vector<std::uint8_t> archive;
  const char* message;  // expected on standard error, after "sys.pck: "
};

std::vector<RefusalCase> refusal_cases() {
  std::vector<std::uint8_t> cut = build_pck(std::vector<PckItem>{
      {.name = "a", .bytes = bytes_of("1")}, {.name = "b", .bytes = bytes_of("2")}});
  // The first record ends at 4 + 72 = 76 and the second would end at 148. Cutting at 94 leaves 18
  // bytes of the second, so the count of 2 is plausible but the directory is incomplete.
  cut.resize(4 + 16 + 64 + 10);  // the second record is cut
  // Read as a little-endian count, CRXG is 0x47585243, or 1196970563, the number in the message
  // expected below.
  std::vector<std::uint8_t> crxg = bytes_of("CRXG");
  crxg.resize(64, 0);
  // The count cases are four bytes long and still get the message about the count, so that is
  // checked before the directory's length. CRXB is recognised earlier still, as it would also be
  // too large a count.
  return {
      {"empty", {}, "not a PCK archive (shorter than its 4-byte entry count)"},
      {"three bytes", {1, 0, 0}, "not a PCK archive (shorter than its 4-byte entry count)"},
      {"crxb", bytes_of("CRXB"), "this is a CRXB archive (use vessilk)"},
      {"count 2^26", test::le32_bytes(1u << 26),
       "not a PCK archive (entry count 67108864 is too large)"},
      {"count 2^32-1", test::le32_bytes(0xFFFFFFFFu),
       "not a PCK archive (entry count 4294967295 is too large)"},
      {"crx image", crxg, "not a PCK archive (entry count 1196970563 is too large)"},
      {"cut directory", cut, "directory cut short"},
  };
}

TEST(Hoardrift, RefusesWhatIsNotAPckArchiveWithoutWritingAnything) {
  for (const RefusalCase& c : refusal_cases()) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const ToolRun run = extract(dir, c.archive);
    // Refused content ends with 0, while a file that cannot be opened or read ends with 255.
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err.rfind(std::string("sys.pck: ") + c.message, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
    EXPECT_EQ(list_files(dir.path.string()), std::vector<std::string>{"sys.pck"});
  }
}

TEST(Hoardrift, ZeroEntriesWriteNothing) {
  TempDir dir;
  // A count of zero is a valid archive, so in contrast to the refusals nothing is printed.
  const ToolRun run = extract(dir, test::le32_bytes(0));
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(list_files(dir.path.string()), std::vector<std::string>{"sys.pck"});
}

TEST(Hoardrift, UnreadableInputsEndTheRun) {
  TempDir dir;
  ToolRun run = run_tool(HOARDRIFT_PATH, {"missing.pck"}, dir.path.string());
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.err, "Could not open missing.pck (No such file or directory)\n");

  // A directory can be opened for reading, and it is the read that fails. Hence the message says
  // read here and open for the missing file.
  ASSERT_EQ(::mkdir(dir.file("folder.pck").c_str(), 0700), 0);
  run = run_tool(HOARDRIFT_PATH, {"folder.pck"}, dir.path.string());
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.err, "Could not read folder.pck (Is a directory)\n");
}

}  // namespace
}  // namespace crx
