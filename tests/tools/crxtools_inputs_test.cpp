// Whole runs of crxtools on what a FILE may be: no archive at all, no regular file, or a
// file that another FILE of the run would write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "testing/crx_encoder.h"
#include "testing/crxb_builder.h"
#include "testing/pck_builder.h"
#include "testing/sample_pictures.h"
#include "testing/temp_dir.h"
#include "tests/helpers/run_tool.h"

namespace crx {
namespace {

using test::bytes_of;
using test::PckItem;
using test::read_bytes;
using test::TempDir;
using test::ToolRun;
using test::write_bytes;

using Bytes = std::vector<std::uint8_t>;

const std::vector<const char*> kSubcommands = {"list", "test", "extract"};

ToolRun crxtools(const TempDir& dir, const std::vector<std::string>& files,
                 const char* subcommand) {
  std::vector<std::string> args = {subcommand};
  for (const std::string& file : files) args.push_back(file);
  return test::run_tool(CRXTOOLS_PATH, args, dir.path.string(), 20);
}

std::set<std::string> files_in(const TempDir& dir) {
  const std::vector<std::string> files = test::list_files(dir.path);
  return {files.begin(), files.end()};
}

Bytes random_bytes(std::size_t count) {
  std::mt19937 generator(5);
  Bytes bytes(count);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(generator());
  return bytes;
}

TEST(CrxtoolsInputs, BytesThatOnlyLookLikeACountAreNoArchive) {
  // A font (00 01 00 00, then tables) read as 256 entries once wrote hundreds of files with
  // binary names; a zero count followed by data passed as an empty archive.
  TempDir dir;
  Bytes font = {0, 1, 0, 0};
  const Bytes tables = random_bytes(20000);
  font.insert(font.end(), tables.begin(), tables.end());
  write_bytes(dir.file("font.ttf"), font);
  write_bytes(dir.file("zeros.dat"), Bytes{0, 0, 0, 0, 'd', 'a', 't', 'a'});
  const std::set<std::string> before = files_in(dir);
  for (const char* subcommand : kSubcommands) {
    const ToolRun run = crxtools(dir, {"font.ttf", "zeros.dat"}, subcommand);
    EXPECT_EQ(run.exit_status, 1) << subcommand << ": " << run.err;
    EXPECT_NE(run.err.find("font.ttf: not a CRX image, CRXB archive or PCK archive\n"
                           "zeros.dat: not a CRX image, CRXB archive or PCK archive\n"),
              std::string::npos)
        << subcommand << ": " << run.err;
    EXPECT_EQ(files_in(dir), before) << subcommand;
  }
}

TEST(CrxtoolsInputs, AFileThatIsNotRegularIsRefusedWithoutReadingIt) {
  // /dev/zero gives bytes without end, and a FIFO with no writer would hold the open.
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  write_bytes(dir.file("t.crx"), test::encode_crxg(test::sample_artwork(2, 2, 3, 1)));
  for (const char* subcommand : kSubcommands) {
    const ToolRun run = crxtools(dir, {"/dev/zero", "fifo", "t.crx"}, subcommand);
    EXPECT_FALSE(run.timed_out) << subcommand;
    EXPECT_EQ(run.exit_status, 2) << subcommand << ": " << run.err;
    EXPECT_NE(run.err.find("/dev/zero: not a regular file\nfifo: not a regular file\n"),
              std::string::npos)
        << subcommand << ": " << run.err;
  }
  EXPECT_TRUE(std::filesystem::exists(dir.file("t.bmp")));  // the rest of the run went on
}

// What test and list say where extract refuses: the same line, and a problem counted.
void expect_refused_or_reported(const TempDir& dir, const std::vector<std::string>& args,
                                const std::string& clash) {
  const std::set<std::string> before = files_in(dir);
  std::vector<Bytes> contents;
  for (const std::string& file : before) contents.push_back(read_bytes(dir.file(file)));

  const ToolRun extract = crxtools(dir, args, "extract");
  EXPECT_EQ(extract.exit_status, 2) << extract.err;
  EXPECT_NE(extract.err.find(clash + "; nothing is written\n"), std::string::npos) << extract.err;
  EXPECT_EQ(files_in(dir), before);
  std::size_t i = 0;
  for (const std::string& file : before) EXPECT_EQ(read_bytes(dir.file(file)), contents[i++]);

  for (const char* subcommand : {"test", "list"}) {
    const ToolRun run = crxtools(dir, args, subcommand);
    EXPECT_EQ(run.exit_status, 1) << subcommand << ": " << run.err;
    EXPECT_NE(run.err.find(clash + "; extract would write nothing\n"), std::string::npos)
        << subcommand << ": " << run.err;
    EXPECT_EQ(run.err.find("no problems"), std::string::npos) << run.err;
    EXPECT_EQ(files_in(dir), before) << subcommand;
  }
}

TEST(CrxtoolsOutputs, AnOutputThatIsAFileOfTheRunIsRefused) {
  // p.pck holds x.crm and y.pck; extracted, they would land on p+x.crm and p+y.pck, which
  // are given too.
  TempDir dir;
  const Bytes crm = test::build_crxb(std::vector<test::CrxbItem>{{"e", bytes_of("e")}}).bytes;
  const Bytes pck = test::build_pck(std::vector<PckItem>{{.name = "f", .bytes = bytes_of("f")}});
  write_bytes(dir.file("p.pck"),
              test::build_pck(std::vector<PckItem>{{.name = "x.crm", .bytes = bytes_of("new x")},
                                                   {.name = "y.pck", .bytes = bytes_of("new y")}}));
  write_bytes(dir.file("p+x.crm"), crm);
  write_bytes(dir.file("p+y.pck"), pck);
  expect_refused_or_reported(dir, {"p+x.crm", "p+y.pck", "p.pck"},
                             "p.pck: its output p+x.crm would replace p+x.crm");
  // The same file under another name: a hard link, or a path through its directory.
  ASSERT_EQ(::link(dir.file("p+x.crm").c_str(), dir.file("linked.crm").c_str()), 0);
  expect_refused_or_reported(dir, {"linked.crm", "p.pck"},
                             "p.pck: its output p+x.crm would replace linked.crm");
  std::filesystem::create_directory(dir.file("d"));
  expect_refused_or_reported(dir, {"p.pck", "d/../p+y.pck"},
                             "p.pck: its output p+y.pck would replace d/../p+y.pck");
}

TEST(CrxtoolsOutputs, TwoFilesWritingOnePathAreRefusedInEitherOrder) {
  // An archive x.crm with a picture bg, and the picture x+bg.crx: both are x+bg.bmp.
  TempDir dir;
  const Bytes picture = test::encode_crxg(test::sample_artwork(3, 2, 3, 1));
  write_bytes(dir.file("x.crm"),
              test::build_crxb(std::vector<test::CrxbItem>{{"bg", picture}}).bytes);
  write_bytes(dir.file("x+bg.crx"), test::encode_crxg(test::sample_artwork(4, 4, 3, 2)));
  expect_refused_or_reported(dir, {"x.crm", "x+bg.crx"},
                             "x+bg.crx: its outputs would share x+bg.bmp with those of x.crm");
  expect_refused_or_reported(dir, {"x+bg.crx", "x.crm"},
                             "x.crm: its outputs would share x+bg.bmp with those of x+bg.crx");
  // Given alone, each is extracted as before.
  EXPECT_EQ(crxtools(dir, {"x.crm"}, "extract").exit_status, 0);
  EXPECT_EQ(crxtools(dir, {"-C", "out", "x+bg.crx"}, "extract").exit_status, 0);
}

}  // namespace
}  // namespace crx
