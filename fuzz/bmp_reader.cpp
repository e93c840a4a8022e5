// Fuzz target: read_bmp on any file, with every combination of its flags.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>

#include "common/bmp_reader.h"
#include "common/file_io.h"
#include "common/pixel_buffer.h"
#include "fuzz/harness.h"
#include "testing/temp_dir.h"

namespace {

using crx::fuzz::require;

// The harness's own limit on the pixel buffer a file may ask for.
constexpr std::uint64_t kMaxPixelBytes = std::uint64_t{1} << 20;

constexpr std::uint32_t kFlagBits = 0x1F;
constexpr std::size_t kPaletteAt = 54;

bool depth_refused(std::uint32_t bit_count, std::uint32_t flags) {
  return (bit_count == 8 && (flags & crx::kRejectDepth8) != 0) ||
         (bit_count == 16 && (flags & crx::kRejectDepth16) != 0) ||
         (bit_count == 24 && (flags & crx::kRejectDepth24) != 0) ||
         (bit_count == 32 && (flags & crx::kRejectDepth32) != 0);
}

// Byte `at` of the file, zero past its end.
std::uint8_t file_byte(std::span<const std::uint8_t> file, std::uint64_t at) {
  return at < file.size() ? file[at] : 0;
}

// `row` holds the file's bytes from `at` on, and zeros where the file ends.
bool row_matches_file(std::span<const std::uint8_t> row, std::span<const std::uint8_t> file,
                      std::uint64_t at) {
  const std::size_t held =
      at < file.size()
          ? static_cast<std::size_t>(std::min<std::uint64_t>(row.size(), file.size() - at))
          : 0;
  return (held == 0 || std::memcmp(row.data(), file.data() + at, held) == 0) &&
         crx::fuzz::all_bytes_are(row.subspan(held), 0);
}

// The rows as the file holds them, turned bottom-up, and with kExpandPalette each index
// replaced by its palette entry's blue, green and red.
bool pixels_match_file(const crx::PixelBuffer& picture, const crx::BmpGeometry& geometry,
                       std::span<const std::uint8_t> file, bool expanded) {
  const std::span<const std::uint8_t> pixels = picture.pixels.span();
  if (picture.stride == 0) return pixels.empty();  // zero-width rows, however many
  for (std::uint64_t row = 0; row < geometry.height; ++row) {
    const std::uint64_t file_row = geometry.top_down ? geometry.height - 1 - row : row;
    const std::uint64_t file_at = geometry.pixel_offset + file_row * geometry.stride;
    const std::span<const std::uint8_t> out = pixels.subspan(row * picture.stride, picture.stride);
    if (!expanded) {
      if (!row_matches_file(out, file, file_at)) return false;
      continue;
    }
    for (std::uint64_t x = 0; x < geometry.width; ++x) {
      const std::uint64_t entry = kPaletteAt + 4 * std::uint64_t{file_byte(file, file_at + x)};
      for (std::uint64_t c = 0; c < 3; ++c)
        if (out[x * 3 + c] != file_byte(file, entry + c)) return false;
    }
  }
  return true;
}

}  // namespace

// Input: the BMP file, then one byte whose low five bits are read_bmp's flags.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return -1;
  const std::span<const std::uint8_t> file(data, size - 1);
  const std::uint32_t flags = data[size - 1] & kFlagBits;

  static const crx::test::TempDir dir;
  static const std::string path = dir.file("in.bmp");
  crx::fuzz::fail_by_throwing();
  crx::write_file(path, file);
  const crx::BmpGeometry geometry = crx::read_bmp_geometry(path);
  if (geometry.size > kMaxPixelBytes) return -1;

  crx::PixelBuffer picture;
  try {
    picture = crx::read_bmp(path, flags);
  } catch (const crx::fuzz::FatalError&) {
    require(depth_refused(geometry.bit_count, flags));
    return 0;
  }
  require(!depth_refused(geometry.bit_count, flags));

  const bool expanded = geometry.bpp == 1 && (flags & crx::kExpandPalette) != 0;
  require(picture.width == geometry.width && picture.height == geometry.height);
  require(picture.bpp == (expanded ? 3 : geometry.bpp));
  require(picture.stride == (expanded ? std::uint64_t{geometry.width} * 3 : geometry.stride));
  require(picture.pixels.size == picture.stride * picture.height);
  require(pixels_match_file(picture, geometry, file, expanded));
  return 0;
}
