// Rebuilds the pixel rows of a CRX image's row stream onto a canvas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "common/buffer.h"
#include "common/diagnostics.h"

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
// stream ends before the plane is complete (the plane then begins with what was decoded;
// bytes after that may have been written as well).
[[nodiscard]] bool unrle_plane(std::span<const std::uint8_t> stream, std::size_t& position,
                               std::span<std::uint8_t> plane);

// Rebuilds `height` rows of `width` pixels from `stream` onto the bottom-up `canvas`
// (canvas_width x canvas_height pixels of `bpp` bytes, rows row_stride(canvas_width, bpp)
// apart), the top picture row landing y_offset rows below the canvas top, x_offset pixels
// from its left edge. `name` is what the warnings appended to `diagnostics` call the
// image. A record the stream
// cannot complete is not placed, and the rows after it are left as they are. Geometry
// that does not fit the canvas is not drawn at all.
void reconstruct_rows(std::string_view name, std::span<const std::uint8_t> stream,
                      std::span<std::uint8_t> canvas, std::uint32_t canvas_width,
                      std::uint32_t canvas_height, std::uint32_t width, std::uint32_t height,
                      std::uint32_t x_offset, std::uint32_t y_offset, std::uint32_t bpp,
                      std::uint16_t color_type, Diagnostics& diagnostics);

// The same fed with the row stream in pieces, as it is inflated slice by slice.
// start_rows() checks the geometry (what does not fit the canvas is not drawn at all) and
// sets up; each place_rows() call places the complete records at the start of the bytes
// it is given and returns how many bytes they used, and the caller hands the rest on
// again, followed by what comes next. A record that the stream never completes is not
// placed. Fed the whole stream in one call, this is reconstruct_rows(). `name`, the
// canvas and the diagnostics must outlive the RowBuilder.
struct RowBuilder {
  std::string_view name;
  Diagnostics* diagnostics = nullptr;  // where the warnings go; set by start_rows()
  std::uint8_t* top_row = nullptr;     // picture pixel (0, 0) on the canvas; null: nothing to draw
  std::size_t stride = 0;
  bool above_off_canvas = false;  // y offset 0: nothing lies above the first record
  std::size_t width = 0;
  std::size_t height = 0;
  std::uint32_t bpp = 0;
  bool invert_alpha = false;
  Buffer scratch;  // four planes of `width` bytes, then one zero row
  std::size_t next_row = 0;
  // With hold_warnings, the warnings of rows of bad types are kept (row type, lines) until
  // release_warnings(), for a caller that may yet throw the rows away and start again.
  bool hold_warnings = false;
  std::vector<std::pair<std::uint8_t, std::size_t>> held_warnings;
};

[[nodiscard]] RowBuilder start_rows(std::string_view name, std::span<std::uint8_t> canvas,
                                    std::uint32_t canvas_width, std::uint32_t canvas_height,
                                    std::uint32_t width, std::uint32_t height,
                                    std::uint32_t x_offset, std::uint32_t y_offset,
                                    std::uint32_t bpp, std::uint16_t color_type,
                                    Diagnostics& diagnostics);

// Every row placed, or nothing to draw: no byte of the stream is needed any more.
[[nodiscard]] inline bool rows_done(const RowBuilder& rows) {
  return rows.top_row == nullptr || rows.next_row == rows.height;
}

// Places what it can; returns the bytes used (all of them once rows_done()).
[[nodiscard]] std::size_t place_rows(RowBuilder& rows, std::span<const std::uint8_t> stream);

// Appends the held warnings, as they would have been appended row by row.
void release_warnings(RowBuilder& rows);

// The longest a record of `width` pixels can be: a planes record whose every byte is coded
// as a run of one (three bytes).
[[nodiscard]] std::uint64_t max_record_size(std::uint32_t width, std::uint32_t bpp);

}  // namespace crx
