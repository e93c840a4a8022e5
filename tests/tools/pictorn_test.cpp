// Whole runs of pictorn on CRX images made by the test encoder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "testing/crx_encoder.h"
#include "testing/sample_pictures.h"
#include "testing/temp_dir.h"
#include "tests/helpers/bmp_check.h"
#include "tests/helpers/case_name.h"
#include "tests/helpers/run_tool.h"

namespace crx {
namespace {

using test::bmp_pixels;
using test::bottom_up_rows;
using test::bytes_of;
using test::encode_crxg;
using test::EncodeOptions;
using test::list_files;
using test::Picture;
using test::run_tool;
using test::sample_artwork;
using test::TempDir;
using test::ToolRun;
using test::write_bytes;

using Bytes = std::vector<std::uint8_t>;

// For tests that need a valid input but do not compare its pixels; those that do compare keep the
// Picture and encode it themselves.
Bytes sample_crx(std::uint32_t width = 13, std::uint32_t height = 7, std::uint32_t bpp = 4) {
  EncodeOptions options;
  options.row_types = {0, 1, 2, 3, 4};
  return encode_crxg(sample_artwork(width, height, bpp, 5), options);
}

TEST(Pictorn, NoArgumentPrintsBannerAndUsage) {
  TempDir dir;
  const ToolRun run = run_tool(PICTORN_PATH, {}, dir.path.string());
  EXPECT_EQ(run.exit_status, 255);
  // The usage line repeats the program's path as it was called, not a fixed name.
  EXPECT_EQ(run.err,
            std::string("pictorn 1.05\n\nusage: ") + PICTORN_PATH + " <input.crx> [output.bmp]\n");
  EXPECT_EQ(run.out, "");
}

// The paths are relative to the test's directory, which is also where pictorn runs. The input is
// kept apart from args because args may hold an output name and more.
struct OutputCase {
  // Also used to name the test, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::vector<std::string> args;
  const char* input;   // where the image is written
  const char* output;  // where the BMP must appear
};

// Test logs show the case's name, not its arguments.
void PrintTo(const OutputCase& c, std::ostream* os) {
  *os << c.name;
}

class PictornOutputPath : public testing::TestWithParam<OutputCase> {};

TEST_P(PictornOutputPath, WritesTheBmpWhereTheNameRulesSay) {
  const OutputCase& c = GetParam();
  TempDir dir;
  // Both directories exist in every case, as pictorn does not create the directory of an output.
  std::filesystem::create_directories(dir.path / "pics");
  std::filesystem::create_directories(dir.path / "pics.old");
  const Picture picture = sample_artwork(13, 7, 4, 5);
  EncodeOptions options;
  options.row_types = {0, 1, 2, 3, 4};
  write_bytes(dir.file(c.input), encode_crxg(picture, options));

  const ToolRun run = run_tool(PICTORN_PATH, c.args, dir.path.string());
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "");
  // BMP rows are stored from the bottom up, so the picture is turned to that order before
  // comparing.
  EXPECT_EQ(bmp_pixels(dir.file(c.output), picture), bottom_up_rows(picture));
  // Only the input and the BMP may be there; the two directories are not counted. A third file
  // would be a leftover or a second output under another name.
  EXPECT_EQ(list_files(dir.path.string()).size(), 2u);
}

// Only what follows the last dot of the file name is replaced, so title.night.crx keeps ".night".
// The dot in pics.old/title belongs to the directory: cutting there would give pics.bmp, so ".bmp"
// is appended instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, PictornOutputPath,
    testing::Values(OutputCase{"extension_replaced", {"a.crx"}, "a.crx", "a.bmp"},
                    OutputCase{"last_extension_replaced",
                               {"pics/title.night.crx"},
                               "pics/title.night.crx",
                               "pics/title.night.bmp"},
                    OutputCase{"no_extension", {"pics/title"}, "pics/title", "pics/title.bmp"},
                    OutputCase{"dot_only_in_directory",
                               {"pics.old/title"},
                               "pics.old/title",
                               "pics.old/title.bmp"},
                    OutputCase{"output_given", {"a.crx", "out.img"}, "a.crx", "out.img"},
                    OutputCase{"later_arguments_ignored",
                               {"a.crx", "pics/b.bmp", "ignored", "also"},
                               "a.crx",
                               "pics/b.bmp"}),
    test::case_name<OutputCase>);

TEST(Pictorn, ReportsWhatIsNotACrxImage) {
  // The archive's signature, padded with zeros to 48 bytes, so that it is not refused merely for
  // being a few bytes long.
  Bytes archive = bytes_of("CRXB");
  archive.resize(48, 0);
  // Runs from an empty file, through ones shorter than the four-byte signature, to the right
  // signature with too little after it. All must give the same message.
  for (const Bytes& input :
       {Bytes{}, bytes_of("C"), bytes_of("CRX"), archive, bytes_of("CRXG too short")}) {
    TempDir dir;
    write_bytes(dir.file("in.crx"), input);
    const ToolRun run = run_tool(PICTORN_PATH, {"in.crx"}, dir.path.string());
    // An unsupported input is reported on stderr but does not count as a failed run, unlike the
    // open and write errors tested below.
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "in.crx: unsupported format?\n");
    EXPECT_EQ(list_files(dir.path.string()), std::vector<std::string>{"in.crx"});
  }
}

TEST(Pictorn, FilesThatCannotBeOpenedOrWrittenEndTheRun) {
  TempDir dir;
  write_bytes(dir.file("a.crx"), sample_crx());
  // Linux lets a directory be opened for reading and fails only at the read, so this case reaches
  // the "Could not read" message rather than "Could not open".
  std::filesystem::create_directories(dir.path / "folder.crx");
  // Opening /dev/full works but every write to it fails for lack of space. The link gives it an
  // ordinary name, and the message must show that name, not the target.
  ASSERT_EQ(::symlink("/dev/full", dir.file("full.bmp").c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  // One case for each stage in turn: opening the input, reading it, opening the output and writing
  // it. The last two use a valid image, so only the output can fail.
  for (const Case& c :
       {Case{{"missing.crx"}, "Could not open missing.crx (No such file or directory)\n"},
        Case{{"folder.crx"}, "Could not read folder.crx (Is a directory)\n"},
        Case{{"a.crx", "no/such/dir.bmp"},
             "Could not open no/such/dir.bmp (No such file or directory)\n"},
        Case{{"a.crx", "full.bmp"}, "Could not write full.bmp (No space left on device)\n"}}) {
    const ToolRun run = run_tool(PICTORN_PATH, c.args, dir.path.string());
    EXPECT_EQ(run.exit_status, 255) << c.err;
    EXPECT_EQ(run.err, c.err);
  }
  // A run that fails on its input must not leave a BMP under the name derived from it.
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing.bmp")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("folder.bmp")));
}

TEST(Pictorn, WarningsNameTheInputAsTyped) {
  TempDir dir;
  const Picture picture = sample_artwork(4, 3, 4, 1);
  EncodeOptions options;
  // One type for each of the three rows; only the middle one is unexpected, and its message is
  // expected four times.
  options.row_types = {0, 7, 0};
  options.color_type = 1;
  write_bytes(dir.file("odd.crx"), encode_crxg(picture, options));
  // The leading "./" must come back in the messages unchanged, which shows that the name is not
  // normalised.
  const ToolRun run = run_tool(PICTORN_PATH, {"./odd.crx"}, dir.path.string());
  EXPECT_EQ(run.exit_status, 0);
  // The color type warning goes to stdout, while the line type warnings go to stderr.
  EXPECT_EQ(run.out, "./odd.crx: warning, unusual color type 1 not well supported\n");
  std::string four_warnings;
  for (int i = 0; i < 4; ++i)
    four_warnings += "./odd.crx: WARNING: ignoring unexpected line type (7)\n";
  EXPECT_EQ(run.err, four_warnings);
  // Neither warning stops the conversion, so the BMP is still written.
  EXPECT_TRUE(std::filesystem::exists(dir.file("odd.bmp")));
}

// A typed output that is a pipe is only written: when its reader stops early, pictorn ends as
// any writer to a closed pipe does, and does not wait for ever on a full pipe that it keeps
// open itself. The picture is larger than a pipe holds.
TEST(Pictorn, APipeAsTheOutputThatStopsReadingEndsTheRun) {
  TempDir dir;
  // The pixels alone take 256 * 256 * 4 = 262144 bytes, while a Linux pipe holds 65536 by default,
  // so pictorn is still writing when head exits.
  write_bytes(dir.file("big.crx"), sample_crx(256, 256, 4));
  // The shell reports the exit status of head, not of pictorn, so the test looks at whether the
  // run ended and at what head passed on.
  const ToolRun run =
      run_tool("/bin/sh", {"-c", std::string(PICTORN_PATH) + " big.crx /dev/stdout | head -c 2"},
               dir.path.string(), 20);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.out, "BM");
}

}  // namespace
}  // namespace crx
