// Reads uncompressed BMP files into bottom-up pixel buffers.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "common/error.h"
#include "common/pixel_buffer.h"

namespace crx {

// Flags of read_bmp; bits without a meaning are ignored.
inline constexpr std::uint32_t kRejectDepth8 = 1u << 0;
inline constexpr std::uint32_t kRejectDepth16 = 1u << 1;
inline constexpr std::uint32_t kRejectDepth24 = 1u << 2;
inline constexpr std::uint32_t kRejectDepth32 = 1u << 3;
inline constexpr std::uint32_t kExpandPalette = 1u << 4;  // 8-bit pictures to packed 3 bpp

// What the headers of a BMP file say, before any pixel is read.
struct BmpGeometry {
  std::uint32_t width = 0;   // |width field|
  std::uint32_t height = 0;  // |height field|
  std::uint32_t bit_count = 0;
  std::uint32_t bpp = 0;     // bit_count / 8, rounded down
  std::uint64_t stride = 0;  // width * bpp raised to a multiple of four
  std::uint64_t size = 0;    // height * stride, UINT64_MAX when that overflows
  std::uint32_t pixel_offset = 0;
  bool top_down = false;  // negative height field
};

// What the headers at the start of `file` (a BMP file's bytes, or its first bytes) say.
// Bytes the file does not have read as zero.
[[nodiscard]] BmpGeometry parse_bmp_geometry(std::span<const std::uint8_t> file);

// Reads only the headers of `path`. Bytes the file does not have read as zero.
[[nodiscard]] Result<BmpGeometry> read_bmp_geometry(std::string_view path);

// Reads `path` whole: rows bottom-up whatever the file's order. Bytes the file does not
// have read as zero. A depth the flags refuse is kUnsupportedDepth.
[[nodiscard]] Result<PixelBuffer> read_bmp(std::string_view path, std::uint32_t flags);

// The same for the bytes of a whole BMP file held in memory; `name` stands for its path in
// the errors.
[[nodiscard]] Result<PixelBuffer> parse_bmp(std::string_view name,
                                            std::span<const std::uint8_t> file,
                                            std::uint32_t flags);

}  // namespace crx
