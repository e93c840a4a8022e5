// A picture held bottom-up in one block, with its geometry.
#pragma once

#include <cstdint>

#include "common/buffer.h"

namespace crx {

// Width × bytes per pixel, raised to the next multiple of four.
[[nodiscard]] inline constexpr std::uint64_t row_stride(std::uint64_t width, std::uint64_t bpp) {
  return (width * bpp + 3) & ~std::uint64_t{3};
}

// Row 0 of `pixels` is the bottom row of the picture; rows lie `stride` bytes apart.
// A pixel is blue, green, red, and with four bytes per pixel alpha.
struct PixelBuffer {
  Buffer pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bpp = 0;
  std::uint64_t stride = 0;
};

}  // namespace crx
