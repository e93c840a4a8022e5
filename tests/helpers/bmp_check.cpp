// Reading back the BMP files that the tools write, with the test's own BMP parser.
#include "tests/helpers/bmp_check.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>

#include "testing/temp_dir.h"

namespace crx::test {

// Both functions report trouble as non-fatal failures, so the calling test runs on: bmp_pixels
// still returns the bytes when a size or bit count differs, while bmp_rows gives up all rows if
// one is lacking.
std::vector<std::uint8_t> bmp_pixels(const std::string& path, const Picture& like) {
  const std::optional<BmpFile> parsed = parse_bmp(read_bytes(path));
  if (!parsed) {
    ADD_FAILURE() << path << " is not a BMP file";
    return {};
  }
  EXPECT_EQ(parsed->width, static_cast<std::int32_t>(like.width)) << path;
  EXPECT_EQ(parsed->height, static_cast<std::int32_t>(like.height)) << path;
  EXPECT_EQ(parsed->bit_count, like.bpp * 8) << path;
  return parsed->pixel_bytes;
}

std::vector<std::vector<std::uint8_t>> bmp_rows(std::span<const std::uint8_t> file) {
  const std::optional<BmpFile> bmp = parse_bmp(file);
  // Negative sizes must stop here: the casts to std::size_t below would make them huge.
  if (!bmp || bmp->width < 0 || bmp->height < 0) {
    ADD_FAILURE() << "not a BMP file of non-negative size";
    return {};
  }
  // Rounded up to 4 bytes: 5 pixels of 24 bits take 15, and (15 + 3) & ~3 = 16.
  const std::size_t stride =
      (static_cast<std::size_t>(bmp->width) * (bmp->bit_count / 8) + 3) & ~std::size_t{3};
  std::vector<std::vector<std::uint8_t>> rows(static_cast<std::size_t>(bmp->height));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::size_t at = (rows.size() - 1 - r) * stride;
    // Row 0 is stored last, so a short file already fails at r = 0.
    if (at + stride > bmp->pixel_bytes.size()) {
      ADD_FAILURE() << "BMP file without its row " << r;
      return {};
    }
    rows[r].assign(bmp->pixel_bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   bmp->pixel_bytes.begin() + static_cast<std::ptrdiff_t>(at + stride));
  }
  return rows;
}

}  // namespace crx::test
