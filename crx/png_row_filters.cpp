// The PNG row filters (none, sub, up, Paeth) and the choice among them, on rows in file order.
#include "crx/png_row_filters.h"

#include <bit>
#include <cmath>
#include <cstring>

// The row loops are built twice where the compiler can: for AVX2 and for the plain
// instruction set, the processor's own taken when the program starts (by the C library, so
// only under glibc). The same loops and bytes; on AVX2 each step takes twice the bytes, and
// the 3-byte pixels' swap runs on vector registers at all.
#if defined(__x86_64__) && defined(__GLIBC__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define CRX_ROW_LOOP __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef CRX_ROW_LOOP
#define CRX_ROW_LOOP
#endif

namespace crx {

namespace {

template <std::uint32_t Bpp>
[[gnu::always_inline]] inline void file_order_pixels(const std::uint8_t* source, std::uint8_t* row,
                                                     std::size_t width) {
  if constexpr (Bpp == 4 && std::endian::native == std::endian::little) {
    // Bytes 0 and 2 of each pixel swapped as one word.
    for (std::size_t x = 0; x < width; ++x) {
      std::uint32_t pixel = 0;
      std::memcpy(&pixel, source + 4 * x, 4);
      pixel = (pixel & 0xFF00FF00u) | ((pixel >> 16) & 0xFFu) | ((pixel & 0xFFu) << 16);
      std::memcpy(row + 4 * x, &pixel, 4);
    }
  } else {
    for (std::size_t x = 0; x < width; ++x) {
      row[Bpp * x] = source[Bpp * x + 2];
      row[Bpp * x + 1] = source[Bpp * x + 1];
      row[Bpp * x + 2] = source[Bpp * x];
      if constexpr (Bpp == 4) row[Bpp * x + 3] = source[Bpp * x + 3];
    }
  }
}

template <std::uint32_t Bpp>
[[gnu::always_inline]] inline void sub_bytes(const std::uint8_t* row, std::size_t size,
                                             std::uint8_t* out) {
  // The pixel to the left of each byte, one pixel back: the zero bytes before the row for the
  // first pixel.
  const std::uint8_t* left = row - Bpp;
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(row[i] - left[i]);
}

[[gnu::always_inline]] inline std::int16_t magnitude(std::int16_t value) {
  return value < 0 ? static_cast<std::int16_t>(-value) : value;
}

// Paeth's predictor without branches, in 16-bit lanes (every term fits: at most 2 x 255),
// so that a vector register holds as many bytes' terms as it can.
template <std::uint32_t Bpp>
[[gnu::always_inline]] inline void paeth_bytes(const std::uint8_t* row, const std::uint8_t* above,
                                               std::size_t size, std::uint8_t* out) {
  const std::uint8_t* left = row - Bpp;  // one pixel back, as in sub_bytes
  const std::uint8_t* above_left = above - Bpp;
  for (std::size_t i = 0; i < size; ++i) {
    const std::int16_t a = left[i];
    const std::int16_t b = above[i];
    const std::int16_t c = above_left[i];
    const std::int16_t pa = magnitude(static_cast<std::int16_t>(b - c));
    const std::int16_t pb = magnitude(static_cast<std::int16_t>(a - c));
    const std::int16_t pc = magnitude(static_cast<std::int16_t>(a + b - 2 * c));
    const std::int16_t b_or_c = pb <= pc ? b : c;
    const std::int16_t predicted = pa <= pb && pa <= pc ? a : b_or_c;
    out[i] = static_cast<std::uint8_t>(row[i] - predicted);
  }
}

CRX_ROW_LOOP void file_order_3(const std::uint8_t* source, std::uint8_t* row, std::size_t width) {
  file_order_pixels<3>(source, row, width);
}
CRX_ROW_LOOP void file_order_4(const std::uint8_t* source, std::uint8_t* row, std::size_t width) {
  file_order_pixels<4>(source, row, width);
}
CRX_ROW_LOOP void sub_3(const std::uint8_t* row, std::size_t size, std::uint8_t* out) {
  sub_bytes<3>(row, size, out);
}
CRX_ROW_LOOP void sub_4(const std::uint8_t* row, std::size_t size, std::uint8_t* out) {
  sub_bytes<4>(row, size, out);
}
CRX_ROW_LOOP void up(const std::uint8_t* row, const std::uint8_t* above, std::size_t size,
                     std::uint8_t* out) {
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
}
CRX_ROW_LOOP void paeth_3(const std::uint8_t* row, const std::uint8_t* above, std::size_t size,
                          std::uint8_t* out) {
  paeth_bytes<3>(row, above, size, out);
}
CRX_ROW_LOOP void paeth_4(const std::uint8_t* row, const std::uint8_t* above, std::size_t size,
                          std::uint8_t* out) {
  paeth_bytes<4>(row, above, size, out);
}

// count * log2(count) for the counts below kSmallCounts, made once; larger counts, which only
// rows of few distinct bytes have, are computed as they come.
constexpr std::uint32_t kSmallCounts = 4096;

float count_bits(std::uint32_t count) {
  static const std::array<float, kSmallCounts> table = [] {
    std::array<float, kSmallCounts> bits{};
    for (std::uint32_t c = 1; c < kSmallCounts; ++c)
      bits[c] = static_cast<float>(c * std::log2(static_cast<double>(c)));
    return bits;
  }();
  if (count < kSmallCounts) return table[count];
  return static_cast<float>(count * std::log2(static_cast<double>(count)));
}

constexpr std::size_t kCandidates = 4;

// Counts the byte values of each candidate row channel by channel, the candidates
// interleaved so that the increments of one do not wait for another's.
template <std::uint32_t Bpp>
void count_bytes(const std::array<const std::uint8_t*, kCandidates>& rows, std::size_t size,
                 ByteCounts& counts) {
  for (auto& candidate : counts)
    for (std::size_t channel = 0; channel < Bpp; ++channel) candidate[channel].fill(0);
  for (std::size_t at = 0; at < size; at += Bpp)
    for (std::size_t channel = 0; channel < Bpp; ++channel)
      for (std::size_t k = 0; k < kCandidates; ++k) ++counts[k][channel][rows[k][at + channel]];
}

// Per candidate the sum of count x log2(count) over its channels' byte values, each
// candidate's in the same order (channel by channel, values rising), the candidates
// interleaved so that one's additions do not wait for another's.
std::array<float, kCandidates> candidate_bits(const ByteCounts& counts, std::uint32_t bpp) {
  std::array<float, kCandidates> bits{};
  for (std::size_t channel = 0; channel < bpp; ++channel)
    for (std::size_t value = 0; value < 256; ++value)
      for (std::size_t k = 0; k < kCandidates; ++k)
        bits[k] += count_bits(counts[k][channel][value]);
  return bits;
}

}  // namespace

void to_file_order(const std::uint8_t* source, std::uint8_t* row, std::size_t width,
                   std::uint32_t bpp) {
  if (bpp == 4) return file_order_4(source, row, width);
  file_order_3(source, row, width);
}

void filter_row(PngFilter filter, const std::uint8_t* row, const std::uint8_t* above,
                std::size_t size, std::uint32_t bpp, std::uint8_t* out) {
  switch (filter) {
    case kFilterNone:
      std::memcpy(out, row, size);
      return;
    case kFilterSub:
      return bpp == 4 ? sub_4(row, size, out) : sub_3(row, size, out);
    case kFilterUp:
      return up(row, above, size, out);
    case kFilterPaeth:
      return bpp == 4 ? paeth_4(row, above, size, out) : paeth_3(row, above, size, out);
  }
}

// The candidate whose channels a Huffman code of each channel's own byte frequencies would
// store in the fewest bits (the first of equal ones). For a channel of n bytes those bits
// are n x log2(n) - the sum of count x log2(count) over its byte values; the first term is
// the same for every candidate. Over the sample pictures this choice deflates 4 % smaller
// than the least sum of magnitudes at levels 2 to 6 (and 2 % smaller than one frequency
// count for the whole row), so that a faster level meets the same size. The average filter
// is no candidate: its rows deflate worse than the others' (about a tenth more over the
// sample pictures).
PngFilter choose_filter(const std::uint8_t* row, const std::uint8_t* above, std::size_t size,
                        std::uint32_t bpp, std::uint8_t* scratch, ByteCounts& counts,
                        std::uint8_t* out) {
  constexpr std::array<PngFilter, kCandidates> kFilters{kFilterNone, kFilterSub, kFilterUp,
                                                        kFilterPaeth};
  const std::array<const std::uint8_t*, kCandidates> rows{row, scratch, scratch + size,
                                                          scratch + 2 * size};
  for (std::size_t k = 1; k < kCandidates; ++k)
    filter_row(kFilters[k], row, above, size, bpp, scratch + (k - 1) * size);
  if (bpp == 4)
    count_bytes<4>(rows, size, counts);
  else
    count_bytes<3>(rows, size, counts);
  const std::array<float, kCandidates> bits = candidate_bits(counts, bpp);
  std::size_t best = 0;  // the larger the sum, the fewer bits stored
  for (std::size_t k = 1; k < kCandidates; ++k)
    if (bits[k] > bits[best]) best = k;
  out[0] = kFilters[best];
  std::memcpy(out + 1, rows[best], size);
  return kFilters[best];
}

void apply_filter(PngFilter filter, const std::uint8_t* row, const std::uint8_t* above,
                  std::size_t size, std::uint32_t bpp, std::uint8_t* out) {
  out[0] = filter;
  filter_row(filter, row, above, size, bpp, out + 1);
}

}  // namespace crx
