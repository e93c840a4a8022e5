// Rebuilds the pixel rows of a CRX image's row stream onto a canvas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace crx {

// The row-type byte that starts each row record. Types 5 to 255 are invalid: their
// pixels are placed without a neighbour, with a warning per pixel.
enum class RowType : std::uint8_t {
  kRowLeft = 0,     // neighbour: pixel j-1 of the same row
  kRowUp = 1,       // neighbour: pixel j of the row above
  kRowUpLeft = 2,   // neighbour: pixel j-1 of the row above
  kRowUpRight = 3,  // neighbour: pixel j+1 of the row above
  kRowPlanes = 4,   // byte-run coded planes, no neighbour
};

// Decodes one byte-run coded plane of exactly plane.size() bytes from `stream`,
// starting at `position`, which is moved past the last byte used. Returns false when the
// stream ends before the plane is complete (the plane then holds what was decoded).
[[nodiscard]] bool unrle_plane(std::span<const std::uint8_t> stream, std::size_t& position,
                               std::span<std::uint8_t> plane);

// Rebuilds `height` rows of `width` pixels from `stream` onto the bottom-up `canvas`
// (canvas_width x canvas_height pixels of `bpp` bytes, rows row_stride(canvas_width, bpp)
// apart), the top picture row landing y_offset rows below the canvas top, x_offset pixels
// from its left edge. `name` is what the warnings call the image. A record the stream
// cannot complete is not placed, and the rows after it are left as they are. Geometry
// that does not fit the canvas is not drawn at all.
void reconstruct_rows(std::string_view name, std::span<const std::uint8_t> stream,
                      std::span<std::uint8_t> canvas, std::uint32_t canvas_width,
                      std::uint32_t canvas_height, std::uint32_t width, std::uint32_t height,
                      std::uint32_t x_offset, std::uint32_t y_offset, std::uint32_t bpp,
                      std::uint16_t color_type);

}  // namespace crx
