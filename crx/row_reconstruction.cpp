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

#include <algorithm>
#include <climits>
#include <cstring>

#include "common/buffer.h"
#include "common/diagnostics.h"
#include "common/pixel_buffer.h"
#include "crx/row_kernels.h"

namespace crx {

// One warning per pixel of the row, as many as are still shown; the rest only counted.
void RowBuilder::warn_unexpected_row_type(std::uint8_t row_type) {
  const std::uint64_t before = row_type_warnings_;
  row_type_warnings_ += width_;
  const std::uint64_t shown_end = std::min(row_type_warnings_, kShownRowTypeWarnings);
  const int name_length = name_.size() > INT_MAX ? INT_MAX : static_cast<int>(name_.size());
  if (shown_end > before)
    warn_repeated(*diagnostics_, shown_end - before,
                  "%.*s: WARNING: ignoring unexpected line type (%d)", name_length, name_.data(),
                  static_cast<int>(row_type));
}

// Places the complete records at the start of `stream` from row next_row_ on; returns the
// bytes they used. The geometry has been checked by the constructor.
std::size_t RowBuilder::place_records(std::span<const std::uint8_t> stream) {
  const RowKernels& kernels = *kernels_;
  const std::size_t width = width_;
  const std::size_t row_nbytes = width * bpp_;
  const std::span<std::uint8_t> scratch = scratch_.span();
  const std::span<std::uint8_t> alpha = scratch.subspan(0, width);
  const std::span<std::uint8_t> blue = scratch.subspan(width, width);
  const std::span<std::uint8_t> green = scratch.subspan(2 * width, width);
  const std::span<std::uint8_t> red = scratch.subspan(3 * width, width);
  // Zero bytes: what the first record is predicted from when nothing lies above it.
  const std::uint8_t* const zero_row = scratch.subspan(4 * width, row_nbytes).data();

  std::size_t used = 0;  // the end of the last record placed
  for (; next_row_ < height_; ++next_row_) {
    const std::size_t i = next_row_;
    // Bottom-up canvas: each picture row lies one stride lower in the buffer.
    std::uint8_t* const out = row_out(i);
    const std::uint8_t* const above = (i == 0 && above_off_canvas_) ? zero_row : out + stride_;

    std::size_t position = used;
    if (position >= stream.size()) break;
    const std::uint8_t row_type = stream[position++];  // row type

    if (row_type == static_cast<std::uint8_t>(RowType::kRowPlanes)) {
      // Alpha plane (bpp 4 only), then blue, green, red.
      if (bpp_ == 4 && !kernels.unrle_plane(stream, position, alpha)) break;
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
        warn_unexpected_row_type(row_type);
        kernels.alone(out, in, width);
        break;
    }
  }
  return used;
}

bool unrle_plane(std::span<const std::uint8_t> stream, std::size_t& position,
                 std::span<std::uint8_t> plane) {
  return row_kernels(kFastestKernels, 4, false).unrle_plane(stream, position, plane);
}

bool RowBuilder::set_up(std::uint64_t room, std::uint32_t rows_in_room, std::uint32_t canvas_width,
                        std::uint32_t canvas_height, std::uint32_t width, std::uint32_t height,
                        std::uint32_t x_offset, std::uint32_t y_offset, std::uint32_t bpp,
                        std::uint16_t color_type) {
  if (bpp != 3 && bpp != 4) return false;
  // 64-bit sums: 32-bit offsets plus sizes cannot wrap here.
  if (std::uint64_t{x_offset} + width > canvas_width) return false;
  if (std::uint64_t{y_offset} + height > canvas_height) return false;
  const std::uint64_t stride = row_stride(canvas_width, bpp);
  // stride * rows_in_room <= room, without forming a product that could wrap.
  if (rows_in_room != 0 && stride > room / rows_in_room) return false;
  // Four planes of `width` bytes, then one zero row of `width` pixels.
  const std::uint64_t scratch_size = std::uint64_t{width} * (4 + bpp);
  if (width != 0 && !allocate_zeroed(scratch_, scratch_size)) {
    memory_missing_ = scratch_size;
    return false;
  }
  // The rectangle fits inside the canvas, so every size below fits in std::size_t.
  stride_ = static_cast<std::size_t>(stride);
  above_off_canvas_ = y_offset == 0;
  width_ = width;
  height_ = height;
  bpp_ = bpp;
  kernels_ = &row_kernels(kFastestKernels, bpp, bpp == 4 && color_type != 2);
  return true;
}

RowBuilder::RowBuilder(std::string_view name, std::span<std::uint8_t> canvas,
                       std::uint32_t canvas_width, std::uint32_t canvas_height, std::uint32_t width,
                       std::uint32_t height, std::uint32_t x_offset, std::uint32_t y_offset,
                       std::uint32_t bpp, std::uint16_t color_type, Diagnostics& diagnostics)
    : name_(name), diagnostics_(&diagnostics), messages_at_start_(diagnostics.messages.size()) {
  if (!set_up(canvas.size(), canvas_height, canvas_width, canvas_height, width, height, x_offset,
              y_offset, bpp, color_type))
    return;
  // A picture of no rows has no top row: its y offset may be the canvas height.
  if (width != 0 && height != 0) {
    const std::size_t top_row_index = std::size_t{canvas_height} - y_offset - 1;
    top_row_ = canvas.data() + top_row_index * stride_ + std::size_t{x_offset} * bpp;
  }
}

RowBuilder::RowBuilder(std::string_view name, std::span<std::uint8_t> window, StripSink strips,
                       std::uint32_t canvas_width, std::uint32_t canvas_height, std::uint32_t width,
                       std::uint32_t height, std::uint32_t x_offset, std::uint32_t y_offset,
                       std::uint32_t bpp, std::uint16_t color_type, Diagnostics& diagnostics)
    : name_(name), diagnostics_(&diagnostics), messages_at_start_(diagnostics.messages.size()) {
  if (!set_up(window.size(), 2, canvas_width, canvas_height, width, height, x_offset, y_offset, bpp,
              color_type))
    return;
  if (width == 0 || height == 0) return;
  // The window's top slot holds the row above the strip, the strip's first row the one below.
  strips_ = strips;
  window_ = window;
  strip_rows_ = window.size() / stride_ - 1;
  top_canvas_row_ = std::size_t{canvas_height} - y_offset - 1;
  top_row_ = window.data() + (strip_rows_ - 1) * stride_ + std::size_t{x_offset} * bpp;
}

// Where row `row` is rebuilt: on the canvas, or in the window, which is handed on first when
// it is full.
std::uint8_t* RowBuilder::row_out(std::size_t row) {
  if (strip_rows_ != 0 && row - strip_first_ == strip_rows_) hand_on_strip();
  return top_row_ - (row - strip_first_) * stride_;
}

// The rows strip_first_ to next_row_ - 1, which lie in the lowest slots but the last,
// handed on; the last of them becomes the row above the next strip.
void RowBuilder::hand_on_strip() {
  const std::size_t placed = next_row_ - strip_first_;
  if (strip_rows_ == 0 || placed == 0) return;
  const std::size_t lowest_slot = strip_rows_ - placed;
  const std::size_t lowest_canvas_row = top_canvas_row_ - (next_row_ - 1);
  strips_.rows(strips_.context, std::uint64_t{lowest_canvas_row} * stride_,
               window_.subspan(lowest_slot * stride_, placed * stride_));
  std::memcpy(window_.data() + strip_rows_ * stride_, window_.data() + lowest_slot * stride_,
              stride_);
  strip_first_ = next_row_;
}

void RowBuilder::flush() {
  hand_on_strip();
}

std::size_t RowBuilder::place(std::span<const std::uint8_t> stream) {
  if (done()) return stream.size();
  if (width_ == 0) {
    // Each record is its row-type byte alone, and draws nothing.
    const std::size_t records = std::min(height_ - next_row_, stream.size());
    next_row_ += records;
    return records;
  }
  return place_records(stream);
}

void RowBuilder::finish() {
  if (row_type_warnings_ <= kShownRowTypeWarnings) return;
  const int name_length = name_.size() > INT_MAX ? INT_MAX : static_cast<int>(name_.size());
  warn(*diagnostics_, "%.*s: WARNING: %llu more unexpected line types not shown", name_length,
       name_.data(), static_cast<unsigned long long>(row_type_warnings_ - kShownRowTypeWarnings));
  row_type_warnings_ = kShownRowTypeWarnings;
}

void RowBuilder::start_over() {
  if (strip_rows_ != 0) {
    std::memset(window_.data(), 0, window_.size());
    strip_first_ = 0;
    strips_.clear(strips_.context);
  } else if (top_row_ != nullptr) {
    for (std::size_t i = 0; i < next_row_; ++i)
      std::memset(top_row_ - i * stride_, 0, width_ * bpp_);
  }
  next_row_ = 0;
  row_type_warnings_ = 0;
  diagnostics_->messages.resize(messages_at_start_);
}

std::uint64_t max_record_size(std::uint32_t width, std::uint32_t bpp) {
  return 1 + std::uint64_t{width} * bpp * 3;
}

void reconstruct_rows(std::string_view name, std::span<const std::uint8_t> stream,
                      std::span<std::uint8_t> canvas, std::uint32_t canvas_width,
                      std::uint32_t canvas_height, std::uint32_t width, std::uint32_t height,
                      std::uint32_t x_offset, std::uint32_t y_offset, std::uint32_t bpp,
                      std::uint16_t color_type, Diagnostics& diagnostics) {
  RowBuilder rows(name, canvas, canvas_width, canvas_height, width, height, x_offset, y_offset, bpp,
                  color_type, diagnostics);
  (void)rows.place(stream);
  rows.finish();
}

}  // namespace crx
