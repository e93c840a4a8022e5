// The loops that place one picture row on the canvas, and the byte-run decoder of a plane,
// each in a portable form and in 16-byte vectors.
//
// Canvas pixels are blue, green, red (, alpha); stored pixels alpha first. Each stored byte
// is a difference, modulo 256, from the neighbour. With the inverted-alpha rule the canvas
// alpha is 255 - (stored + (255 - neighbour)), which is neighbour - stored, and 255 - stored
// without a neighbour.
//
// The portable kernels are the rules pixel by pixel; the vector kernels do the bulk of each
// row in 16-byte vectors and leave the ends of rows to the same per-pixel rules. Both sets
// are built into every binary so that they can be held against each other.
#include "crx/row_kernels.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// ---------------------------------------------------------------------------------------
// The rules for one pixel, of one depth and alpha rule (`kInvert` only matters with kBpp 4).

template <std::size_t kBpp, bool kInvert>
struct Pixel {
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

  // Pixel j of the planes.
  static void interleave(std::uint8_t* out, const std::uint8_t* alpha, const std::uint8_t* blue,
                         const std::uint8_t* green, const std::uint8_t* red, std::size_t j) {
    out[0] = blue[j];
    out[1] = green[j];
    out[2] = red[j];
    if constexpr (kBpp == 4) out[3] = kInvert ? inv8(alpha[j]) : alpha[j];
  }
};

// The row kernels of one set, given its primitives: `Bulk::left_from(out, in, width)`
// places pixels 1 onwards of a left row (pixel 0 is placed) and returns the first it left;
// `Bulk::on_row(out, in, p, count)` places `count` pixels on the pixels of `p`, all three
// advancing together; `Bulk::planes_from(...)` interleaves from pixel 0 and returns the first
// pixel it left. The rest of each row goes pixel by pixel.
template <std::size_t kBpp, bool kInvert, typename Bulk>
struct Rows {
  using P = Pixel<kBpp, kInvert>;

  static void left(std::uint8_t* out, const std::uint8_t* in, std::size_t width) {
    if (width == 0) return;
    P::alone(out, in);
    for (std::size_t j = Bulk::left_from(out, in, width); j < width; ++j)
      P::on(out + j * kBpp, in + j * kBpp, out + (j - 1) * kBpp);
  }

  static void up(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* above,
                 std::size_t width) {
    Bulk::on_row(out, in, above, width);
  }

  static void up_left(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* above,
                      std::size_t width) {
    if (width == 0) return;
    P::alone(out, in);
    Bulk::on_row(out + kBpp, in + kBpp, above, width - 1);
  }

  static void up_right(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* above,
                       std::size_t width) {
    if (width == 0) return;
    const std::size_t last = width - 1;
    Bulk::on_row(out, in, above + kBpp, last);
    P::alone(out + last * kBpp, in + last * kBpp);
  }

  static void alone(std::uint8_t* out, const std::uint8_t* in, std::size_t width) {
    for (std::size_t j = 0; j < width; ++j) P::alone(out + j * kBpp, in + j * kBpp);
  }

  // A planes row has no neighbour, so the planes go straight onto the canvas row: going
  // through stored-pixel order first would only add a copy.
  static void planes(std::uint8_t* out, const std::uint8_t* alpha, const std::uint8_t* blue,
                     const std::uint8_t* green, const std::uint8_t* red, std::size_t width) {
    for (std::size_t j = Bulk::planes_from(out, alpha, blue, green, red, width); j < width; ++j)
      P::interleave(out + j * kBpp, alpha, blue, green, red, j);
  }
};

// ---------------------------------------------------------------------------------------
// The byte-run decoder. One loop for both sets: while 16 bytes of input can be looked at
// ahead, they are compared with their successors at once (by the set's `kEqualPairs`) and
// the stretch of literals before the first equal pair is stored in one piece; near the end
// of the input or the plane, one literal at a time.

// Bytes 0..15 at `p` each compared with the byte after it (17 bytes are read): bit i is set
// when p[i] equals p[i + 1].
using EqualPairs = unsigned (*)(const std::uint8_t* p);

unsigned equal_pairs_portable(const std::uint8_t* p) {
  unsigned equal = 0;
  for (unsigned i = 0; i < 16; ++i) equal |= static_cast<unsigned>(p[i] == p[i + 1]) << i;
  return equal;
}

// A run of n bytes v at plane[out], cut to the room the plane has left.
inline void fill_run(std::uint8_t* to, std::size_t& out, std::size_t out_nbytes, std::uint8_t v,
                     std::size_t n) {
  const std::size_t room = out_nbytes - out;
  if (n + 16 <= room) {
    // Most runs are short: 16-byte strokes, which may reach past the run, never past the
    // plane (the last begins before the run's end).
    std::uint8_t stroke[16];
    std::memset(stroke, v, sizeof stroke);
    std::size_t filled = 0;
    do {
      std::memcpy(to + out + filled, stroke, sizeof stroke);
      filled += sizeof stroke;
    } while (filled < n);
    out += n;
  } else {
    // A run longer than the room left fills the plane and stops there.
    const std::size_t fill = n < room ? n : room;
    std::memset(to + out, v, fill);
    out += fill;
  }
}

template <EqualPairs kEqualPairs>
bool unrle(std::span<const std::uint8_t> stream, std::size_t& position,
           std::span<std::uint8_t> plane) {
  const std::size_t in_nbytes = stream.size();
  const std::size_t out_nbytes = plane.size();
  if (position > in_nbytes) return false;
  const std::uint8_t* const from = stream.data();
  std::uint8_t* const to = plane.data();
  std::size_t in = position;
  std::size_t out = 0;
  while (out < out_nbytes) {
    // 16 bytes and their successors, then a marker and a count after the last of them: 18
    // bytes of input. 16 bytes stored, and room after them, so that a literal there that
    // equals its successor does not fill the plane (and starts a run): 17 bytes of plane.
    while (in_nbytes - in >= 18 && out_nbytes - out >= 17) {
      const unsigned equal = kEqualPairs(from + in);
      std::memcpy(to + out, from + in, 16);
      if (equal == 0) {  // sixteen literals
        in += 16;
        out += 16;
        continue;
      }
      // The literals up to the first that equals its successor, which is a run marker.
      const auto literals = static_cast<std::size_t>(std::countr_zero(equal)) + 1;
      const std::uint8_t v = from[in + literals - 1];
      const std::size_t n = from[in + literals + 1];  // run count: n more bytes v
      in += literals + 2;
      out += literals;
      fill_run(to, out, out_nbytes, v, n);
    }
    if (out == out_nbytes) break;
    if (in_nbytes - in >= 18) {
      // Fewer than 17 bytes of plane left: the same comparison, the literals copied only as
      // far as the plane reaches.
      const unsigned equal = kEqualPairs(from + in);
      const std::size_t room = out_nbytes - out;
      const std::size_t literals =
          equal == 0 ? 16 : static_cast<std::size_t>(std::countr_zero(equal)) + 1;
      if (literals >= room) {  // they fill the plane; the byte after them is not looked at
        std::memcpy(to + out, from + in, room);
        in += room;
        out += room;
        break;
      }
      std::memcpy(to + out, from + in, literals);
      const std::uint8_t v = from[in + literals - 1];
      const std::size_t n = from[in + literals + 1];  // run count: n more bytes v
      in += literals + 2;
      out += literals;
      fill_run(to, out, out_nbytes, v, n);
      continue;
    }
    // Near the end of the input: one literal at a time.
    if (in >= in_nbytes) break;
    const std::uint8_t v = from[in++];  // literal
    to[out++] = v;
    // A literal that fills the plane ends it; the next byte belongs to what follows.
    if (out == out_nbytes || in >= in_nbytes || from[in] != v) continue;
    ++in;  // run marker
    if (in >= in_nbytes) break;
    const std::size_t n = from[in++];  // run count: n more bytes v
    fill_run(to, out, out_nbytes, v, n);
  }
  position = in;
  return out == out_nbytes;
}

// ---------------------------------------------------------------------------------------
// Portable kernels: no bulk, every pixel by the rules.

template <std::size_t kBpp, bool kInvert>
struct PortableBulk {
  using P = Pixel<kBpp, kInvert>;
  static std::size_t left_from(std::uint8_t*, const std::uint8_t*, std::size_t) { return 1; }
  static void on_row(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* p,
                     std::size_t count) {
    for (std::size_t j = 0; j < count; ++j) P::on(out + j * kBpp, in + j * kBpp, p + j * kBpp);
  }
  static std::size_t planes_from(std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                                 const std::uint8_t*, const std::uint8_t*, std::size_t) {
    return 0;
  }
};

template <std::size_t kBpp, bool kInvert>
constexpr RowKernels kPortable = {
    &Rows<kBpp, kInvert, PortableBulk<kBpp, kInvert>>::left,
    &Rows<kBpp, kInvert, PortableBulk<kBpp, kInvert>>::up,
    &Rows<kBpp, kInvert, PortableBulk<kBpp, kInvert>>::up_left,
    &Rows<kBpp, kInvert, PortableBulk<kBpp, kInvert>>::up_right,
    &Rows<kBpp, kInvert, PortableBulk<kBpp, kInvert>>::alone,
    &Rows<kBpp, kInvert, PortableBulk<kBpp, kInvert>>::planes,
    &unrle<equal_pairs_portable>,
};

// ---------------------------------------------------------------------------------------
// Vector kernels: 16-byte vectors (SSE2) for the bulk of each row.

#if defined(__SSE2__)

using Vec = __m128i;

inline Vec load16(const std::uint8_t* p) {
  Vec v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store16(std::uint8_t* p, Vec v) {
  std::memcpy(p, &v, sizeof v);
}

unsigned equal_pairs_vector(const std::uint8_t* p) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load16(p), load16(p + 1))));
}

// Four stored 4-byte pixels (alpha, blue, green, red) as bytes to add onto their
// neighbours in canvas order (blue, green, red, alpha). With the inverted-alpha rule the
// alpha byte is negated (canvas alpha = neighbour - stored): every predictor is then a
// plain bytewise sum.
template <bool kInvert>
inline Vec canvas_order4(Vec stored) {
  const Vec colours = _mm_srli_epi32(stored, 8);  // blue, green, red, 0
  const Vec alpha = kInvert ? _mm_sub_epi32(_mm_setzero_si128(), stored) : stored;
  return _mm_or_si128(colours, _mm_slli_epi32(alpha, 24));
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

template <std::size_t kBpp, bool kInvert>
struct VectorBulk {
  using P = Pixel<kBpp, kInvert>;
  static constexpr std::size_t kBlockPixels = 16;

  // Four pixels at a time: a prefix sum within the four, added onto the pixel before them.
  // That pixel is carried as a vector of its repeats, so one group waits on the last by a
  // single add.
  static std::size_t left_from(std::uint8_t* out, const std::uint8_t* in, std::size_t width) {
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

  static void on_row(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* p,
                     std::size_t count) {
    std::size_t j = 0;
    if constexpr (kBpp == 4) {
      // 4-byte pixels need their bytes turned (see canvas_order4), which the compiler
      // does not find by itself.
      for (; j + 4 <= count; j += 4) {
        const Vec stored = canvas_order4<kInvert>(load16(in + j * 4));
        store16(out + j * 4, _mm_add_epi8(stored, load16(p + j * 4)));
      }
    } else {
      // 3-byte pixels are a plain sum: blocks of a fixed size through local copies, which
      // with no aliasing to fear and a known trip count the compiler vectorises even at -O2.
      constexpr std::size_t kBlockBytes = kBlockPixels * kBpp;
      for (; j + kBlockPixels <= count; j += kBlockPixels) {
        std::uint8_t stored[kBlockBytes];
        std::uint8_t neighbours[kBlockBytes];
        std::uint8_t placed[kBlockBytes];
        std::memcpy(stored, in + j * kBpp, kBlockBytes);
        std::memcpy(neighbours, p + j * kBpp, kBlockBytes);
        for (std::size_t q = 0; q < kBlockBytes; q += kBpp)
          P::on(placed + q, stored + q, neighbours + q);
        std::memcpy(out + j * kBpp, placed, kBlockBytes);
      }
    }
    for (; j < count; ++j) P::on(out + j * kBpp, in + j * kBpp, p + j * kBpp);
  }

  // Sixteen pixels at a time: blue and green bytes paired, red and alpha (zero with 3
  // bytes a pixel) paired, the pairs paired into pixels. 3-byte pixels are packed four to
  // 12 bytes and stored with 16, so 4 bytes past the sixteen pixels must lie in the row.
  // Then blocks through a local copy, as in on_row().
  static std::size_t planes_from(std::uint8_t* out, const std::uint8_t* alpha,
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
    constexpr std::size_t kBlockBytes = kBlockPixels * kBpp;
    for (; j + kBlockPixels <= width; j += kBlockPixels) {
      std::uint8_t placed[kBlockBytes];
      for (std::size_t q = 0; q < kBlockPixels; ++q)
        P::interleave(placed + q * kBpp, alpha, blue, green, red, j + q);
      std::memcpy(out + j * kBpp, placed, kBlockBytes);
    }
    return j;
  }
};

template <std::size_t kBpp, bool kInvert>
constexpr RowKernels kVector = {
    &Rows<kBpp, kInvert, VectorBulk<kBpp, kInvert>>::left,
    &Rows<kBpp, kInvert, VectorBulk<kBpp, kInvert>>::up,
    &Rows<kBpp, kInvert, VectorBulk<kBpp, kInvert>>::up_left,
    &Rows<kBpp, kInvert, VectorBulk<kBpp, kInvert>>::up_right,
    &Rows<kBpp, kInvert, VectorBulk<kBpp, kInvert>>::alone,
    &Rows<kBpp, kInvert, VectorBulk<kBpp, kInvert>>::planes,
    &unrle<equal_pairs_vector>,
};

constexpr bool kVectorBuilt = true;

#else

template <std::size_t kBpp, bool kInvert>
constexpr RowKernels kVector = kPortable<kBpp, kInvert>;

constexpr bool kVectorBuilt = false;

#endif

// Indexed by set, then by pixel format (3 bytes; 4 bytes; 4 bytes, inverted alpha).
constexpr RowKernels kKernels[2][3] = {
    {kPortable<3, false>, kPortable<4, false>, kPortable<4, true>},
    {kVector<3, false>, kVector<4, false>, kVector<4, true>},
};

}  // namespace

bool vector_kernels_built() {
  return kVectorBuilt;
}

const RowKernels& row_kernels(KernelSet set, std::uint32_t bpp, bool invert_alpha) {
  const std::size_t format = bpp == 3 ? 0 : invert_alpha ? 2 : 1;
  return kKernels[set == KernelSet::kVector ? 1 : 0][format];
}

}  // namespace crx
