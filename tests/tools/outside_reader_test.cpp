// BMP files written by the tools, read back by widely used image libraries.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "testing/crx_encoder.h"
#include "testing/crxb_builder.h"
#include "testing/sample_pictures.h"
#include "testing/temp_dir.h"
#include "tests/helpers/outside_readers.h"
#include "tests/helpers/run_tool.h"

namespace crx {
namespace {

using test::hex_of;
using test::missing_reader_fails;
using test::Picture;
using test::read_bytes;
using test::run_tool;
using test::TempDir;
using test::ToolRun;
using test::write_bytes;

using Bytes = std::vector<std::uint8_t>;

// A written file and the picture it must show, top row first, blue-green-red(-alpha).
struct Expected {
  std::string label;
  // A full path, since the readers are run without being given dir_ as their working directory.
  std::string bmp;
  Picture picture;
};

// The picture as an outside reader hands it out: red, green, blue (and alpha) per pixel.
Bytes reader_order(const Picture& picture, bool with_alpha) {
  Bytes out;
  // Steps one whole pixel at a time, so the rows must be packed without padding and bpp must be 3
  // or 4.
  for (std::size_t i = 0; i < picture.pixels.size(); i += picture.bpp) {
    out.push_back(picture.pixels[i + 2]);
    out.push_back(picture.pixels[i + 1]);
    out.push_back(picture.pixels[i]);
    // A picture without a fourth byte counts as opaque, so 255 is put in its place.
    if (with_alpha) out.push_back(picture.bpp == 4 ? picture.pixels[i + 3] : 255);
  }
  return out;
}

// A picture placed on a larger zero canvas, as the decoder lays it out.
Picture on_canvas(const Picture& picture, std::uint32_t width, std::uint32_t height,
                  std::uint32_t x, std::uint32_t y) {
  // Widening to size_t first keeps the product from wrapping at 32 bits. The zero fill is what the
  // uncovered margin must show.
  Picture canvas{width, height, picture.bpp, Bytes(std::size_t{width} * height * picture.bpp, 0)};
  // Copies row by row because the canvas rows are longer than the picture's. For 14 x 6 at (5, 3)
  // on a 19 wide canvas, row 0 starts at pixel 3 * 19 + 5 = 62, byte 186. The picture must fit
  // inside the canvas at that offset, or the copy runs into the next row or past the end.
  for (std::uint32_t row = 0; row < picture.height; ++row)
    std::copy_n(picture.pixels.begin() + std::size_t{row} * picture.width * picture.bpp,
                std::size_t{picture.width} * picture.bpp,
                canvas.pixels.begin() + (std::size_t{y + row} * width + x) * picture.bpp);
  return canvas;
}

// SetUp makes the inputs, runs both tools on them and lists in expected_ what each BMP must show;
// the tests then only compare. GoogleTest builds the fixture anew for each test, so the tools run
// again in a separate directory.
class OutsideReaders : public testing::Test {
 protected:
  void SetUp() override {
    // At 3 bytes a pixel, 37 columns make 111 bytes, so each BMP row needs one byte of padding to
    // reach a multiple of four. The 13 columns of the 32-bit picture make 52 bytes and need none.
    const Picture rgb = test::sample_artwork(37, 21, 3, 11);
    const Picture rgba = test::sample_artwork(13, 9, 4, 12);
    test::EncodeOptions mixed;
    mixed.row_types = {0, 1, 2, 3, 4};
    write_bytes(dir_.file("rgb.crx"), test::encode_crxg(rgb, mixed));
    write_bytes(dir_.file("rgba.crx"), test::encode_crxg(rgba, mixed));
    // No output name is passed below, so pictorn derives rgb.bmp from rgb.crx.
    expected_.push_back({"24-bit, odd width", dir_.file("rgb.bmp"), rgb});
    expected_.push_back({"32-bit, odd width", dir_.file("rgba.bmp"), rgba});

    // A picture placed 5 columns right and 3 rows down on a widened 19 x 10 canvas.
    const Picture small = test::sample_artwork(14, 6, 3, 13);
    test::EncodeOptions placed;
    placed.payload_mode = 3;
    placed.delta = test::DeltaFields{};
    // The picture ends at column 5 + 14 = 19, past the base width of 15, so the canvas grows to
    // 19. It ends at row 3 + 6 = 9, within the base height of 10, so the height stays 10.
    placed.delta->base_width = 15;
    placed.delta->base_height = 10;
    placed.delta->x_offset = 5;
    placed.delta->y_offset = 3;
    placed.delta->image_width = 14;
    placed.delta->image_height = 6;
    write_bytes(dir_.file("placed.crx"), test::encode_crxg(small, placed));
    expected_.push_back(
        {"offset on a widened canvas", dir_.file("placed.bmp"), on_canvas(small, 19, 10, 5, 3)});

    for (const char* name : {"rgb.crx", "rgba.crx", "placed.crx"}) {
      const ToolRun run = run_tool(PICTORN_PATH, {name}, dir_.path.string());
      // A fatal failure in SetUp keeps the test body from running, so no reader is started on a
      // BMP that was not made.
      ASSERT_EQ(run.exit_status, 0) << run.err;
    }

    // A difference picture composed over its base by vessilk.
    const Picture base = test::sample_artwork(21, 11, 4, 14);
    // Scattered changes make poor byte runs: code the difference with predictors only.
    test::EncodeOptions predicted;
    predicted.row_types = {0, 1, 2, 3};
    Picture changed = base;
    // Seven shares no factor with the four bytes of a pixel, so the changes fall on all channels
    // in turn: bytes 0, 7, 14 and 21 are blue, alpha, green and red. XOR with a nonzero value
    // alters every byte it touches.
    for (std::size_t i = 0; i < changed.pixels.size(); i += 7)
      changed.pixels[i] = static_cast<std::uint8_t>(changed.pixels[i] ^ 0x5A);
    const std::vector<test::CrxbItem> items = {
        {"bg", test::encode_crxg(base, mixed)},
        {"bg2",
         test::make_crxd("bg", test::encode_crxg(test::difference(base, changed), predicted))}};
    write_bytes(dir_.file("scene.crm"), test::build_crxb(items).bytes);
    const ToolRun run = run_tool(VESSILK_PATH, {"scene.crm"}, dir_.path.string());
    ASSERT_EQ(run.exit_status, 0) << run.err;
    // Expects the changed picture, not the stored difference, so this entry matches only if
    // vessilk really applied the difference to "bg".
    expected_.push_back({"composed difference", dir_.file("scene+bg2.bmp"), changed});
  }

  TempDir dir_;
  std::vector<Expected> expected_;
};

TEST_F(OutsideReaders, PillowReadsEverySizeAndColour) {
  // Importing the module tests for the library itself, as Python may be present without it.
  if (run_tool("/usr/bin/python3", {"-c", "import PIL"}).exit_status != 0) {
    // FAIL returns from the test, so the skip below is reached only where a missing reader is
    // tolerated.
    if (missing_reader_fails()) FAIL() << "Pillow is not installed (Debian package python3-pil)";
    GTEST_SKIP() << "Pillow is not installed (Debian package python3-pil)";
  }
  for (const Expected& e : expected_) {
    SCOPED_TRACE(e.label);
    const ToolRun run = run_tool("/usr/bin/python3",
                                 {std::string(TESTS_SOURCE_DIR) + "/tools/dump_pixels.py", e.bmp});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    // A reader may accept a file and still complain, so any warning on stderr fails the test too.
    EXPECT_EQ(run.err, "");
    // The mode is RGB for the 32-bit files as well, so their alpha is left out of this comparison;
    // the ImageMagick test covers it.
    const std::string header =
        std::to_string(e.picture.width) + " " + std::to_string(e.picture.height) + " RGB\n";
    EXPECT_EQ(run.out, header + hex_of(reader_order(e.picture, false)) + "\n");
  }
}

TEST_F(OutsideReaders, ImageMagickReadsEverySizeAndColour) {
  // Another program may stand in for convert; only ImageMagick's names itself so.
  const ToolRun version = run_tool("/usr/bin/convert", {"-version"});
  if (version.exit_status != 0 || version.out.find("Version: ImageMagick ") == std::string::npos) {
    if (missing_reader_fails())
      FAIL() << "ImageMagick is not installed (Debian package imagemagick); convert -version "
             << "says: " << version.out << version.err;
    GTEST_SKIP() << "ImageMagick is not installed (Debian package imagemagick)";
  }
  for (const Expected& e : expected_) {
    SCOPED_TRACE(e.label);
    const ToolRun identify = run_tool("/usr/bin/identify", {"-format", "%w %h", e.bmp});
    EXPECT_EQ(identify.exit_status, 0);
    EXPECT_EQ(identify.err, "");
    // The format string has no newline, so the output is exactly "37 21" for the first picture.
    EXPECT_EQ(identify.out,
              std::to_string(e.picture.width) + " " + std::to_string(e.picture.height));

    // The pixels go from BMP to PNG and only then to raw bytes, so the PNG made from our file must
    // keep them too.
    const std::string png = e.bmp + ".png";
    const ToolRun to_png = run_tool("/usr/bin/convert", {e.bmp, png});
    EXPECT_EQ(to_png.exit_status, 0);
    EXPECT_EQ(to_png.err, "");

    // The fourth byte of a 32-bit file is read as alpha.
    const bool with_alpha = e.picture.bpp == 4;
    const std::string raw = e.bmp + ".raw";
    // The prefix selects headerless samples and the depth gives one byte for each, so the file can
    // be compared directly with reader_order. The 13 x 9 picture gives 13 * 9 * 4 = 468 bytes.
    const ToolRun dump = run_tool(
        "/usr/bin/convert", {png, "-depth", "8", std::string(with_alpha ? "rgba:" : "rgb:") + raw});
    ASSERT_EQ(dump.exit_status, 0) << dump.err;
    EXPECT_EQ(hex_of(read_bytes(raw)), hex_of(reader_order(e.picture, with_alpha)));
  }
}

}  // namespace
}  // namespace crx
