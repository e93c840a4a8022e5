// Adds a decoded difference canvas onto the base picture it was made against.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "common/bmp_reader.h"
#include "common/diagnostics.h"
#include "common/error.h"
#include "common/pixel_buffer.h"
#include "crx/row_kernels.h"

namespace crx {

// Adds `canvas` onto the picture of the BMP file whose bytes are `file` (rows bottom-up
// whatever the file's order, bytes the file does not have read as zero): blue, green and
// red bytes added, alpha subtracted, modulo 256, over the whole buffer as one byte
// sequence. The sum is left in `canvas`, which then has the base picture's geometry. A base
// whose width, height or bytes per pixel differ from the canvas (or that has fewer than 3
// bytes per pixel) is not used: a warning names `name` and `base_path`, and the canvas is
// left as it was.
void compose_over_base_file(std::string_view name, std::string_view base_path,
                            std::span<const std::uint8_t> file, PixelBuffer& canvas,
                            Diagnostics& diagnostics);

// The same over a base whose headers say `geometry` and whose pixel data start
// `geometry.pixel_offset` bytes into `file` (0 for a picture held in memory).
void compose_over_base_rows(std::string_view name, std::string_view base_path,
                            const BmpGeometry& geometry, std::span<const std::uint8_t> file,
                            PixelBuffer& canvas, Diagnostics& diagnostics);

// The addition itself, for pictures of equal size and 3 or 4 bytes per pixel: `sum`
// becomes base + delta, and may be either of them.
void add_difference(std::span<const std::uint8_t> base, std::span<const std::uint8_t> delta,
                    std::span<std::uint8_t> sum, std::uint32_t bpp);
inline void add_difference(std::span<std::uint8_t> base, std::span<const std::uint8_t> delta,
                           std::uint32_t bpp) {
  add_difference(base, delta, base, bpp);
}

// The sum of a difference picture and its base over `count` whole 4-byte pixels (add_difference
// above): blue, green and red added, alpha subtracted, modulo 256. `sum` may be `base`
// or `difference`.
void add_difference_pixels4(KernelSet set, const std::uint8_t* base, const std::uint8_t* difference,
                            std::uint8_t* sum, std::size_t count);

}  // namespace crx
