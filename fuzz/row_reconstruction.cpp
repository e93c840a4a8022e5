// Fuzz target: reconstruct_rows alone, on geometry that may or may not fit its canvas, and
// the same rows fed in pieces through RowBuilder::place after a false start, which must
// give the same canvas and the same warnings.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/byte_reader.h"
#include "common/pixel_buffer.h"
#include "crx/row_reconstruction.h"
#include "fuzz/harness.h"

namespace {

using crx::fuzz::require;

// Input layout: the row stream, then a 14-byte trailer, little-endian:
//   u16 canvas_width, u16 canvas_height, u16 width, u16 height, u16 x_offset, u16 y_offset
//   u8  flags  bit 0: 4 bytes per pixel (else 3)
//              bit 1: color_type 2 (else 0)
//              bit 2: bytes per pixel = flags >> 5 instead (0..7, mostly not 3 or 4)
//              bit 3: the canvas one byte shorter than its geometry needs
//              bit 4: offsets counted down from 2^32 - 1, so that 32-bit sums would wrap
//   u8  piece_bytes  the size of the pieces the stream is fed to RowBuilder::place in, 1 to 256
constexpr std::size_t kTrailerSize = 14;
constexpr std::uint8_t kFlagBpp4 = 1u << 0;
constexpr std::uint8_t kFlagColorType2 = 1u << 1;
constexpr std::uint8_t kFlagOtherBpp = 1u << 2;
constexpr std::uint8_t kFlagShortCanvas = 1u << 3;
constexpr std::uint8_t kFlagWrappingOffsets = 1u << 4;

// What every canvas byte starts as: not zero, so that any write shows.
constexpr std::uint8_t kFill = 0x5A;

struct Geometry {
  std::uint32_t canvas_width, canvas_height, width, height, x_offset, y_offset, bpp;
  std::uint16_t color_type;
  bool short_canvas;
  std::size_t piece_bytes;
};

Geometry read_trailer(std::span<const std::uint8_t> trailer) {
  const std::uint8_t flags = trailer[12];
  Geometry g{};
  g.canvas_width = crx::get_le16_unchecked(trailer, 0);
  g.canvas_height = crx::get_le16_unchecked(trailer, 2);
  g.width = crx::get_le16_unchecked(trailer, 4);
  g.height = crx::get_le16_unchecked(trailer, 6);
  g.x_offset = crx::get_le16_unchecked(trailer, 8);
  g.y_offset = crx::get_le16_unchecked(trailer, 10);
  if ((flags & kFlagWrappingOffsets) != 0) {
    g.x_offset = UINT32_MAX - g.x_offset;
    g.y_offset = UINT32_MAX - g.y_offset;
  }
  g.bpp = (flags & kFlagOtherBpp) != 0 ? flags >> 5 : (flags & kFlagBpp4) != 0 ? 4 : 3;
  g.color_type = (flags & kFlagColorType2) != 0 ? 2 : 0;
  g.short_canvas = (flags & kFlagShortCanvas) != 0;
  g.piece_bytes = std::size_t{trailer[13]} + 1;
  return g;
}

bool fits(const Geometry& g) {
  return (g.bpp == 3 || g.bpp == 4) && !g.short_canvas &&
         std::uint64_t{g.x_offset} + g.width <= g.canvas_width &&
         std::uint64_t{g.y_offset} + g.height <= g.canvas_height;
}

// True when no byte of the canvas outside the placed picture has changed.
CRX_FUZZ_UNINSTRUMENTED bool untouched_outside_picture(std::span<const std::uint8_t> canvas,
                                                       const Geometry& g, std::uint64_t stride) {
  const std::uint64_t first_row = std::uint64_t{g.canvas_height} - g.y_offset - g.height;
  const std::uint64_t end_row = std::uint64_t{g.canvas_height} - g.y_offset;
  const std::uint64_t left = std::uint64_t{g.x_offset} * g.bpp;
  const std::uint64_t right = left + std::uint64_t{g.width} * g.bpp;
  const auto unchanged = [](std::span<const std::uint8_t> bytes) {
    return crx::fuzz::all_bytes_are(bytes, kFill);
  };
  for (std::uint64_t row = 0; row < g.canvas_height; ++row) {
    const std::span<const std::uint8_t> bytes = canvas.subspan(row * stride, stride);
    if (row < first_row || row >= end_row) {
      if (!unchanged(bytes)) return false;
    } else if (!unchanged(bytes.first(left)) || !unchanged(bytes.subspan(right))) {
      return false;
    }
  }
  return true;
}

// The blocks an execution works in, kept from one to the next (see ReusedBlock): the stream,
// the two canvases and the piece handed to RowBuilder::place.
struct Blocks {
  crx::fuzz::ReusedBlock stream{crx::fuzz::kMaxLimitBytes};
  crx::fuzz::ReusedBlock canvas{crx::fuzz::kMaxLimitBytes};
  crx::fuzz::ReusedBlock pieces_canvas{crx::fuzz::kMaxLimitBytes};
  crx::fuzz::ReusedBlock piece{crx::fuzz::kMaxLimitBytes};
  std::vector<std::uint8_t> pending;
};

// The stream handed to RowBuilder::place as the decoder's sliced inflation does: each call gets
// what the previous calls left unused, then the next piece, in a block of exactly that size.
void place_in_pieces(crx::RowBuilder& rows, std::span<const std::uint8_t> stream,
                     std::size_t piece_bytes, Blocks& blocks) {
  std::vector<std::uint8_t>& pending = blocks.pending;
  pending.clear();
  for (std::size_t at = 0; at < stream.size() && !rows.done(); at += piece_bytes) {
    const auto piece = stream.subspan(at, std::min(piece_bytes, stream.size() - at));
    pending.insert(pending.end(), piece.begin(), piece.end());
    const std::size_t used = rows.place(blocks.piece.take_copy(pending));
    require(used <= pending.size());
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kTrailerSize) return -1;
  const std::span<const std::uint8_t> input(data, size);
  const Geometry g = read_trailer(input.last(kTrailerSize));

  const std::uint64_t stride = crx::row_stride(g.canvas_width, g.bpp);
  std::uint64_t canvas_size = stride * g.canvas_height;
  if (canvas_size > crx::fuzz::bytes_allowed(size)) return -1;
  if (g.short_canvas && canvas_size > 0) --canvas_size;

  // The stream and the canvases in blocks of exactly their size (poisoned past it), so that
  // the sanitizer sees a read or write past either end.
  static Blocks blocks;
  if (size - kTrailerSize > blocks.stream.capacity()) return -1;
  const std::span<const std::uint8_t> stream =
      blocks.stream.take_copy(input.first(size - kTrailerSize));
  const std::span<std::uint8_t> canvas_bytes = blocks.canvas.take_filled(canvas_size, kFill);
  crx::Diagnostics whole_warnings;
  crx::reconstruct_rows("fuzz", stream, canvas_bytes, g.canvas_width, g.canvas_height, g.width,
                        g.height, g.x_offset, g.y_offset, g.bpp, g.color_type, whole_warnings);

  const std::span<std::uint8_t> pieces_bytes = blocks.pieces_canvas.take_filled(canvas_size, kFill);
  crx::Diagnostics pieces_warnings;
  crx::RowBuilder rows("fuzz", pieces_bytes, g.canvas_width, g.canvas_height, g.width, g.height,
                       g.x_offset, g.y_offset, g.bpp, g.color_type, pieces_warnings);
  // First a false start on the first half, as when the fast inflater gives up on a stream:
  // the rows it placed are placed again, and its warnings must not show.
  (void)rows.place(stream.first(stream.size() / 2));
  rows.start_over();
  require(rows.rows_placed() == 0 && pieces_warnings.messages.empty());
  place_in_pieces(rows, stream, g.piece_bytes, blocks);
  rows.finish();
  require(crx::fuzz::same_bytes(canvas_bytes, pieces_bytes));
  // At most the shown warnings and the line that counts the rest.
  require(pieces_warnings.messages.size() <= crx::kShownRowTypeWarnings + 1);
  require(rows.rows_placed() <= g.height);
  // The same warnings, in the same order, whichever way the stream came in.
  require(whole_warnings.messages.size() == pieces_warnings.messages.size());
  for (std::size_t i = 0; i < whole_warnings.messages.size(); ++i)
    require(whole_warnings.messages[i].text == pieces_warnings.messages[i].text &&
            whole_warnings.messages[i].repeat == pieces_warnings.messages[i].repeat);

  if (!fits(g)) {
    require(crx::fuzz::all_bytes_are(canvas_bytes, kFill));
  } else if (stride != 0) {
    require(untouched_outside_picture(canvas_bytes, g, stride));
  }
  return 0;
}
