// Tests of converting one CRX image file: what it writes, what it refuses, and the errors
// it returns.
#include "batch/convert_crx.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/crx_encoder.h"
#include "testing/sample_pictures.h"
#include "testing/temp_dir.h"
#include "tests/helpers/bmp_check.h"

namespace crx {
namespace {

using test::bottom_up_rows;
using test::build_crxg;
using test::CrxgFields;
using test::encode_crxg;
using test::EncodeOptions;
using test::Picture;
using test::sample_artwork;

using Bytes = std::vector<std::uint8_t>;

// Runs convert_crx on a blob stored in a scratch directory, then looks at the returned status, the
// output file and the gathered messages. A set status is an error; a refused picture leaves it
// empty and shows only as a warning and a missing output, so those tests check all three.
class ConvertCrx : public testing::Test {
 protected:
  // Converts `blob`, stored as t.crx, into `output`; the messages gathered in `diagnostics`.
  Status convert(const Bytes& blob, const std::string& output) {
    test::write_bytes(input, blob);
    return convert_crx(input, output, true, [this](Diagnostics& more) {
      // Messages are appended in the order they arrive; the source is then cleared, as moving
      // leaves emptied messages behind in it.
      for (Message& message : more.messages) diagnostics.messages.push_back(std::move(message));
      more.messages.clear();
    });
  }
  // The messages on one channel as the tools print them, each line with its newline.
  [[nodiscard]] std::string printed(Channel channel) const {
    // A message stored once with a repeat of 3 gives three equal lines.
    std::string lines;
    for (const Message& message : diagnostics.messages)
      if (message.channel == channel)
        for (std::uint64_t left = message.repeat; left > 0; --left) lines += message.text + "\n";
    return lines;
  }

  // Declared before `input`, whose initialiser calls dir.file().
  test::TempDir dir;
  const std::string input = dir.file("t.crx");
  Diagnostics diagnostics;
  // Rows of 5 pixels take 15 bytes, not a multiple of the four that BMP rows are padded to.
  const Picture picture = sample_artwork(5, 3, 3, 4);
};

TEST_F(ConvertCrx, WritesThePictureAsABmpFile) {
  const Status converted = convert(encode_crxg(picture, {}), dir.file("t.bmp"));
  ASSERT_FALSE(converted) << error_message(*converted);
  EXPECT_EQ(test::bmp_pixels(dir.file("t.bmp"), picture), bottom_up_rows(picture));
  EXPECT_TRUE(diagnostics.messages.empty());
}

TEST_F(ConvertCrx, WhatIsNotACrxImageIsWarnedAboutAndNothingIsWritten) {
  const Status converted = convert(Bytes{'C', 'R', 'X', 'B', 0}, dir.file("t.bmp"));
  ASSERT_FALSE(converted);
  EXPECT_FALSE(std::filesystem::exists(dir.file("t.bmp")));
  EXPECT_EQ(printed(Channel::kStandardError), input + ": unsupported format?\n");
}

TEST_F(ConvertCrx, AnOutputThatCannotBeCreatedIsAnOpenErrorAfterTheWarnings) {
  EncodeOptions options;
  options.color_type = 7;
  // The directory "none" is never made, so creating the file fails; the colour type warning must
  // still come through.
  const Status converted = convert(encode_crxg(picture, options), dir.file("none/t.bmp"));
  ASSERT_TRUE(converted);
  EXPECT_EQ(error_message(*converted),
            "Could not open " + dir.file("none/t.bmp") + " (No such file or directory)");
  EXPECT_EQ(printed(Channel::kStandardOutput),
            input + ": warning, unusual color type 7 not well supported\n");
}

TEST_F(ConvertCrx, APictureTooLargeForABmpFileIsWarnedAboutAndNotWritten) {
  CrxgFields fields;
  // 65535 * 16385 * 4 bytes is 4295163900, just over the 4294967295 that a 32-bit size can hold;
  // one row fewer would fit. The blob carries no data for such a picture, so the test stays small.
  fields.width = 65535;
  fields.height = 16385;
  fields.alpha = 1;
  const Status converted = convert(build_crxg(fields, {}, {}), dir.file("h.bmp"));
  ASSERT_FALSE(converted);
  EXPECT_EQ(printed(Channel::kStandardError),
            input + ": picture too large for a BMP file (4295163900 bytes), not written\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("h.bmp")));
}

}  // namespace
}  // namespace crx
