// Benchmark inputs made by testing/: artwork pictures, row types, row streams.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "testing/crx_encoder.h"

namespace crx::bench {

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A sprite, a screen and a large poster.
inline constexpr std::array<PictureSize, 3> kPictureSizes{{{256, 256}, {1920, 1080}, {4096, 4096}}};
inline constexpr std::array<std::uint32_t, 2> kDepths{3, 4};

// sample_artwork(width, height, bpp, seed), made once per process and kept.
[[nodiscard]] const test::Picture& artwork(std::uint32_t width, std::uint32_t height,
                                           std::uint32_t bpp, std::uint32_t seed = 1);

// Per row the predictor (types 0..3) whose stored differences are smallest, as an
// encoder would choose it: what "predicted rows" means in these benchmarks.
[[nodiscard]] std::vector<std::uint8_t> predicted_row_types(const test::Picture& picture);

// How the rows of a benchmark picture are coded: one row type for every row, or the
// per-row choice of predicted_row_types.
struct RowCoding {
  const char* label = "";
  int row_type = -1;  // -1: predicted_row_types
};
inline constexpr std::array<RowCoding, 6> kRowCodings{
    {{"left", 0}, {"up", 1}, {"up_left", 2}, {"up_right", 3}, {"planes", 4}, {"predicted", -1}}};

[[nodiscard]] std::vector<std::uint8_t> row_types_for(const test::Picture& picture,
                                                      const RowCoding& coding);

// "1920x1080x4": width, height and bytes per pixel.
[[nodiscard]] std::string geometry_label(std::uint32_t width, std::uint32_t height,
                                         std::uint32_t bpp);

// The picture's pixel bytes (width * height * bpp): what every benchmark reports its
// MB/s against, so that the figures of the hot paths can be compared with each other.
[[nodiscard]] std::int64_t pixel_bytes(const test::Picture& picture);

}  // namespace crx::bench
