// Adds a decoded difference canvas onto the base picture it was made against.
#include "crx/compose.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/bmp_reader.h"
#include "common/messages.h"

namespace crx {

void add_difference(std::span<std::uint8_t> base, std::span<const std::uint8_t> delta,
                    std::uint32_t bpp) {
  const std::size_t n = std::min(base.size(), delta.size());
  if (bpp == 4) {
    // Rows of 4-byte pixels have no fill bytes, so the buffer is whole pixels.
    std::size_t i = 0;
#if defined(__SSE2__)
    // Four pixels at a time (the compiler leaves this loop scalar): the alpha bytes of the
    // difference are negated, and then every byte is a sum.
    const __m128i alpha_bytes = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 16 <= n; i += 16) {
      __m128i sum;
      __m128i difference;
      std::memcpy(&sum, base.data() + i, sizeof sum);
      std::memcpy(&difference, delta.data() + i, sizeof difference);
      const __m128i negated = _mm_sub_epi8(_mm_setzero_si128(), difference);
      difference = _mm_or_si128(_mm_andnot_si128(alpha_bytes, difference),
                                _mm_and_si128(alpha_bytes, negated));
      sum = _mm_add_epi8(sum, difference);
      std::memcpy(base.data() + i, &sum, sizeof sum);
    }
#endif
    for (; i + 4 <= n; i += 4) {
      base[i] = static_cast<std::uint8_t>(base[i] + delta[i]);
      base[i + 1] = static_cast<std::uint8_t>(base[i + 1] + delta[i + 1]);
      base[i + 2] = static_cast<std::uint8_t>(base[i + 2] + delta[i + 2]);
      base[i + 3] = static_cast<std::uint8_t>(base[i + 3] - delta[i + 3]);
    }
  } else {
    // Three colour bytes a pixel: every byte, row-end fill included, is a sum.
    for (std::size_t i = 0; i < n; ++i) base[i] = static_cast<std::uint8_t>(base[i] + delta[i]);
  }
}

void compose_over_base(const std::string& name, const std::string& base_path,
                       PixelBuffer& canvas) {
  const BmpGeometry geometry = read_bmp_geometry(base_path);
  const bool matches = geometry.width == canvas.width && geometry.height == canvas.height &&
                       geometry.bpp == canvas.bpp && (geometry.bpp == 3 || geometry.bpp == 4);
  if (!matches) {
    report("%s: base picture %s does not match (%ux%u, %u-bit; the difference is %ux%u, %u-bit), "
           "written without it\n",
           name.c_str(), base_path.c_str(), geometry.width, geometry.height, geometry.bit_count,
           canvas.width, canvas.height, canvas.bpp * 8);
    return;
  }
  PixelBuffer base = read_bmp(base_path, 0);
  // The file is read twice; should it have changed in between, keep the canvas.
  if (base.width != canvas.width || base.height != canvas.height || base.bpp != canvas.bpp ||
      base.pixels.size != canvas.pixels.size) {
    report("%s: base picture %s changed while it was read, written without it\n", name.c_str(),
           base_path.c_str());
    return;
  }
  add_difference(base.pixels.span(), canvas.pixels.span(), base.bpp);
  canvas = std::move(base);
}

}  // namespace crx
