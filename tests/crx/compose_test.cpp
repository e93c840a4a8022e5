// Tests of composition: a difference canvas added onto its base picture.
#include "crx/compose.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "common/bmp_writer.h"
#include "common/byte_reader.h"
#include "common/file_io.h"
#include "common/pixel_buffer.h"
#include "testing/temp_dir.h"
#include "tests/helpers/case_name.h"

namespace crx {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(AddDifference, AddsColoursAndSubtractsAlphaModulo256) {
  // blue wraps (250 + 10), alpha 200 - 50 and 10 - 20 (wraps to 246)
  Bytes base = {250, 10, 200, 200, 1, 2, 3, 10};
  const Bytes delta = {10, 5, 0, 50, 0, 0, 255, 20};
  add_difference(base, delta, 4);
  EXPECT_EQ(base, (Bytes{4, 15, 200, 150, 1, 2, 2, 246}));
}

TEST(AddDifference, ThreeBytePixelsAddEveryByteRowFillIncluded) {
  // Width 5 at 3 bytes per pixel: 15 pixel bytes and one fill byte per 16-byte row.
  Bytes base(32);
  Bytes delta(32);
  Bytes expected(32);
  for (std::size_t i = 0; i < 32; ++i) {
    base[i] = static_cast<std::uint8_t>(i * 37);
    delta[i] = static_cast<std::uint8_t>(200 + i);
    expected[i] = static_cast<std::uint8_t>(base[i] + delta[i]);
  }
  add_difference(base, delta, 3);
  EXPECT_EQ(base, expected);  // bytes 15 and 31, the fill, summed too
}

TEST(AddDifference, LongVectorRunsMatchTheBytewiseRule) {
  for (std::size_t size : {4u, 60u, 64u, 68u, 4096u, 4100u}) {
    Bytes base(size);
    Bytes delta(size);
    for (std::size_t i = 0; i < size; ++i) {
      base[i] = static_cast<std::uint8_t>(i * 13 + 7);
      delta[i] = static_cast<std::uint8_t>(i * 29 + 3);
    }
    Bytes expected = base;
    for (std::size_t i = 0; i < size; ++i) {
      expected[i] = static_cast<std::uint8_t>(i % 4 == 3 ? base[i] - delta[i] : base[i] + delta[i]);
    }
    add_difference(base, delta, 4);  // exact-size vectors: an overrun shows under ASan
    EXPECT_EQ(base, expected) << size;
  }
}

PixelBuffer canvas_of(std::uint32_t width, std::uint32_t height, std::uint32_t bpp,
                      std::uint8_t fill) {
  PixelBuffer canvas;
  canvas.width = width;
  canvas.height = height;
  canvas.bpp = bpp;
  canvas.stride = row_stride(width, bpp);
  EXPECT_TRUE(allocate_zeroed(canvas.pixels, canvas.stride * height));
  for (auto& b : canvas.pixels.span()) b = fill;
  return canvas;
}

Bytes bytes_of_canvas(const PixelBuffer& canvas) {
  return Bytes(canvas.pixels.span().begin(), canvas.pixels.span().end());
}

// Composes `canvas` over the base file, read whole as the batch's writer reads it.
void compose(const std::string& base_path, PixelBuffer& canvas, Diagnostics& diagnostics) {
  const Result<Buffer> file = read_whole_file_of_any_size(base_path);
  ASSERT_TRUE(file.ok()) << error_message(file.error());
  compose_over_base_file("diff", base_path, file->span(), canvas, diagnostics);
}

TEST(ComposeOverBase, AZeroCanvasGivesTheBaseExactly) {
  test::TempDir dir;
  Bytes base(row_stride(5, 3) * 3);
  for (std::size_t i = 0; i < base.size(); ++i) base[i] = static_cast<std::uint8_t>(i * 11);
  ASSERT_FALSE(write_bmp(dir.file("base.bmp"), base, 5, 3, 3, 0));
  PixelBuffer canvas = canvas_of(5, 3, 3, 0);
  Diagnostics diagnostics;
  compose(dir.file("base.bmp"), canvas, diagnostics);
  EXPECT_EQ(bytes_of_canvas(canvas), base);
  EXPECT_TRUE(diagnostics.messages.empty());
}

// The base as the BMP reader delivers it: rows bottom-up whatever the file's order, and
// bytes the file does not hold as zero. Each case writes a 3x4 picture of `bpp` bytes,
// changes its file, and composes a canvas of ones over it.
struct StoredBaseCase {
  const char* label;
  std::uint32_t bpp;
  bool top_down;           // rows stored top row first, the height field negated
  std::size_t file_bytes;  // the file cut to this many bytes; 0 keeps it whole
};

// Test logs show the case's name, not its bytes.
void PrintTo(const StoredBaseCase& c, std::ostream* os) {
  *os << c.label;
}

class ComposeStoredBase : public testing::TestWithParam<StoredBaseCase> {};

TEST_P(ComposeStoredBase, ReadsTheBaseAsTheReaderWould) {
  const StoredBaseCase& c = GetParam();
  constexpr std::uint32_t kWidth = 3;
  constexpr std::uint32_t kHeight = 4;
  const std::size_t stride = row_stride(kWidth, c.bpp);
  Bytes rows(stride * kHeight);  // bottom-up
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::uint8_t>(i * 7 + 1);
  test::TempDir dir;
  const std::string path = dir.file("base.bmp");
  ASSERT_FALSE(write_bmp(path, rows, kWidth, kHeight, c.bpp, 0));
  Bytes file = test::read_bytes(path);
  if (c.top_down) {
    put_le32(file, kBmpHeightAt, static_cast<std::uint32_t>(-static_cast<std::int32_t>(kHeight)));
    for (std::size_t r = 0; r < kHeight; ++r)
      std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>((kHeight - 1 - r) * stride), stride,
                  file.begin() + static_cast<std::ptrdiff_t>(kBmpHeadersSize + r * stride));
  }
  if (c.file_bytes != 0) file.resize(c.file_bytes);
  test::write_bytes(path, file);

  // The picture the file holds, bottom-up, zeros where the file has no bytes.
  Bytes held(rows.size(), 0);
  for (std::size_t r = 0; r < kHeight; ++r) {
    const std::size_t file_row = c.top_down ? kHeight - 1 - r : r;
    for (std::size_t i = 0; i < stride; ++i) {
      const std::size_t at = kBmpHeadersSize + file_row * stride + i;
      if (at < file.size()) held[r * stride + i] = file[at];
    }
  }
  Bytes expected = held;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const bool alpha = c.bpp == 4 && i % 4 == 3;
    expected[i] = static_cast<std::uint8_t>(alpha ? held[i] - 1 : held[i] + 1);
  }

  PixelBuffer canvas = canvas_of(kWidth, kHeight, c.bpp, 1);
  Diagnostics diagnostics;
  compose(path, canvas, diagnostics);
  EXPECT_EQ(bytes_of_canvas(canvas), expected);
  EXPECT_TRUE(diagnostics.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComposeStoredBase,
    testing::Values(StoredBaseCase{"bottom_up_3", 3, false, 0},
                    StoredBaseCase{"bottom_up_4", 4, false, 0},
                    StoredBaseCase{"top_down_3", 3, true, 0},
                    StoredBaseCase{"top_down_4", 4, true, 0},
                    // cut inside the second row's pixels: a row part held, then none
                    StoredBaseCase{"cut_3", 3, false, kBmpHeadersSize + 12 + 5},
                    StoredBaseCase{"cut_4", 4, false, kBmpHeadersSize + 12 + 6},
                    StoredBaseCase{"cut_top_down_4", 4, true, kBmpHeadersSize + 12 * 3 + 1},
                    StoredBaseCase{"headers_only", 3, false, kBmpHeadersSize}),
    test::case_name<StoredBaseCase>);

TEST(ComposeOverBase, ABaseThatDoesNotMatchIsLeftOut) {
  test::TempDir dir;
  const Bytes base(row_stride(6, 3) * 3, 9);
  ASSERT_FALSE(write_bmp(dir.file("base.bmp"), base, 6, 3, 3, 0));
  const Bytes grey(256, 0);
  ASSERT_FALSE(write_bmp(dir.file("grey.bmp"), grey, 16, 16, 1, 0));
  for (const char* name : {"base.bmp", "grey.bmp"}) {
    PixelBuffer canvas = canvas_of(5, 3, 3, 1);
    Diagnostics diagnostics;
    compose(dir.file(name), canvas, diagnostics);
    ASSERT_EQ(diagnostics.messages.size(), 1u);
    EXPECT_EQ(diagnostics.messages[0].channel, Channel::kStandardError);
    EXPECT_EQ(diagnostics.messages[0].text.rfind(
                  "diff: base picture " + dir.file(name) + " does not match", 0),
              0u)
        << diagnostics.messages[0].text;
    EXPECT_EQ(canvas.width, 5u);
    EXPECT_EQ(bytes_of_canvas(canvas), Bytes(row_stride(5, 3) * 3, 1));
  }
}

TEST(AddDifference, SumsIntoAThirdBufferLeavingBothInputs) {
  for (const std::uint32_t bpp : {3u, 4u}) {
    for (std::size_t size : {8u, 64u, 4100u}) {
      Bytes base(size);
      Bytes delta(size);
      for (std::size_t i = 0; i < size; ++i) {
        base[i] = static_cast<std::uint8_t>(i * 13 + 7);
        delta[i] = static_cast<std::uint8_t>(i * 29 + 3);
      }
      Bytes expected = base;
      add_difference(expected, delta, bpp);
      const Bytes base_before = base;
      const Bytes delta_before = delta;
      Bytes sum(size, 0xee);
      add_difference(base, delta, sum, bpp);
      EXPECT_EQ(sum, expected) << bpp << " " << size;
      EXPECT_EQ(base, base_before);
      EXPECT_EQ(delta, delta_before);
      add_difference(base, delta, delta, bpp);  // the sum in place of the difference
      EXPECT_EQ(delta, expected) << bpp << " " << size;
    }
  }
}

}  // namespace
}  // namespace crx
