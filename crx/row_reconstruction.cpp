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

#include <bit>
#include <climits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/buffer.h"
#include "common/diagnostics.h"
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

#if defined(__SSE2__)
// ---------------------------------------------------------------------------------------
// 16-byte vectors (SSE2, which every x86-64 processor has): the bulk of each row goes
// through these, the ends of rows and planes through the byte loops below them.

using Vec = __m128i;

inline Vec load16(const std::uint8_t* p) {
  Vec v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store16(std::uint8_t* p, Vec v) {
  std::memcpy(p, &v, sizeof v);
}

// Four stored 4-byte pixels (alpha, blue, green, red) as bytes to add onto their
// neighbours in canvas order (blue, green, red, alpha). With the inverted-alpha rule the
// alpha byte is negated (canvas alpha = neighbour - stored): every predictor is then a
// plain bytewise sum, and a pixel without a neighbour is one on kNoNeighbour4.
template <bool kInvert>
inline Vec canvas_order4(Vec stored) {
  const Vec colours = _mm_srli_epi32(stored, 8);  // blue, green, red, 0
  const Vec alpha = kInvert ? _mm_sub_epi32(_mm_setzero_si128(), stored) : stored;
  return _mm_or_si128(colours, _mm_slli_epi32(alpha, 24));
}

// What a 4-byte pixel without a neighbour is added onto: zero, or with the inverted-alpha
// rule an alpha of 255 (255 - stored alpha).
template <bool kInvert>
inline Vec no_neighbour4() {
  return _mm_set1_epi32(kInvert ? static_cast<int>(0xFF000000u) : 0);
}

// Bytes 9..11 (the fourth 3-byte pixel) repeated at bytes 0, 3, 6 and 9; bytes 12..15
// zero.
inline Vec repeat_fourth_pixel3(Vec v) {
  Vec p = _mm_and_si128(_mm_srli_si128(v, 9), _mm_set_epi32(0, 0, 0, 0x00FFFFFF));
  p = _mm_or_si128(p, _mm_slli_si128(p, 3));
  return _mm_or_si128(p, _mm_slli_si128(p, 6));
}

// Four 4-byte pixels (blue, green, red, 0) packed to 12 bytes at the start of the
// vector; bytes 12..15 zero.
inline Vec pack_pixels3(Vec v) {
  const Vec low3 = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  // In each 8-byte half: pixel 0's three bytes, then pixel 1's.
  const Vec halves =
      _mm_or_si128(_mm_and_si128(v, low3), _mm_andnot_si128(low3, _mm_srli_epi64(v, 8)));
  const Vec first_six = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
  return _mm_or_si128(_mm_and_si128(halves, first_six),
                      _mm_slli_si128(_mm_srli_si128(halves, 8), 6));
}

// Byte-run decoding while at least 32 bytes of input and of plane are left: 16 bytes are
// compared with their successors at once, the stretch of literals before the first
// equal pair is stored in one piece and the run after it in 16-byte strokes. Stores may
// reach past the bytes decoded so far, never past the plane; the byte loop finishes it.
void unrle_bulk(std::span<const std::uint8_t> stream, std::size_t& in,
                std::span<std::uint8_t> plane, std::size_t& out) {
  constexpr std::size_t kMargin = 32;
  const std::uint8_t* const from = stream.data();
  std::uint8_t* const to = plane.data();
  while (stream.size() - in >= kMargin && plane.size() - out >= kMargin) {
    const Vec here = load16(from + in);
    const Vec next = load16(from + in + 1);
    const auto equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, next)));
    store16(to + out, here);
    if (equal == 0) {  // sixteen literals
      in += 16;
      out += 16;
      continue;
    }
    // Literals up to the first byte that equals its successor: that one (v) is a literal
    // too, and the plane is not full after it, so its successor is a run marker.
    const auto literals = static_cast<std::size_t>(std::countr_zero(equal)) + 1;
    const std::uint8_t v = from[in + literals - 1];
    const std::size_t n = from[in + literals + 1];  // run count: n more bytes v
    in += literals + 2;
    out += literals;
    const std::size_t room = plane.size() - out;  // at least 16
    if (n + 16 <= room) {
      // Most runs are shorter than 17 bytes: one stroke, whatever n is.
      const Vec run = _mm_set1_epi8(static_cast<char>(v));
      store16(to + out, run);
      for (std::size_t filled = 16; filled < n; filled += 16) store16(to + out + filled, run);
      out += n;
    } else {
      // A run longer than the room left fills the plane and stops there.
      const std::size_t fill = n < room ? n : room;
      std::memset(to + out, v, fill);
      out += fill;
    }
  }
}
#endif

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
    std::size_t j = 1;
#if defined(__SSE2__)
    j = left_bulk(out, in, width);
#endif
    for (; j < width; ++j) on(out + j * kBpp, in + j * kBpp, out + (j - 1) * kBpp);
  }

#if defined(__SSE2__)
  // Pixels 1 onwards of a left row, four at a time: a prefix sum within the four, added
  // onto the pixel before them. That pixel is carried as a vector of its repeats, so one
  // group waits on the last by a single add. Returns the first pixel not placed.
  static std::size_t left_bulk(std::uint8_t* out, const std::uint8_t* in, std::size_t width) {
    std::size_t j = 1;
    if constexpr (kBpp == 4) {
      std::uint32_t first;
      std::memcpy(&first, out, sizeof first);
      Vec carry = _mm_set1_epi32(static_cast<int>(first));
      for (; j + 4 <= width; j += 4) {
        Vec sum = canvas_order4<kInvert>(load16(in + j * 4));
        sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 4));
        sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 8));
        store16(out + j * 4, _mm_add_epi8(sum, carry));
        carry = _mm_add_epi8(carry, _mm_shuffle_epi32(sum, 0xFF));
      }
    } else {
      // Four pixels are 12 bytes; the 16-byte loads and stores also cover 4 bytes of the
      // next pixels (rewritten after), so 16 bytes of the row must lie ahead.
      const Vec first = _mm_cvtsi32_si128(out[0] | out[1] << 8 | out[2] << 16);
      Vec carry = _mm_or_si128(first, _mm_slli_si128(first, 3));
      carry = _mm_or_si128(carry, _mm_slli_si128(carry, 6));
      for (; j * 3 + 16 <= width * 3; j += 4) {
        Vec sum = load16(in + j * 3);
        sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 3));
        sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 6));
        store16(out + j * 3, _mm_add_epi8(sum, carry));
        carry = _mm_add_epi8(carry, repeat_fourth_pixel3(sum));
      }
    }
    return j;
  }
#endif

  // `count` stored pixels on the pixels of `p`, all three advancing together. Blocks of a
  // fixed size go through local copies: with no aliasing to fear and a known trip count the
  // compiler vectorises them even at -O2.
  static void on_row(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* p,
                     std::size_t count) {
    constexpr std::size_t kBlockBytes = kBlockPixels * kBpp;
    std::size_t j = 0;
#if defined(__SSE2__)
    // 4-byte pixels need their bytes turned (see canvas_order4), which the compiler
    // does not find by itself; 3-byte ones are a plain sum, vectorised below.
    if constexpr (kBpp == 4) {
      for (; j + 4 <= count; j += 4) {
        const Vec stored = canvas_order4<kInvert>(load16(in + j * 4));
        store16(out + j * 4, _mm_add_epi8(stored, load16(p + j * 4)));
      }
    }
#endif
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
#if defined(__SSE2__)
    j = planes_bulk(out, alpha, blue, green, red, width);
#endif
    for (; j + kBlockPixels <= width; j += kBlockPixels) {
      std::uint8_t placed[kBlockBytes];  // local, as in on_row()
      for (std::size_t q = 0; q < kBlockPixels; ++q)
        interleave(placed + q * kBpp, alpha, blue, green, red, j + q);
      std::memcpy(out + j * kBpp, placed, kBlockBytes);
    }
    for (; j < width; ++j) interleave(out + j * kBpp, alpha, blue, green, red, j);
  }

#if defined(__SSE2__)
  // Sixteen pixels at a time: blue and green bytes paired, red and alpha (zero with 3
  // bytes a pixel) paired, the pairs paired into pixels. 3-byte pixels are packed four to
  // 12 bytes and stored with 16, so 4 bytes past the sixteen pixels must lie in the row.
  // Returns the first pixel not placed.
  static std::size_t planes_bulk(std::uint8_t* out, const std::uint8_t* alpha,
                                 const std::uint8_t* blue, const std::uint8_t* green,
                                 const std::uint8_t* red, std::size_t width) {
    constexpr std::size_t kSpillPixels = kBpp == 3 ? 2 : 0;
    std::size_t j = 0;
    for (; j + 16 + kSpillPixels <= width; j += 16) {
      const Vec b = load16(blue + j);
      const Vec g = load16(green + j);
      const Vec r = load16(red + j);
      Vec a = _mm_setzero_si128();
      if constexpr (kBpp == 4) {
        a = load16(alpha + j);
        if constexpr (kInvert) a = _mm_xor_si128(a, _mm_set1_epi8(-1));  // 255 - alpha
      }
      const Vec bg_low = _mm_unpacklo_epi8(b, g);
      const Vec bg_high = _mm_unpackhi_epi8(b, g);
      const Vec ra_low = _mm_unpacklo_epi8(r, a);
      const Vec ra_high = _mm_unpackhi_epi8(r, a);
      const Vec pixels[4] = {_mm_unpacklo_epi16(bg_low, ra_low), _mm_unpackhi_epi16(bg_low, ra_low),
                             _mm_unpacklo_epi16(bg_high, ra_high),
                             _mm_unpackhi_epi16(bg_high, ra_high)};
      for (std::size_t q = 0; q < 4; ++q) {
        std::uint8_t* const o = out + (j + 4 * q) * kBpp;
        if constexpr (kBpp == 4)
          store16(o, pixels[q]);
        else
          store16(o, pack_pixels3(pixels[q]));
      }
    }
    return j;
  }
#endif

  static void interleave(std::uint8_t* o, const std::uint8_t* alpha, const std::uint8_t* blue,
                         const std::uint8_t* green, const std::uint8_t* red, std::size_t j) {
    o[0] = blue[j];
    o[1] = green[j];
    o[2] = red[j];
    if constexpr (kBpp == 4) o[3] = kInvert ? inv8(alpha[j]) : alpha[j];
  }

  static constexpr std::size_t kBlockPixels = 16;
};

// "%s: WARNING: ignoring unexpected line type (%d)", `count` times: one line per pixel.
void warn_unexpected_row_type(Diagnostics& diagnostics, std::string_view name, unsigned row_type,
                              std::size_t count) {
  const int name_length = name.size() > INT_MAX ? INT_MAX : static_cast<int>(name.size());
  warn_repeated(diagnostics, count, "%.*s: WARNING: ignoring unexpected line type (%d)",
                name_length, name.data(), static_cast<int>(row_type));
}

// Places the complete records at the start of `stream` from row rows.next_row on; returns
// the bytes they used. The geometry has been checked by start_rows().
template <std::size_t kBpp, bool kInvert>
std::size_t place_records(RowBuilder& rows, std::span<const std::uint8_t> stream) {
  using Placer = RowPlacer<kBpp, kInvert>;
  const std::size_t width = rows.width;
  const std::size_t row_nbytes = width * kBpp;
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
      if constexpr (kBpp == 4) {
        if (!unrle_plane(stream, position, alpha)) break;
      }
      if (!unrle_plane(stream, position, blue) || !unrle_plane(stream, position, green) ||
          !unrle_plane(stream, position, red))
        break;
      Placer::row_planes(out, alpha.data(), blue.data(), green.data(), red.data(), width);
      used = position;
      continue;
    }

    if (row_nbytes > stream.size() - position) break;  // stored pixels
    const std::uint8_t* const in = stream.data() + position;
    used = position + row_nbytes;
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
        if (rows.hold_warnings)
          rows.held_warnings.emplace_back(row_type, width);
        else
          warn_unexpected_row_type(*rows.diagnostics, rows.name, row_type, width);
        Placer::row_alone(out, in, width);
        break;
    }
  }
  return used;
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
#if defined(__SSE2__)
  unrle_bulk(stream, in, plane, out);
#endif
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
  if (rows.bpp == 3) return place_records<3, false>(rows, stream);
  if (rows.invert_alpha) return place_records<4, true>(rows, stream);
  return place_records<4, false>(rows, stream);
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
