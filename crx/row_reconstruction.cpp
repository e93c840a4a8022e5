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

#include <array>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstring>

#include "common/buffer.h"
#include "common/messages.h"
#include "common/pixel_buffer.h"

namespace crx {

namespace {

inline std::uint8_t add8(std::uint8_t a, std::uint8_t b) {
  return static_cast<std::uint8_t>(a + b);
}
inline std::uint8_t sub8(std::uint8_t a, std::uint8_t b) {
  return static_cast<std::uint8_t>(a - b);
}
inline std::uint8_t inv8(std::uint8_t a) {
  return static_cast<std::uint8_t>(255 - a);
}

// How many of the 8 bytes at `p` differ from the byte after them (9 bytes are read): the
// length of the literal stretch there, up to 8. Zero bytes of here ^ next mark equal pairs;
// the lowest set bit of the classic zero-byte mask is exact (only bytes above a zero byte
// can be flagged falsely), so on a little-endian machine it gives the first equal pair.
inline std::size_t leading_literals(const std::uint8_t* p) {
  std::uint64_t here;
  std::uint64_t next;
  std::memcpy(&here, p, 8);
  std::memcpy(&next, p + 1, 8);
  const std::uint64_t diff = here ^ next;
  const std::uint64_t equal = (diff - 0x0101010101010101u) & ~diff & 0x8080808080808080u;
  if (equal == 0) return 8;
  if constexpr (std::endian::native == std::endian::little)
    return static_cast<std::size_t>(std::countr_zero(equal)) / 8;
  else
    return 0;  // the byte loop finds it
}

// The pixel loops of one depth and alpha rule. Every pointer covers `width` pixels (the
// callers have checked the geometry and the stream); `width` is at least 1. `kInvert`
// selects the inverted-alpha rule and only matters with kBpp 4. Stored pixels `in`,
// canvas row `out`, row above `above`; `above` and `out` never overlap.
template <std::size_t kBpp, bool kInvert>
struct RowPlacer {
  // A stored pixel without a neighbour.
  static void alone(std::uint8_t* out, const std::uint8_t* in) {
    if constexpr (kBpp == 4) {
      out[0] = in[1];
      out[1] = in[2];
      out[2] = in[3];
      out[3] = kInvert ? inv8(in[0]) : in[0];
    } else {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
    }
  }

  // A stored pixel on the canvas pixel `p`.
  static void on(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* p) {
    if constexpr (kBpp == 4) {
      out[0] = add8(in[1], p[0]);
      out[1] = add8(in[2], p[1]);
      out[2] = add8(in[3], p[2]);
      out[3] = kInvert ? sub8(p[3], in[0]) : add8(in[0], p[3]);
    } else {
      out[0] = add8(in[0], p[0]);
      out[1] = add8(in[1], p[1]);
      out[2] = add8(in[2], p[2]);
    }
  }

  static void row_left(std::uint8_t* out, const std::uint8_t* in, std::size_t width) {
    alone(out, in);
    for (std::size_t j = 1; j < width; ++j) on(out + j * kBpp, in + j * kBpp, out + (j - 1) * kBpp);
  }

  // `count` stored pixels on the pixels of `p`, all three advancing together. Blocks of a
  // fixed size go through local copies: with no aliasing to fear and a known trip count the
  // compiler vectorises them even at -O2.
  static void on_row(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* p,
                     std::size_t count) {
    constexpr std::size_t kBlockBytes = kBlockPixels * kBpp;
    std::size_t j = 0;
    for (; j + kBlockPixels <= count; j += kBlockPixels) {
      std::uint8_t stored[kBlockBytes];
      std::uint8_t neighbours[kBlockBytes];
      std::uint8_t placed[kBlockBytes];
      std::memcpy(stored, in + j * kBpp, kBlockBytes);
      std::memcpy(neighbours, p + j * kBpp, kBlockBytes);
      for (std::size_t q = 0; q < kBlockBytes; q += kBpp)
        on(placed + q, stored + q, neighbours + q);
      std::memcpy(out + j * kBpp, placed, kBlockBytes);
    }
    for (; j < count; ++j) on(out + j * kBpp, in + j * kBpp, p + j * kBpp);
  }

  static void row_up(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* above,
                     std::size_t width) {
    on_row(out, in, above, width);
  }

  // Pixel j on pixel j - 1 above; pixel 0 has no neighbour.
  static void row_up_left(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* above,
                          std::size_t width) {
    alone(out, in);
    on_row(out + kBpp, in + kBpp, above, width - 1);
  }

  // Pixel j on pixel j + 1 above; the last pixel has no neighbour.
  static void row_up_right(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* above,
                           std::size_t width) {
    const std::size_t last = width - 1;
    on_row(out, in, above + kBpp, last);
    alone(out + last * kBpp, in + last * kBpp);
  }

  static void row_alone(std::uint8_t* out, const std::uint8_t* in, std::size_t width) {
    for (std::size_t j = 0; j < width; ++j) alone(out + j * kBpp, in + j * kBpp);
  }

  // The decoded planes, interleaved straight onto the canvas row: a planes row has no
  // neighbour, so going through stored-pixel order first would only add a copy.
  static void row_planes(std::uint8_t* out, const std::uint8_t* alpha, const std::uint8_t* blue,
                         const std::uint8_t* green, const std::uint8_t* red, std::size_t width) {
    constexpr std::size_t kBlockBytes = kBlockPixels * kBpp;
    std::size_t j = 0;
    for (; j + kBlockPixels <= width; j += kBlockPixels) {
      std::uint8_t placed[kBlockBytes];  // local, as in on_row()
      for (std::size_t q = 0; q < kBlockPixels; ++q)
        interleave(placed + q * kBpp, alpha, blue, green, red, j + q);
      std::memcpy(out + j * kBpp, placed, kBlockBytes);
    }
    for (; j < width; ++j) interleave(out + j * kBpp, alpha, blue, green, red, j);
  }

  static void interleave(std::uint8_t* o, const std::uint8_t* alpha, const std::uint8_t* blue,
                         const std::uint8_t* green, const std::uint8_t* red, std::size_t j) {
    o[0] = blue[j];
    o[1] = green[j];
    o[2] = red[j];
    if constexpr (kBpp == 4) o[3] = kInvert ? inv8(alpha[j]) : alpha[j];
  }

  static constexpr std::size_t kBlockPixels = 16;
};

// "%s: WARNING: ignoring unexpected line type (%d)\n", `count` times. The line is formatted
// once and written in blocks of repeated lines; a line too long to repeat in the block
// goes through report() once per pixel. The bytes are the same either way.
void warn_unexpected_row_type(std::string_view name, unsigned row_type, std::size_t count) {
  const int name_length = name.size() > INT_MAX ? INT_MAX : static_cast<int>(name.size());
  std::array<char, 16384> block;
  const int n = std::snprintf(block.data(), block.size(),
                              "%.*s: WARNING: ignoring unexpected line type (%d)\n", name_length,
                              name.data(), static_cast<int>(row_type));
  const std::size_t line_length = n < 0 ? 0 : static_cast<std::size_t>(n);
  if (line_length == 0 || line_length > block.size() / 4) {
    for (std::size_t i = 0; i < count; ++i)
      report("%.*s: WARNING: ignoring unexpected line type (%d)\n", name_length, name.data(),
             static_cast<int>(row_type));
    return;
  }
  std::size_t lines_in_block = 1;
  while (lines_in_block < count && (lines_in_block + 1) * line_length <= block.size()) {
    std::memcpy(block.data() + lines_in_block * line_length, block.data(), line_length);
    ++lines_in_block;
  }
  for (std::size_t left = count; left > 0;) {
    const std::size_t lines = left < lines_in_block ? left : lines_in_block;
    std::fwrite(block.data(), 1, lines * line_length, stderr);
    left -= lines;
  }
}

// The placement of the picture on the canvas, checked to fit.
struct Placement {
  std::uint8_t* top_row;  // first byte of picture pixel (0, 0) on the canvas
  std::size_t stride;     // bytes between canvas rows
  bool above_off_canvas;  // y offset 0: nothing lies above the first record
};

template <std::size_t kBpp, bool kInvert>
void reconstruct_unchecked(std::string_view name, std::span<const std::uint8_t> stream,
                           const Placement& placement, std::size_t width, std::size_t height,
                           std::span<std::uint8_t> scratch) {
  using Placer = RowPlacer<kBpp, kInvert>;
  const std::size_t row_nbytes = width * kBpp;
  const std::span<std::uint8_t> alpha = scratch.subspan(0, width);
  const std::span<std::uint8_t> blue = scratch.subspan(width, width);
  const std::span<std::uint8_t> green = scratch.subspan(2 * width, width);
  const std::span<std::uint8_t> red = scratch.subspan(3 * width, width);
  // Zero bytes: what the first record is predicted from when nothing lies above it.
  const std::uint8_t* const zero_row = scratch.subspan(4 * width, row_nbytes).data();

  std::size_t position = 0;
  for (std::size_t i = 0; i < height; ++i) {
    // Bottom-up canvas: each picture row lies one stride lower in the buffer.
    std::uint8_t* const out = placement.top_row - i * placement.stride;
    const std::uint8_t* const above =
        (i == 0 && placement.above_off_canvas) ? zero_row : out + placement.stride;

    if (position >= stream.size()) return;
    const std::uint8_t row_type = stream[position++];  // row type

    if (row_type == static_cast<std::uint8_t>(RowType::kRowPlanes)) {
      // Alpha plane (bpp 4 only), then blue, green, red.
      if constexpr (kBpp == 4) {
        if (!unrle_plane(stream, position, alpha)) return;
      }
      if (!unrle_plane(stream, position, blue) || !unrle_plane(stream, position, green) ||
          !unrle_plane(stream, position, red))
        return;
      Placer::row_planes(out, alpha.data(), blue.data(), green.data(), red.data(), width);
      continue;
    }

    if (row_nbytes > stream.size() - position) return;  // stored pixels
    const std::uint8_t* const in = stream.data() + position;
    position += row_nbytes;
    switch (row_type) {
      case static_cast<std::uint8_t>(RowType::kRowLeft):
        Placer::row_left(out, in, width);
        break;
      case static_cast<std::uint8_t>(RowType::kRowUp):
        Placer::row_up(out, in, above, width);
        break;
      case static_cast<std::uint8_t>(RowType::kRowUpLeft):
        Placer::row_up_left(out, in, above, width);
        break;
      case static_cast<std::uint8_t>(RowType::kRowUpRight):
        Placer::row_up_right(out, in, above, width);
        break;
      default:
        warn_unexpected_row_type(name, row_type, width);
        Placer::row_alone(out, in, width);
        break;
    }
  }
}

}  // namespace

bool unrle_plane(std::span<const std::uint8_t> stream, std::size_t& position,
                 std::span<std::uint8_t> plane) {
  const std::size_t in_nbytes = stream.size();
  const std::size_t out_nbytes = plane.size();
  if (position > in_nbytes) return false;
  std::size_t in = position;
  std::size_t out = 0;
  bool complete = true;
  while (out < out_nbytes) {
    // Bulk literals: a byte that differs from its successor is a plain literal, so the
    // bytes before the first equal pair of the next eight are copied at once.
    if (in_nbytes - in > 8 && out_nbytes - out > 8) {
      const std::size_t literals = leading_literals(stream.data() + in);
      std::memcpy(plane.data() + out, stream.data() + in, literals);
      in += literals;
      out += literals;
      if (literals == 8) continue;
    }
    if (in >= in_nbytes) {
      complete = false;
      break;
    }
    const std::uint8_t v = stream[in++];  // literal
    plane[out++] = v;
    // A literal that fills the plane ends it; the next byte belongs to what follows.
    if (out == out_nbytes || in >= in_nbytes || stream[in] != v) continue;
    ++in;  // run marker
    if (in >= in_nbytes) {
      complete = false;
      break;
    }
    const std::size_t n = stream[in++];  // run count: n more bytes v
    // A run longer than the room left fills the plane and stops there.
    const std::size_t fill = n < out_nbytes - out ? n : out_nbytes - out;
    std::memset(plane.data() + out, v, fill);
    out += fill;
  }
  position = in;
  return complete;
}

void reconstruct_rows(std::string_view name, std::span<const std::uint8_t> stream,
                      std::span<std::uint8_t> canvas, std::uint32_t canvas_width,
                      std::uint32_t canvas_height, std::uint32_t width, std::uint32_t height,
                      std::uint32_t x_offset, std::uint32_t y_offset, std::uint32_t bpp,
                      std::uint16_t color_type) {
  if (bpp != 3 && bpp != 4) return;
  // 64-bit sums: 32-bit offsets plus sizes cannot wrap here.
  if (std::uint64_t{x_offset} + width > canvas_width) return;
  if (std::uint64_t{y_offset} + height > canvas_height) return;
  const std::uint64_t stride = row_stride(canvas_width, bpp);
  // stride * canvas_height <= canvas.size(), without forming a product that could wrap.
  if (canvas_height != 0 && stride > canvas.size() / canvas_height) return;
  // No pixels to place: each record would be its row-type byte alone.
  if (width == 0 || height == 0) return;

  // The rectangle fits inside the canvas, so every size below fits in std::size_t.
  const std::size_t top_row_index = std::size_t{canvas_height} - y_offset - 1;
  const Placement placement{canvas.data() + top_row_index * stride + std::size_t{x_offset} * bpp,
                            static_cast<std::size_t>(stride), y_offset == 0};

  // Four planes of `width` bytes, then one zero row of `width` pixels.
  Buffer scratch;
  if (!allocate_zeroed(scratch, std::uint64_t{width} * (4 + bpp))) return;

  if (bpp == 3)
    reconstruct_unchecked<3, false>(name, stream, placement, width, height, scratch.span());
  else if (color_type == 2)
    reconstruct_unchecked<4, false>(name, stream, placement, width, height, scratch.span());
  else
    reconstruct_unchecked<4, true>(name, stream, placement, width, height, scratch.span());
}

}  // namespace crx
