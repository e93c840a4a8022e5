// Tests of composition: a difference canvas added onto its base picture.
#include "crx/compose.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/bmp_writer.h"
#include "common/pixel_buffer.h"
#include "testing/temp_dir.h"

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

TEST(ComposeOverBase, AZeroCanvasGivesTheBaseExactly) {
  test::TempDir dir;
  Bytes base(row_stride(5, 3) * 3);
  for (std::size_t i = 0; i < base.size(); ++i) base[i] = static_cast<std::uint8_t>(i * 11);
  write_bmp(dir.file("base.bmp"), base, 5, 3, 3, 0);
  PixelBuffer canvas = canvas_of(5, 3, 3, 0);
  compose_over_base("diff", dir.file("base.bmp"), canvas);
  EXPECT_EQ(Bytes(canvas.pixels.span().begin(), canvas.pixels.span().end()), base);
}

TEST(ComposeOverBase, ABaseThatDoesNotMatchIsLeftOut) {
  test::TempDir dir;
  const Bytes base(row_stride(6, 3) * 3, 9);
  write_bmp(dir.file("base.bmp"), base, 6, 3, 3, 0);
  const Bytes grey(256, 0);
  write_bmp(dir.file("grey.bmp"), grey, 16, 16, 1, 0);
  for (const char* name : {"base.bmp", "grey.bmp"}) {
    PixelBuffer canvas = canvas_of(5, 3, 3, 1);
    testing::internal::CaptureStderr();
    compose_over_base("diff", dir.file(name), canvas);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("diff: base picture " + dir.file(name) + " does not match"),
              std::string::npos)
        << err;
    EXPECT_EQ(canvas.width, 5u);
    EXPECT_EQ(Bytes(canvas.pixels.span().begin(), canvas.pixels.span().end()),
              Bytes(row_stride(5, 3) * 3, 1));
  }
}

TEST(ComposeOverBase, AMissingBaseEndsTheProgram) {
  test::TempDir dir;
  PixelBuffer canvas = canvas_of(2, 2, 4, 0);
  EXPECT_EXIT(compose_over_base("diff", dir.file("none.bmp"), canvas), testing::ExitedWithCode(255),
              "Could not open .*none.bmp \\(No such file");
}

}  // namespace
}  // namespace crx
