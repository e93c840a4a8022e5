// Whole runs of the four tools whose standard output fails: a full disk is an error with a
// message, a reader that stopped early ends the run without one.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <ostream>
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

using test::BrokenOutput;
using test::ToolRun;

constexpr int kKilledByPipeSignal = 128 + SIGPIPE;

// A folder with something for every tool to print on standard output: a picture whose
// colour type draws the decoder's note, the same inside a CRXB archive, and a PCK archive
// (hoardrift prints nothing there).
void make_inputs(const test::TempDir& dir) {
  test::EncodeOptions unusual;
  unusual.color_type = 1;
  const std::vector<std::uint8_t> noted =
      test::encode_crxg(test::sample_artwork(6, 4, 3, 1), unusual);
  test::write_bytes(dir.file("noted.crx"), noted);
  const std::vector<test::CrxbItem> items = {{"bg", noted}, {"notes", test::bytes_of("notes")}};
  test::write_bytes(dir.file("scenes.crm"), test::build_crxb(items).bytes);
  const std::vector<test::PckItem> entries = {{"readme.txt", test::bytes_of("read me"), {}, {}}};
  test::write_bytes(dir.file("system.pck"), test::build_pck(entries));
}

struct OutputCase {
  const char* name;
  std::string program;
  std::vector<std::string> args;
  int failure_status;  // onto a full disk
};

void PrintTo(const OutputCase& c, std::ostream* os) {
  *os << c.name;
}

class StandardOutputOf : public ::testing::TestWithParam<OutputCase> {};

TEST_P(StandardOutputOf, AFullDiskIsAnErrorWithAMessage) {
  const OutputCase& c = GetParam();
  const test::TempDir dir;
  make_inputs(dir);
  const ToolRun run =
      test::run_tool_with_broken_output(BrokenOutput::kFull, c.program, c.args, dir.path.string());
  EXPECT_EQ(run.exit_status, c.failure_status) << run.err;
  EXPECT_NE(run.err.find("standard output: No space left on device\n"), std::string::npos)
      << run.err;
}

TEST_P(StandardOutputOf, AReaderThatStoppedEndsTheRunQuietly) {
  const OutputCase& c = GetParam();
  for (const BrokenOutput output :
       {BrokenOutput::kClosedPipe, BrokenOutput::kClosedPipeSignalIgnored}) {
    const test::TempDir dir;
    make_inputs(dir);
    const ToolRun run =
        test::run_tool_with_broken_output(output, c.program, c.args, dir.path.string());
    const bool signal_ignored = output == BrokenOutput::kClosedPipeSignalIgnored;
    EXPECT_EQ(run.exit_status, kKilledByPipeSignal) << "SIGPIPE ignored: " << signal_ignored;
    EXPECT_EQ(run.err, "") << "SIGPIPE ignored: " << signal_ignored;
  }
}

INSTANTIATE_TEST_SUITE_P(
    FourTools, StandardOutputOf,
    ::testing::Values(OutputCase{"pictorn_note", PICTORN_PATH, {"noted.crx"}, 255},
                      OutputCase{"vessilk_note", VESSILK_PATH, {"scenes.crm"}, 255},
                      OutputCase{"crxtools_list", CRXTOOLS_PATH, {"list", "scenes.crm"}, 2},
                      OutputCase{"crxtools_list_json",
                                 CRXTOOLS_PATH,
                                 {"list", "--json", "scenes.crm", "system.pck"},
                                 2},
                      OutputCase{"crxtools_extract_verbose",
                                 CRXTOOLS_PATH,
                                 {"extract", "-v", "scenes.crm", "system.pck"},
                                 2},
                      OutputCase{"crxtools_test_note", CRXTOOLS_PATH, {"test", "noted.crx"}, 2},
                      OutputCase{"crxtools_help", CRXTOOLS_PATH, {"--help"}, 2}),
    [](const ::testing::TestParamInfo<OutputCase>& run_case) {
      return std::string(run_case.param.name);
    });

// Every file below `dir` with its bytes.
std::map<std::string, std::vector<std::uint8_t>> tree_of(const test::TempDir& dir) {
  std::map<std::string, std::vector<std::uint8_t>> tree;
  for (const std::string& name : test::list_files(dir.path))
    tree[name] = test::read_bytes(dir.file(name));
  return tree;
}

// With no descriptor 1 (`>&-`), the first output opened would take its number: what is
// printed for standard output must fail there, never land in an output.
TEST(StandardOutput, NoDescriptorAtAllIsAFailureAndNoOutputTakesTheMessages) {
  struct ClosedCase {
    std::string program;
    std::vector<std::string> args;
    int exit_status;
    std::string err;
  };
  const std::vector<ClosedCase> cases = {
      {CRXTOOLS_PATH,
       {"extract", "-v", "scenes.crm", "system.pck"},
       2,
       "standard output: Bad file descriptor\n"},
      {PICTORN_PATH, {"noted.crx"}, 255, "standard output: Bad file descriptor\n"},
      {VESSILK_PATH, {"scenes.crm"}, 255, "standard output: Bad file descriptor\n"},
      {HOARDRIFT_PATH, {"system.pck"}, 0, ""},  // it prints nothing there
  };
  for (const ClosedCase& c : cases) {
    SCOPED_TRACE(c.program);
    const test::TempDir expected;
    make_inputs(expected);
    const ToolRun normal = test::run_tool(c.program, c.args, expected.path.string());
    const test::TempDir dir;
    make_inputs(dir);
    const ToolRun run = test::run_tool_with_broken_output(BrokenOutput::kClosed, c.program, c.args,
                                                          dir.path.string());
    EXPECT_EQ(run.exit_status, c.exit_status) << run.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(normal.err, "");
    EXPECT_EQ(tree_of(dir), tree_of(expected));
  }
}

TEST(StandardOutput, HoardriftPrintsNothingThereSoAFullDiskChangesNothing) {
  const test::TempDir dir;
  make_inputs(dir);
  const ToolRun run = test::run_tool_with_broken_output(BrokenOutput::kFull, HOARDRIFT_PATH,
                                                        {"system.pck"}, dir.path.string());
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(test::read_bytes(dir.file("system+readme.txt")), test::bytes_of("read me"));
}

// The paths of a long run fill the stream's buffer many times over: the run ends at the
// first failed write instead of extracting everything.
TEST(StandardOutput, ALongExtractionOntoAFullDiskEndsEarly) {
  const test::TempDir dir;
  constexpr std::size_t kEntries = 2000;
  std::vector<test::PckItem> entries;
  for (std::size_t i = 0; i < kEntries; ++i)
    entries.push_back(
        {"a-rather-long-entry-name-" + std::to_string(i), test::bytes_of("x"), {}, {}});
  test::write_bytes(dir.file("many.pck"), test::build_pck(entries));
  const ToolRun run = test::run_tool_with_broken_output(BrokenOutput::kFull, CRXTOOLS_PATH,
                                                        {"extract", "-v", "-j", "2", "many.pck"},
                                                        dir.path.string());
  EXPECT_EQ(run.exit_status, 2) << run.err;
  EXPECT_EQ(run.err, "standard output: No space left on device\n");
  EXPECT_LT(test::list_files(dir.path).size(), kEntries / 2);
}

}  // namespace
}  // namespace crx
