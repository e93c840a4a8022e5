// Reads PNG files of 8-bit RGB or RGBA pixels, not interlaced, into bottom-up pixel buffers.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "common/buffer.h"
#include "common/error.h"
#include "common/pixel_buffer.h"

namespace crx {

// What the header of a PNG file the reader takes says.
struct PngGeometry {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bpp = 0;  // 3 (RGB) or 4 (RGBA)
};

// The geometry of the PNG file whose bytes are `file`. Anything the reader does not take
// (no PNG signature or header, depths other than 8 bits per channel, colour types other
// than RGB and RGBA, interlaced rows) is kUnreadablePng naming `name` and what is wrong.
[[nodiscard]] Result<PngGeometry> parse_png_geometry(std::string_view name,
                                                     std::span<const std::uint8_t> file);

// Decodes the whole file into `picture`, whose block is used again when it is large enough:
// rows bottom-up, blue, green, red (and alpha) per pixel, rows raised to a multiple of four
// bytes with zeros. A damaged file is kUnreadablePng; no memory, kOutOfMemory.
[[nodiscard]] Status decode_png(std::string_view name, std::span<const std::uint8_t> file,
                                PixelBuffer& picture);

}  // namespace crx
