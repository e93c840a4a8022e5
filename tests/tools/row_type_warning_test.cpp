// Whole runs of pictorn and vessilk on pictures with rows of unexpected types: a hundred
// warnings a picture, then one line that counts the rest.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "testing/crx_encoder.h"
#include "testing/crxb_builder.h"
#include "testing/sample_pictures.h"
#include "testing/temp_dir.h"
#include "tests/helpers/run_tool.h"

namespace crx {
namespace {

using test::build_crxb;
using test::CrxbItem;
using test::encode_crxg;
using test::EncodeOptions;
using test::run_tool;
using test::sample_artwork;
using test::TempDir;
using test::ToolRun;
using test::write_bytes;

struct WarningCase {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
  std::vector<std::uint8_t> row_types;  // repeated down the picture
};

// Test logs show the case's name, not its rows.
void PrintTo(const WarningCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<std::uint8_t> picture_of(const WarningCase& c) {
  EncodeOptions options;
  options.row_types = c.row_types;
  return encode_crxg(sample_artwork(c.width, c.height, 4, 3), options);
}

// What the tools print for the picture called `name`: one line per pixel of each row of
// an unexpected type, the first hundred, then the count of the rest.
std::string expected_warnings(const WarningCase& c, const std::string& name) {
  std::string lines;
  std::uint64_t shown = 0;
  std::uint64_t not_shown = 0;
  for (std::uint32_t row = 0; row < c.height; ++row) {
    const std::uint8_t row_type = c.row_types[row % c.row_types.size()];
    if (row_type <= 4) continue;
    for (std::uint32_t j = 0; j < c.width; ++j) {
      if (shown == 100) {
        ++not_shown;
        continue;
      }
      lines +=
          name + ": WARNING: ignoring unexpected line type (" + std::to_string(row_type) + ")\n";
      ++shown;
    }
  }
  if (not_shown > 0)
    lines += name + ": WARNING: " + std::to_string(not_shown) +
             " more unexpected line types not shown\n";
  return lines;
}

class RowTypeWarningCap : public ::testing::TestWithParam<WarningCase> {};

TEST_P(RowTypeWarningCap, Pictorn) {
  const WarningCase& c = GetParam();
  TempDir dir;
  write_bytes(dir.file("r.crx"), picture_of(c));
  const ToolRun run = run_tool(PICTORN_PATH, {"r.crx"}, dir.path.string());
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(run.err == expected_warnings(c, "r.crx"))
      << run.err.size() << " bytes on standard error:\n"
      << run.err.substr(0, 300);
  EXPECT_EQ(run.out, "");
}

// Each picture of an archive has its own hundred.
TEST_P(RowTypeWarningCap, Vessilk) {
  const WarningCase& c = GetParam();
  TempDir dir;
  const std::vector<CrxbItem> items = {{"r", picture_of(c)}, {"s", picture_of(c)}};
  write_bytes(dir.file("p.crm"), build_crxb(items).bytes);
  const ToolRun run = run_tool(VESSILK_PATH, {"p.crm"}, dir.path.string());
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(run.err == expected_warnings(c, "p+r") + expected_warnings(c, "p+s"))
      << run.err.size() << " bytes on standard error:\n"
      << run.err.substr(0, 300);
  EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, RowTypeWarningCap,
                         ::testing::Values(WarningCase{"ExactlyAHundred", 25, 4, {9}},
                                           WarningCase{"AHundredAndOne", 101, 2, {7, 0}},
                                           WarningCase{"ThreeHundred", 100, 5, {7, 1, 255, 0, 8}},
                                           // A stream of 320 KB, rebuilt while it is inflated.
                                           WarningCase{"LargePicture", 400, 200, {0, 9}}),
                         [](const ::testing::TestParamInfo<WarningCase>& param) {
                           return param.param.name;
                         });

}  // namespace
}  // namespace crx
