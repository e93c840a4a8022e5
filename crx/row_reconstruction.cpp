// Rebuilds the pixel rows of a CRX image's row stream onto a canvas.
//
// Row stream: `height` records, the top picture row first, each starting right after the
// last byte the previous one used (no padding, no lengths):
//
//   1 byte      row type   RowType; 5..255 are invalid (placed without a neighbour, warned)
//   plain form  (types 0..3, 5..255) `width` stored pixels of bpp bytes, left to right:
//               bpp 4: alpha, blue, green, red    bpp 3: blue, green, red
//   planes form (type 4) the row's planes, each byte-run coded to exactly `width` bytes:
//               alpha (bpp 4 only), blue, green, red
//
// Byte-run code of a plane: literal bytes; a literal followed by the same value (while the
// plane is not full) is a run: literal v, marker v, count n stand for 1 + n bytes v.
//
// Each stored byte is a difference, modulo 256, from the neighbour the row type names,
// read from the canvas as already rebuilt. Canvas pixels are blue, green, red (, alpha).
// With bpp 4 and color_type 2, alpha is predicted like the colours; with any other colour
// type the stream codes inverted alpha: canvas alpha = 255 - (stored + (255 - neighbour)),
// which is neighbour - stored, and 255 - stored without a neighbour.
#include "crx/row_reconstruction.h"

#include <climits>
#include <cstring>

#include "common/buffer.h"
#include "common/diagnostics.h"
#include "common/pixel_buffer.h"
#include "crx/row_kernels.h"

namespace crx {

namespace {

// "%s: WARNING: ignoring unexpected line type (%d)", `count` times: one line per pixel.
void warn_unexpected_row_type(Diagnostics& diagnostics, std::string_view name, unsigned row_type,
                              std::size_t count) {
  const int name_length = name.size() > INT_MAX ? INT_MAX : static_cast<int>(name.size());
  warn_repeated(diagnostics, count, "%.*s: WARNING: ignoring unexpected line type (%d)",
                name_length, name.data(), static_cast<int>(row_type));
}

// Places the complete records at the start of `stream` from row rows.next_row on; returns
// the bytes they used. The geometry has been checked by start_rows().
std::size_t place_records(RowBuilder& rows, std::span<const std::uint8_t> stream) {
  const RowKernels& kernels = row_kernels(kFastestKernels, rows.bpp, rows.invert_alpha);
  const std::size_t width = rows.width;
  const std::size_t row_nbytes = width * rows.bpp;
  const std::span<std::uint8_t> scratch = rows.scratch.span();
  const std::span<std::uint8_t> alpha = scratch.subspan(0, width);
  const std::span<std::uint8_t> blue = scratch.subspan(width, width);
  const std::span<std::uint8_t> green = scratch.subspan(2 * width, width);
  const std::span<std::uint8_t> red = scratch.subspan(3 * width, width);
  // Zero bytes: what the first record is predicted from when nothing lies above it.
  const std::uint8_t* const zero_row = scratch.subspan(4 * width, row_nbytes).data();

  std::size_t used = 0;  // the end of the last record placed
  for (; rows.next_row < rows.height; ++rows.next_row) {
    const std::size_t i = rows.next_row;
    // Bottom-up canvas: each picture row lies one stride lower in the buffer.
    std::uint8_t* const out = rows.top_row - i * rows.stride;
    const std::uint8_t* const above =
        (i == 0 && rows.above_off_canvas) ? zero_row : out + rows.stride;

    std::size_t position = used;
    if (position >= stream.size()) break;
    const std::uint8_t row_type = stream[position++];  // row type

    if (row_type == static_cast<std::uint8_t>(RowType::kRowPlanes)) {
      // Alpha plane (bpp 4 only), then blue, green, red.
      if (rows.bpp == 4 && !kernels.unrle_plane(stream, position, alpha)) break;
      if (!kernels.unrle_plane(stream, position, blue) ||
          !kernels.unrle_plane(stream, position, green) ||
          !kernels.unrle_plane(stream, position, red))
        break;
      kernels.planes(out, alpha.data(), blue.data(), green.data(), red.data(), width);
      used = position;
      continue;
    }

    if (row_nbytes > stream.size() - position) break;  // stored pixels
    const std::uint8_t* const in = stream.data() + position;
    used = position + row_nbytes;
    switch (row_type) {
      case static_cast<std::uint8_t>(RowType::kRowLeft):
        kernels.left(out, in, width);
        break;
      case static_cast<std::uint8_t>(RowType::kRowUp):
        kernels.up(out, in, above, width);
        break;
      case static_cast<std::uint8_t>(RowType::kRowUpLeft):
        kernels.up_left(out, in, above, width);
        break;
      case static_cast<std::uint8_t>(RowType::kRowUpRight):
        kernels.up_right(out, in, above, width);
        break;
      default:
        if (rows.hold_warnings)
          rows.held_warnings.emplace_back(row_type, width);
        else
          warn_unexpected_row_type(*rows.diagnostics, rows.name, row_type, width);
        kernels.alone(out, in, width);
        break;
    }
  }
  return used;
}

}  // namespace

bool unrle_plane(std::span<const std::uint8_t> stream, std::size_t& position,
                 std::span<std::uint8_t> plane) {
  return row_kernels(kFastestKernels, 4, false).unrle_plane(stream, position, plane);
}

RowBuilder start_rows(std::string_view name, std::span<std::uint8_t> canvas,
                      std::uint32_t canvas_width, std::uint32_t canvas_height, std::uint32_t width,
                      std::uint32_t height, std::uint32_t x_offset, std::uint32_t y_offset,
                      std::uint32_t bpp, std::uint16_t color_type, Diagnostics& diagnostics) {
  RowBuilder rows;
  rows.name = name;
  rows.diagnostics = &diagnostics;
  if (bpp != 3 && bpp != 4) return rows;
  // 64-bit sums: 32-bit offsets plus sizes cannot wrap here.
  if (std::uint64_t{x_offset} + width > canvas_width) return rows;
  if (std::uint64_t{y_offset} + height > canvas_height) return rows;
  const std::uint64_t stride = row_stride(canvas_width, bpp);
  // stride * canvas_height <= canvas.size(), without forming a product that could wrap.
  if (canvas_height != 0 && stride > canvas.size() / canvas_height) return rows;
  // No pixels to place: each record would be its row-type byte alone.
  if (width == 0 || height == 0) return rows;
  // Four planes of `width` bytes, then one zero row of `width` pixels.
  if (!allocate_zeroed(rows.scratch, std::uint64_t{width} * (4 + bpp))) return rows;

  // The rectangle fits inside the canvas, so every size below fits in std::size_t.
  const std::size_t top_row_index = std::size_t{canvas_height} - y_offset - 1;
  rows.top_row = canvas.data() + top_row_index * stride + std::size_t{x_offset} * bpp;
  rows.stride = static_cast<std::size_t>(stride);
  rows.above_off_canvas = y_offset == 0;
  rows.width = width;
  rows.height = height;
  rows.bpp = bpp;
  rows.invert_alpha = bpp == 4 && color_type != 2;
  return rows;
}

std::size_t place_rows(RowBuilder& rows, std::span<const std::uint8_t> stream) {
  if (rows_done(rows)) return stream.size();
  return place_records(rows, stream);
}

void release_warnings(RowBuilder& rows) {
  for (const auto& [row_type, lines] : rows.held_warnings)
    warn_unexpected_row_type(*rows.diagnostics, rows.name, row_type, lines);
  rows.held_warnings.clear();
}

std::uint64_t max_record_size(std::uint32_t width, std::uint32_t bpp) {
  return 1 + std::uint64_t{width} * bpp * 3;
}

void reconstruct_rows(std::string_view name, std::span<const std::uint8_t> stream,
                      std::span<std::uint8_t> canvas, std::uint32_t canvas_width,
                      std::uint32_t canvas_height, std::uint32_t width, std::uint32_t height,
                      std::uint32_t x_offset, std::uint32_t y_offset, std::uint32_t bpp,
                      std::uint16_t color_type, Diagnostics& diagnostics) {
  RowBuilder rows = start_rows(name, canvas, canvas_width, canvas_height, width, height, x_offset,
                               y_offset, bpp, color_type, diagnostics);
  (void)place_rows(rows, stream);
}

}  // namespace crx
