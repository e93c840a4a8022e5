// Whole runs of crxtools on a game's data folder: a directory as FILE, --files-from, entry
// selection, and -k keeping the files the user edited.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testing/crx_encoder.h"
#include "testing/crxb_builder.h"
#include "testing/pck_builder.h"
#include "testing/sample_pictures.h"
#include "testing/temp_dir.h"
#include "tests/helpers/run_tool.h"
#include "tests/helpers/tool_fixtures.h"

namespace crx {
namespace {

using test::bytes_of;
using test::CrxbItem;
using test::crxg_of;
using test::make_crxd;
using test::PckItem;
using test::read_bytes;
using test::TempDir;
using test::ToolRun;
using test::write_bytes;

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

ToolRun crxtools(const TempDir& dir, const std::vector<std::string>& args) {
  return test::run_tool(CRXTOOLS_PATH, args, dir.path.string(), 30);
}

std::vector<std::string> with(std::vector<std::string> words,
                              const std::vector<std::string>& more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

// Every file below `dir` (relative path -> bytes), links as what they point to left out.
std::map<std::string, Bytes> contents(const fs::path& dir) {
  std::map<std::string, Bytes> files;
  for (const std::string& name : test::list_files(dir))
    if (!fs::is_symlink(dir / name)) files[name] = read_bytes((dir / name).string());
  return files;
}

// A 32 x 8 picture (no row padding) as base "bg", a difference "bg2" over it, and notes.
const test::Picture kBase = test::sample_artwork(32, 8, 3, 4);
const test::Picture kLit = test::sample_artwork(32, 8, 3, 5);

Bytes scenes_archive() {
  const std::vector<CrxbItem> items = {
      {"bg", crxg_of(kBase)},
      {"bg2", make_crxd("bg", crxg_of(test::difference(kBase, kLit)))},
      {"notes", bytes_of("notes")}};
  return test::build_crxb(items).bytes;
}

// game/ with archives and a picture at three depths, a readme, a link to a file, and a link
// that leads back up the tree.
void make_game(const TempDir& dir) {
  fs::create_directories(dir.file("game/sub/deep"));
  write_bytes(dir.file("game/a.crm"), scenes_archive());
  const std::vector<PckItem> items = {{"readme.txt", bytes_of("hello")},
                                      {"x.crm", scenes_archive()}};
  write_bytes(dir.file("game/sub/p.pck"), test::build_pck(items));
  write_bytes(dir.file("game/sub/deep/t.crx"), crxg_of(test::sample_artwork(5, 3, 4, 2)));
  write_bytes(dir.file("game/readme.txt"), bytes_of("not an archive\n"));
  fs::create_symlink("../a.crm", dir.file("game/sub/linked.crm"));
  fs::create_directory_symlink("..", dir.file("game/sub/deep/loop"));
}

const std::vector<std::string> kGameFiles = {"game/a.crm", "game/sub/deep/t.crx",
                                             "game/sub/linked.crm", "game/sub/p.pck"};

TEST(CrxtoolsFolders, ADirectoryIsTheFilesOfItsTreeNamedOneByOne) {
  // Beside each file, the walk and the names give the same outputs, messages and status;
  // the readme and the link loop are passed over quietly.
  TempDir walked, named;
  make_game(walked);
  make_game(named);
  for (const std::vector<std::string>& subcommand :
       std::vector<std::vector<std::string>>{{"list"}, {"list", "--json"}, {"extract"}}) {
    const ToolRun by_walk = crxtools(walked, with(subcommand, {"game"}));
    const ToolRun by_name = crxtools(named, with(subcommand, kGameFiles));
    EXPECT_EQ(by_walk.exit_status, 0) << by_walk.err;
    EXPECT_EQ(by_walk.exit_status, by_name.exit_status);
    EXPECT_EQ(by_walk.out, by_name.out) << subcommand[0];
    const std::string skipped = subcommand[0] == "list" ? "1 file skipped\n" : "";
    EXPECT_EQ(by_walk.err, by_name.err + skipped) << subcommand[0];
  }
  EXPECT_EQ(contents(walked.path), contents(named.path));
  EXPECT_TRUE(fs::exists(walked.file("game/sub/p+x.crm")));
  EXPECT_TRUE(fs::exists(walked.file("game/sub/deep/t.bmp")));

  const ToolRun tested = crxtools(walked, {"test", "game/"});
  EXPECT_EQ(tested.exit_status, 0) << tested.err;
  // The outputs just written are no archives, but for p+x.crm, which p.pck writes.
  EXPECT_NE(tested.err.find("4 files, 9 entries tested; 10 files skipped; no problems"),
            std::string::npos)
      << tested.err;
}

TEST(CrxtoolsFolders, WithADirectoryTheOutputsKeepTheirPlaceInTheTree) {
  TempDir walked, named;
  make_game(walked);
  make_game(named);
  const ToolRun by_walk = crxtools(walked, {"extract", "-C", "out", "game/"});
  const ToolRun by_name = crxtools(named, with({"extract", "-C", "out"}, kGameFiles));
  EXPECT_EQ(by_walk.exit_status, 0) << by_walk.err;
  EXPECT_EQ(by_name.exit_status, 0) << by_name.err;
  EXPECT_EQ(by_walk.err, "");
  // The same files, each below out/ as far down as its input lies below game/.
  std::map<std::string, Bytes> expected;
  for (const auto& [name, bytes] : contents(named.file("out"))) {
    const std::string directory = name.starts_with("t.")   ? "sub/deep/"
                                  : name.starts_with("a+") ? ""
                                                           : "sub/";
    expected[directory + name] = bytes;
  }
  EXPECT_EQ(contents(walked.file("out")), expected);
}

TEST(CrxtoolsFolders, ExtractingAFolderTwiceFindsOnlyItsOwnArchives) {
  // The second run meets p+x.crm, the first one's raw entry of p.pck (itself an archive),
  // and, with -C inside the tree, the outputs of the first: neither is taken for an input.
  for (const std::vector<std::string>& into :
       std::vector<std::vector<std::string>>{{}, {"-C", "game/out"}}) {
    TempDir dir;
    make_game(dir);
    const ToolRun first = crxtools(dir, with(with({"extract"}, into), {"game"}));
    ASSERT_EQ(first.exit_status, 0) << first.err;
    const std::map<std::string, Bytes> after_first = contents(dir.path);
    const ToolRun second = crxtools(dir, with(with({"extract", "-v"}, into), {"game"}));
    EXPECT_EQ(second.exit_status, 0) << second.err;
    EXPECT_EQ(contents(dir.path), after_first);
    if (into.empty()) {
      EXPECT_NE(second.err.find("game/sub/p+x.crm: skipped, an output of game/sub/p.pck\n"),
                std::string::npos)
          << second.err;
    }
    EXPECT_NE(second.err.find("game/readme.txt: skipped, not a CRX image, CRXB or PCK archive\n"),
              std::string::npos)
        << second.err;
  }
}

struct SelectionCase {
  std::vector<std::string> options;
  std::set<std::string> written;
  const char* left_out;  // in the test summary
};

TEST(CrxtoolsFolders, PatternsSelectEntriesAndTheirBasesAreMadeUnwritten) {
  TempDir full;
  write_bytes(full.file("a.crm"), scenes_archive());
  write_bytes(full.file("d.pck"), test::build_pck(std::vector<PckItem>{{"dir/x.txt", bytes_of("x")},
                                                                       {"Y.TXT", bytes_of("y")}}));
  fs::create_directory(full.file("d+dir"));  // entries' directories are not made
  ASSERT_EQ(crxtools(full, {"extract", "a.crm", "d.pck"}).exit_status, 0);
  const std::vector<SelectionCase> cases = {
      // bg2 alone: composed over bg, which is decoded and never written.
      {{"--include", "bg2"}, {"a+bg2.bmp"}, "4 entries left out"},
      {{"--include", "bg*"}, {"a+bg.bmp", "a+bg2.bmp"}, "3 entries left out"},
      {{"--include", "bg*", "--exclude", "bg"}, {"a+bg2.bmp"}, "4 entries left out"},
      {{"--exclude", "*.txt"}, {"a+bg.bmp", "a+bg2.bmp", "a+notes", "d+Y.TXT"}, "1 entry left out"},
      {{"--include", "*x*"}, {"d+dir/x.txt"}, "4 entries left out"},  // * matches /
      {{"--include", "y.txt"}, {}, "5 entries left out"},
      {{"--include", "y.txt", "--ignore-case"}, {"d+Y.TXT"}, "4 entries left out"},
  };
  for (const SelectionCase& c : cases) {
    TempDir dir;
    write_bytes(dir.file("a.crm"), scenes_archive());
    fs::create_directory(dir.file("d+dir"));
    write_bytes(dir.file("d.pck"), read_bytes(full.file("d.pck")));
    const ToolRun run = crxtools(dir, with(with({"extract"}, c.options), {"a.crm", "d.pck"}));
    EXPECT_EQ(run.exit_status, 0) << c.options[1] << ": " << run.err;
    std::set<std::string> written;
    for (const auto& [name, bytes] : contents(dir.path)) {
      if (name == "a.crm" || name == "d.pck") continue;
      written.insert(name);
      EXPECT_EQ(bytes, read_bytes(full.file(name))) << name;
    }
    EXPECT_EQ(written, c.written) << c.options[1];
    const ToolRun tested = crxtools(dir, with(with({"test"}, c.options), {"a.crm", "d.pck"}));
    EXPECT_NE(tested.err.find(std::string("; ") + c.left_out + "; no problems"), std::string::npos)
        << tested.err;
    const ToolRun listed = crxtools(dir, with(with({"list"}, c.options), {"a.crm", "d.pck"}));
    EXPECT_EQ(listed.err, std::string(c.left_out) + "\n");
    for (const std::string& name : c.written)
      EXPECT_NE(listed.out.find("-> " + name), std::string::npos) << listed.out;
  }
}

// Adds `step` to every pixel byte of the BMP file at `path` (rows without padding).
void shift_pixels(const std::string& path, std::uint8_t step) {
  Bytes bmp = read_bytes(path);
  const std::optional<test::BmpFile> parsed = test::parse_bmp(bmp);
  ASSERT_TRUE(parsed.has_value());
  for (std::size_t i = parsed->pixel_offset; i < bmp.size(); ++i)
    bmp[i] = static_cast<std::uint8_t>(bmp[i] + step);
  write_bytes(path, bmp);
}

TEST(CrxtoolsFolders, KeepOldFilesKeepsAnEditedBaseAndComposesOverIt) {
  TempDir dir;
  write_bytes(dir.file("a.crm"), scenes_archive());
  ASSERT_EQ(crxtools(dir, {"extract", "a.crm"}).exit_status, 0);
  const Bytes first_bg2 = read_bytes(dir.file("a+bg2.bmp"));
  shift_pixels(dir.file("a+bg.bmp"), 1);  // the user's edit
  const Bytes edited = read_bytes(dir.file("a+bg.bmp"));
  fs::remove(dir.file("a+bg2.bmp"));

  const ToolRun run = crxtools(dir, {"extract", "-k", "a.crm"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "a+bg.bmp: kept, not replaced\na+notes: kept, not replaced\n");
  EXPECT_EQ(read_bytes(dir.file("a+bg.bmp")), edited);
  // The difference is added onto the edited base: every byte one more than before.
  test::write_bytes(dir.file("expected.bmp"), first_bg2);
  shift_pixels(dir.file("expected.bmp"), 1);
  EXPECT_EQ(read_bytes(dir.file("a+bg2.bmp")), read_bytes(dir.file("expected.bmp")));

  // A difference taken alone composes over the base file on disk, not over its entry.
  fs::remove(dir.file("a+bg2.bmp"));
  ASSERT_EQ(crxtools(dir, {"extract", "--include", "bg2", "a.crm"}).exit_status, 0);
  EXPECT_EQ(read_bytes(dir.file("a+bg.bmp")), edited);
  EXPECT_EQ(read_bytes(dir.file("a+bg2.bmp")), read_bytes(dir.file("expected.bmp")));

  // Without -k the default stays: every output is written again.
  ASSERT_EQ(crxtools(dir, {"extract", "a.crm"}).exit_status, 0);
  EXPECT_EQ(read_bytes(dir.file("a+bg2.bmp")), first_bg2);
}

TEST(CrxtoolsFolders, FilesFromTakesNamesHoldingNewlinesWithNull) {
  TempDir dir;
  const Bytes picture = crxg_of(test::sample_artwork(4, 4, 3, 3));
  write_bytes(dir.file("two\nlines.crx"), picture);
  write_bytes(dir.file("a.crm"), scenes_archive());
  std::string list = "two\nlines.crx";
  list += '\0';
  list += "a.crm";
  list += '\0';
  write_bytes(dir.file("list"), bytes_of(list));
  const ToolRun run = crxtools(dir, {"extract", "--null", "--files-from", "list"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_TRUE(fs::exists(dir.file("two\nlines.bmp")));
  EXPECT_TRUE(fs::exists(dir.file("a+bg2.bmp")));

  // Read a line at a time, the same list names files that are not there.
  write_bytes(dir.file("lines"), bytes_of("two\nlines.crx\n"));
  const ToolRun by_line = crxtools(dir, {"list", "--files-from", "lines"});
  EXPECT_EQ(by_line.exit_status, 2);
  EXPECT_NE(by_line.err.find("Could not open two (No such file or directory)"), std::string::npos)
      << by_line.err;
}

}  // namespace
}  // namespace crx
