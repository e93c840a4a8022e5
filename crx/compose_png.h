// Adds a decoded difference canvas onto a base picture held in a PNG file.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "common/diagnostics.h"
#include "common/pixel_buffer.h"

namespace crx {

// Adds `canvas` onto the picture of the PNG file whose bytes are `file`, as
// compose_over_base_rows adds it onto a BMP file's. A base of another geometry gets that
// function's warning; a file the PNG reader refuses is not used either: a warning names
// `name`, `base_path` and what is wrong, and the canvas is left as it was. `decoded` holds
// the base's pixels, its block used again from one base to the next.
void compose_over_png_file(std::string_view name, std::string_view base_path,
                           std::span<const std::uint8_t> file, PixelBuffer& canvas,
                           PixelBuffer& decoded, Diagnostics& diagnostics);

}  // namespace crx
