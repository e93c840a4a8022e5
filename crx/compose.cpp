// Adds a decoded difference canvas onto the base picture it was made against.
#include "crx/compose.h"

#include <algorithm>
#include <cstring>

#include <string>
#include <vector>

#include "common/bmp_reader.h"
#include "crx/row_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace crx {

void add_difference_pixels4(KernelSet set, const std::uint8_t* base, const std::uint8_t* difference,
                            std::uint8_t* sum, std::size_t count) {
  std::size_t i = 0;
#if defined(__SSE2__)
  if (set == KernelSet::kVector) {
    // Four pixels at a time (the compiler leaves this loop scalar): the alpha bytes of the
    // difference are negated, and then every byte is a sum.
    const __m128i alpha_bytes = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 4 <= count; i += 4) {
      __m128i added;
      __m128i step;
      std::memcpy(&added, base + i * 4, sizeof added);
      std::memcpy(&step, difference + i * 4, sizeof step);
      const __m128i negated = _mm_sub_epi8(_mm_setzero_si128(), step);
      step = _mm_or_si128(_mm_andnot_si128(alpha_bytes, step), _mm_and_si128(alpha_bytes, negated));
      const __m128i total = _mm_add_epi8(added, step);
      std::memcpy(sum + i * 4, &total, sizeof total);
    }
  }
#else
  (void)set;
#endif
  for (; i < count; ++i) {
    const std::size_t at = i * 4;
    sum[at] = static_cast<std::uint8_t>(base[at] + difference[at]);
    sum[at + 1] = static_cast<std::uint8_t>(base[at + 1] + difference[at + 1]);
    sum[at + 2] = static_cast<std::uint8_t>(base[at + 2] + difference[at + 2]);
    sum[at + 3] = static_cast<std::uint8_t>(base[at + 3] - difference[at + 3]);
  }
}

void add_difference(std::span<const std::uint8_t> base, std::span<const std::uint8_t> delta,
                    std::span<std::uint8_t> sum, std::uint32_t bpp) {
  const std::size_t n = std::min({base.size(), delta.size(), sum.size()});
  if (bpp == 4) {
    // Rows of 4-byte pixels have no fill bytes, so the buffer is whole pixels.
    add_difference_pixels4(kFastestKernels, base.data(), delta.data(), sum.data(), n / 4);
  } else {
    // Three colour bytes a pixel: every byte, row-end fill included, is a sum.
    for (std::size_t i = 0; i < n; ++i) sum[i] = static_cast<std::uint8_t>(base[i] + delta[i]);
  }
}

namespace {

// The bytes of the file's picture row `row` (0 the bottom row) that the file holds: the
// whole stride, a first part of it, or nothing.
std::span<const std::uint8_t> stored_row(std::span<const std::uint8_t> file,
                                         const BmpGeometry& geometry, std::uint64_t row) {
  const std::uint64_t file_row = geometry.top_down ? geometry.height - 1 - row : row;
  const std::uint64_t at = geometry.pixel_offset + file_row * geometry.stride;
  if (at >= file.size()) return {};
  return file.subspan(
      static_cast<std::size_t>(at),
      static_cast<std::size_t>(std::min<std::uint64_t>(geometry.stride, file.size() - at)));
}

}  // namespace

void compose_over_base_file(std::string_view name, std::string_view base_path,
                            std::span<const std::uint8_t> file, PixelBuffer& canvas,
                            Diagnostics& diagnostics) {
  BmpGeometry geometry = parse_bmp_geometry(file);
  const std::span<const std::uint8_t> rows =
      geometry.pixel_offset <= file.size() ? file.subspan(geometry.pixel_offset) : file.last(0);
  geometry.pixel_offset = 0;
  compose_over_base_rows(name, base_path, geometry, rows, canvas, diagnostics);
}

void compose_over_base_rows(std::string_view name, std::string_view base_path,
                            const BmpGeometry& geometry, std::span<const std::uint8_t> file,
                            PixelBuffer& canvas, Diagnostics& diagnostics) {
  const bool matches = geometry.width == canvas.width && geometry.height == canvas.height &&
                       geometry.bpp == canvas.bpp && (geometry.bpp == 3 || geometry.bpp == 4) &&
                       geometry.size == canvas.pixels.size;
  if (!matches) {
    warn(diagnostics,
         "%.*s: base picture %.*s does not match (%ux%u, %u-bit; the difference is %ux%u, "
         "%u-bit), written without it",
         static_cast<int>(name.size()), name.data(), static_cast<int>(base_path.size()),
         base_path.data(), geometry.width, geometry.height, geometry.bit_count, canvas.width,
         canvas.height, canvas.bpp * 8);
    return;
  }
  // Same geometry, so the canvas holds height rows of the base's stride. The sum is made in
  // the canvas, row by row, from the rows where the file has them; a row the file does not
  // hold whole is added from a copy filled out with zeros.
  const std::span<std::uint8_t> pixels = canvas.pixels.span();
  const std::span<const std::uint8_t> stored = file;
  const auto stride = static_cast<std::size_t>(geometry.stride);
  if (!geometry.top_down && geometry.pixel_offset <= stored.size() &&
      stored.size() - geometry.pixel_offset >= pixels.size()) {
    add_difference(stored.subspan(geometry.pixel_offset, pixels.size()), pixels, pixels,
                   geometry.bpp);
    return;
  }
  std::vector<std::uint8_t> padded(stride);
  for (std::uint64_t row = 0; row < geometry.height; ++row) {
    const std::span<std::uint8_t> sum =
        pixels.subspan(static_cast<std::size_t>(row) * stride, stride);
    std::span<const std::uint8_t> base = stored_row(stored, geometry, row);
    if (base.size() < stride) {
      std::fill(std::copy(base.begin(), base.end(), padded.begin()), padded.end(), 0);
      base = padded;
    }
    add_difference(base, sum, sum, geometry.bpp);
  }
}

}  // namespace crx
