// Fuzz target: the BMP reader on any file, with every combination of its flags, through
// parse_bmp: the reading that read_bmp does from a file, done on the bytes in memory.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/bmp_format.h"
#include "common/bmp_reader.h"
#include "common/pixel_buffer.h"
#include "fuzz/harness.h"

namespace {

using crx::fuzz::require;

constexpr std::uint32_t kFlagBits = 0x1F;
constexpr std::size_t kPaletteAt = crx::kBmpHeadersSize;  // the palette follows the headers
constexpr std::size_t kPaletteEntries = 256;

bool depth_refused(std::uint32_t bit_count, std::uint32_t flags) {
  return (bit_count == 8 && (flags & crx::kRejectDepth8) != 0) ||
         (bit_count == 16 && (flags & crx::kRejectDepth16) != 0) ||
         (bit_count == 24 && (flags & crx::kRejectDepth24) != 0) ||
         (bit_count == 32 && (flags & crx::kRejectDepth32) != 0);
}

// The bytes of a picture read_bmp gives for these headers: the rows, and with kExpandPalette
// the expanded rows as well. UINT64_MAX when that overflows.
std::uint64_t picture_bytes(const crx::BmpGeometry& geometry, bool expanded) {
  if (!expanded) return geometry.size;
  // width and height are at most 2^31, so 3 * width * height fits.
  const std::uint64_t expanded_size = std::uint64_t{geometry.width} * 3 * geometry.height;
  return geometry.size > UINT64_MAX - expanded_size ? UINT64_MAX : geometry.size + expanded_size;
}

// `into` filled with the file's bytes from `at` on, and zeros where the file ends.
CRX_FUZZ_UNINSTRUMENTED void copy_file_bytes(std::span<std::uint8_t> into,
                                             std::span<const std::uint8_t> file, std::uint64_t at) {
  const std::size_t held =
      at < file.size()
          ? static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), file.size() - at))
          : 0;
  if (held > 0) std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), held, into.begin());
  std::fill(into.begin() + static_cast<std::ptrdiff_t>(held), into.end(), std::uint8_t{0});
}

// The pixels read_bmp must give, built in `block` from the file alone: the rows as the file
// holds them, turned bottom-up, and with kExpandPalette each index replaced by its palette
// entry's blue, green and red.
CRX_FUZZ_UNINSTRUMENTED std::span<const std::uint8_t> expected_pixels(
    crx::fuzz::ReusedBlock& block, const crx::BmpGeometry& geometry,
    std::span<const std::uint8_t> file, bool expanded) {
  const std::uint64_t out_stride =
      expanded ? std::uint64_t{geometry.width} * 3 : std::uint64_t{geometry.stride};
  const std::span<std::uint8_t> pixels =
      block.take(static_cast<std::size_t>(out_stride * geometry.height));
  if (pixels.empty()) return pixels;  // no rows, or rows of no pixels, however many
  std::array<std::uint8_t, kPaletteEntries * 4> palette{};
  if (expanded) copy_file_bytes(palette, file, kPaletteAt);
  std::vector<std::uint8_t> indices(expanded ? geometry.width : 0);
  for (std::uint64_t row = 0; row < geometry.height; ++row) {
    const std::uint64_t file_row = geometry.top_down ? geometry.height - 1 - row : row;
    const std::uint64_t file_at = geometry.pixel_offset + file_row * geometry.stride;
    const std::span<std::uint8_t> out = pixels.subspan(row * out_stride, out_stride);
    if (!expanded) {
      copy_file_bytes(out, file, file_at);
      continue;
    }
    copy_file_bytes(indices, file, file_at);
    for (std::size_t x = 0; x < indices.size(); ++x)
      std::copy_n(palette.begin() + std::ptrdiff_t{indices[x]} * 4, 3, out.begin() + 3 * x);
  }
  return pixels;
}

}  // namespace

// Input: the BMP file, then one byte whose low five bits are read_bmp's flags.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return -1;
  const std::span<const std::uint8_t> file(data, size - 1);
  const std::uint32_t flags = data[size - 1] & kFlagBits;

  static crx::fuzz::ReusedBlock expected_block(crx::fuzz::kMaxLimitBytes);
  const crx::BmpGeometry geometry = crx::parse_bmp_geometry(file);
  const bool expanded = geometry.bpp == 1 && (flags & crx::kExpandPalette) != 0;
  // A refused depth allocates nothing, whatever the headers declare.
  if (!depth_refused(geometry.bit_count, flags) &&
      picture_bytes(geometry, expanded) > crx::fuzz::bytes_allowed(size))
    return -1;

  constexpr std::string_view kName = "in.bmp";
  crx::Result<crx::PixelBuffer> read = crx::parse_bmp(kName, file, flags);
  if (!read) {
    // A refused depth is the only error bytes in memory can give.
    require(read.error().kind == crx::ErrorKind::kUnsupportedDepth);
    require(read.error().bit_count == geometry.bit_count && read.error().path == kName);
    require(depth_refused(geometry.bit_count, flags));
    return 0;
  }
  require(!depth_refused(geometry.bit_count, flags));
  const crx::PixelBuffer& picture = *read;

  require(picture.width == geometry.width && picture.height == geometry.height);
  require(picture.bpp == (expanded ? 3 : geometry.bpp));
  require(picture.stride == (expanded ? std::uint64_t{geometry.width} * 3 : geometry.stride));
  require(picture.pixels.size == picture.stride * picture.height);
  require(crx::fuzz::same_bytes(picture.pixels.span(),
                                expected_pixels(expected_block, geometry, file, expanded)));
  return 0;
}
