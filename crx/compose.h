// Adds a decoded difference canvas onto the base picture it was made against.
#pragma once

#include <string>

#include "common/pixel_buffer.h"

namespace crx {

// Reads the BMP file `base_path` and adds `canvas` onto it: blue, green and red bytes
// added, alpha subtracted, modulo 256, over the whole buffer as one byte sequence. On
// return `canvas` describes the sum, with the base picture's geometry. A base whose
// width, height or bytes per pixel differ from the canvas (or that has fewer than 3
// bytes per pixel) is not used: one line on standard error names `name` and the base,
// and the canvas is left as it was. A missing base ends the program.
void compose_over_base(const std::string& name, const std::string& base_path,
                       PixelBuffer& canvas);

// The addition itself, for pictures of equal size and 3 or 4 bytes per pixel.
void add_difference(std::span<std::uint8_t> base, std::span<const std::uint8_t> delta,
                    std::uint32_t bpp);

}  // namespace crx
