// Rebuilds the pixel rows of a CRX image's row stream onto a canvas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/buffer.h"
#include "common/diagnostics.h"
#include "crx/row_kernels.h"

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
// from its left edge. A record the stream cannot complete is not placed, and the rows after
// it are left as they are. Geometry that does not fit the canvas is not drawn at all. The
// warnings, appended to `diagnostics`, call the image `name`: one per pixel of a row of an
// unexpected type, the first kShownRowTypeWarnings of them, then one line that counts the
// rest.
void reconstruct_rows(std::string_view name, std::span<const std::uint8_t> stream,
                      std::span<std::uint8_t> canvas, std::uint32_t canvas_width,
                      std::uint32_t canvas_height, std::uint32_t width, std::uint32_t height,
                      std::uint32_t x_offset, std::uint32_t y_offset, std::uint32_t bpp,
                      std::uint16_t color_type, Diagnostics& diagnostics);

// How many warnings of unexpected row types a picture shows (one per pixel would let a
// small file print without end).
inline constexpr std::uint64_t kShownRowTypeWarnings = 100;

// Where a builder without a whole canvas hands the rows it rebuilt, a strip at a time: `rows`
// holds whole canvas rows, bottom-up as on the canvas, the lowest of them `canvas_offset`
// bytes into it. `clear` says that every row handed on so far is void: zero again.
struct StripSink {
  void* context = nullptr;
  void (*rows)(void* context, std::uint64_t canvas_offset,
               std::span<const std::uint8_t> rows) = nullptr;
  void (*clear)(void* context) = nullptr;
};

// reconstruct_rows() fed with the row stream in pieces, as it is inflated slice by slice:
// each place() takes the complete records at the start of the bytes it is given and
// returns how many bytes they used; the caller hands the rest on again, followed by what
// comes next, and calls finish() after the last. Fed the whole stream in one place(), this
// is reconstruct_rows(). `name`, the canvas and the diagnostics must outlive the builder.
class RowBuilder {
 public:
  // Checks the geometry (what does not fit the canvas is not drawn at all) and sets up.
  RowBuilder(std::string_view name, std::span<std::uint8_t> canvas, std::uint32_t canvas_width,
             std::uint32_t canvas_height, std::uint32_t width, std::uint32_t height,
             std::uint32_t x_offset, std::uint32_t y_offset, std::uint32_t bpp,
             std::uint16_t color_type, Diagnostics& diagnostics);

  // The same, rebuilding the rows in `window` (zero-filled, room for at least two rows of
  // the canvas) instead of on a canvas: each time the window is full, and at flush(), its
  // rows go to `strips` with their place on the canvas. Rows above and below the picture
  // are never handed on, nor rows no record reached; the columns beside it go with each
  // row, zero.
  RowBuilder(std::string_view name, std::span<std::uint8_t> window, StripSink strips,
             std::uint32_t canvas_width, std::uint32_t canvas_height, std::uint32_t width,
             std::uint32_t height, std::uint32_t x_offset, std::uint32_t y_offset,
             std::uint32_t bpp, std::uint16_t color_type, Diagnostics& diagnostics);

  // The rows of the window not yet handed on go to the strips (a builder on a canvas has
  // none). After the last place().
  void flush();

  // Places what it can; returns the bytes used (all of them once done()).
  [[nodiscard]] std::size_t place(std::span<const std::uint8_t> stream);

  // Every record placed, or nothing to draw: no byte of the stream is needed any more.
  [[nodiscard]] bool done() const { return next_row_ == height_; }

  // The records placed so far (rows of width 0 count, although they draw nothing).
  [[nodiscard]] std::uint64_t rows_placed() const { return next_row_; }

  // The bytes of working memory it could not get, 0 when it has what it needs. Without
  // them it places nothing: the caller reports the memory, not an incomplete picture.
  [[nodiscard]] std::uint64_t memory_missing() const { return memory_missing_; }

  // After the last place(): the line that counts the warnings not shown, if there were any.
  void finish();

  // Forgets what was placed, for a caller whose stream turned out void: the rows placed are
  // zero again (no byte outside them is touched: the canvas was zero-filled before them),
  // the warnings appended since the start are dropped, and the next place() takes the
  // first record.
  void start_over();

 private:
  // The geometry checked against `room` bytes that must hold `rows_in_room` rows, and the
  // scratch allocated; false for nothing to draw (height_ then stays 0).
  bool set_up(std::uint64_t room, std::uint32_t rows_in_room, std::uint32_t canvas_width,
              std::uint32_t canvas_height, std::uint32_t width, std::uint32_t height,
              std::uint32_t x_offset, std::uint32_t y_offset, std::uint32_t bpp,
              std::uint16_t color_type);
  std::size_t place_records(std::span<const std::uint8_t> stream);
  std::uint8_t* row_out(std::size_t row);
  void hand_on_strip();
  void warn_unexpected_row_type(std::uint8_t row_type);

  std::string_view name_;
  Diagnostics* diagnostics_;
  std::size_t messages_at_start_;    // in *diagnostics_
  std::uint8_t* top_row_ = nullptr;  // picture pixel (0, 0) on the canvas
  std::size_t stride_ = 0;
  bool above_off_canvas_ = false;  // y offset 0: nothing lies above the first record
  std::size_t width_ = 0;
  std::size_t height_ = 0;  // 0 when there is nothing to draw
  std::uint32_t bpp_ = 0;
  const RowKernels* kernels_ = nullptr;
  Buffer scratch_;  // four planes of `width` bytes, then one zero row
  std::uint64_t memory_missing_ = 0;
  std::size_t next_row_ = 0;
  std::uint64_t row_type_warnings_ = 0;  // shown or not
  // Window mode (strip_rows_ > 0): the rows strip_first_ on lie in the window, row
  // strip_first_ in its second slot from the top; its top slot holds the row above them.
  StripSink strips_{};
  std::span<std::uint8_t> window_;
  std::size_t strip_rows_ = 0;
  std::size_t strip_first_ = 0;
  std::size_t top_canvas_row_ = 0;  // picture row 0's row on the bottom-up canvas
};

// The longest a record of `width` pixels can be: a planes record whose every byte is coded
// as a run of one (three bytes).
[[nodiscard]] std::uint64_t max_record_size(std::uint32_t width, std::uint32_t bpp);

}  // namespace crx
