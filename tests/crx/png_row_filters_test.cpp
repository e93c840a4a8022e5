// The PNG row filters against plain byte-by-byte ones of the test's own, over every width
// from 1 to 70 pixels of both depths, the top row among them: the row loops run on vector
// registers, and their ends (the bytes after the last whole vector) are where they go wrong.
#include "crx/png_row_filters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace crx {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint8_t predicted(PngFilter filter, int a, int b, int c) {
  switch (filter) {
    case kFilterNone:
      return 0;
    case kFilterSub:
      return static_cast<std::uint8_t>(a);
    case kFilterUp:
      return static_cast<std::uint8_t>(b);
    case kFilterPaeth: {
      const int p = a + b - c;
      const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
      return static_cast<std::uint8_t>(pb <= pc ? b : c);
    }
  }
  return 0;
}

// Row `row` filtered byte by byte; `above` empty for the top row.
Bytes filtered_plainly(PngFilter filter, const Bytes& row, const Bytes& above, std::size_t bpp) {
  Bytes out(row.size());
  for (std::size_t i = 0; i < row.size(); ++i) {
    const int a = i >= bpp ? row[i - bpp] : 0;
    const int b = above.empty() ? 0 : above[i];
    const int c = i >= bpp && !above.empty() ? above[i - bpp] : 0;
    out[i] = static_cast<std::uint8_t>(row[i] - predicted(filter, a, b, c));
  }
  return out;
}

// Bytes that draw every branch of Paeth's predictor: runs, steps and noise.
Bytes row_bytes(std::size_t size, unsigned seed) {
  Bytes out(size);
  unsigned state = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    const unsigned noise = state >> 24;
    out[i] = static_cast<std::uint8_t>(i % 7 < 3 ? noise : (i / 5) * 37 + (noise & 3));
  }
  return out;
}

// `bytes` after `bpp` zero bytes, in a block of just that size, as the writer lays rows out.
Bytes after_zeros(const Bytes& bytes, std::size_t bpp) {
  Bytes out(bpp, 0);
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

TEST(PngRowFilters, EveryFilterMatchesThePlainOneAtEveryWidth) {
  for (const std::uint32_t bpp : {3u, 4u}) {
    for (std::size_t width = 1; width <= 70; ++width) {
      for (const bool top_row : {true, false}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(bpp) +
                     (top_row ? ", top row" : ""));
        const std::size_t size = width * bpp;
        const Bytes row = row_bytes(size, static_cast<unsigned>(width));
        const Bytes above = top_row ? Bytes{} : row_bytes(size, static_cast<unsigned>(width) + 99);
        const Bytes laid_row = after_zeros(row, bpp);
        const Bytes laid_above = after_zeros(top_row ? Bytes(size, 0) : above, bpp);
        for (const PngFilter filter : {kFilterNone, kFilterSub, kFilterUp, kFilterPaeth}) {
          SCOPED_TRACE(static_cast<int>(filter));
          Bytes out(size + 1, 0xEE);  // one byte more, which no filter may touch
          filter_row(filter, laid_row.data() + bpp, laid_above.data() + bpp, size, bpp, out.data());
          EXPECT_EQ(out.back(), 0xEE);
          out.pop_back();
          EXPECT_EQ(out, filtered_plainly(filter, row, above, bpp));
        }
        // The chosen filter's byte, then the row under it.
        Bytes scratch(3 * size);
        ByteCounts counts{};
        Bytes chosen(size + 1);
        const PngFilter filter = choose_filter(laid_row.data() + bpp, laid_above.data() + bpp, size,
                                               bpp, scratch.data(), counts, chosen.data());
        EXPECT_EQ(chosen[0], filter);
        EXPECT_EQ(Bytes(chosen.begin() + 1, chosen.end()),
                  filtered_plainly(filter, row, above, bpp));
      }
    }
  }
}

TEST(PngRowFilters, FileOrderSwapsRedAndBlueAtEveryWidth) {
  for (const std::uint32_t bpp : {3u, 4u}) {
    for (std::size_t width = 1; width <= 70; ++width) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(bpp));
      const Bytes source = row_bytes(width * bpp, static_cast<unsigned>(width) + 7);
      Bytes expected = source;
      for (std::size_t at = 0; at < expected.size(); at += bpp)
        std::swap(expected[at], expected[at + 2]);
      Bytes row(width * bpp + 1, 0xEE);
      to_file_order(source.data(), row.data(), width, bpp);
      EXPECT_EQ(row.back(), 0xEE);
      row.pop_back();
      EXPECT_EQ(row, expected);
    }
  }
}

}  // namespace
}  // namespace crx
