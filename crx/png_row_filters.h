// The PNG row filters (none, sub, up, Paeth) and the choice among them, on rows in file order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace crx {

enum PngFilter : std::uint8_t { kFilterNone = 0, kFilterSub = 1, kFilterUp = 2, kFilterPaeth = 4 };

// Source pixels (blue, green, red, alpha) in file order (red, green, blue, alpha); `bpp` 3
// or 4.
void to_file_order(const std::uint8_t* source, std::uint8_t* row, std::size_t width,
                   std::uint32_t bpp);

// The `size` bytes of `row` under `filter` into `out`. `row` and `above` (zeros for the top
// row) are each preceded by `bpp` zero bytes.
void filter_row(PngFilter filter, const std::uint8_t* row, const std::uint8_t* above,
                std::size_t size, std::uint32_t bpp, std::uint8_t* out);

// Per candidate row and per channel (red, green, blue, alpha), how often each byte value
// comes: 16 KiB, kept with the rows a thread filters.
using ByteCounts = std::array<std::array<std::array<std::uint32_t, 256>, 4>, 4>;

// Writes the filter byte and the row under the filter that suits it best (png_row_filters.cpp
// says how it is chosen) at `out`; returns that filter. `scratch` holds 3 x size bytes.
PngFilter choose_filter(const std::uint8_t* row, const std::uint8_t* above, std::size_t size,
                        std::uint32_t bpp, std::uint8_t* scratch, ByteCounts& counts,
                        std::uint8_t* out);

// Writes the filter byte and the row under `filter` at `out`.
void apply_filter(PngFilter filter, const std::uint8_t* row, const std::uint8_t* above,
                  std::size_t size, std::uint32_t bpp, std::uint8_t* out);

}  // namespace crx
