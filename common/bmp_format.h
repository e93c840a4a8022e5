// The layout of the BMP headers, shared by the writer and the reader.
#pragma once

#include <cstddef>
#include <cstdint>

namespace crx {

// The file header (14 bytes) and the info header (40 bytes), all fields little-endian:
//   offset  width  field
//    0      2      magic "BM"
//    2      4      file size: headers + palette bytes + pixel bytes
//    6      2      reserved, 0
//    8      2      reserved, 0
//   10      4      pixel data offset: absolute position of the first pixel row
//   14      4      info header size, 40
//   18      4      width in pixels (read as signed: its absolute value is the width)
//   22      4      height in rows (read as signed: negative means top-down rows)
//   26      2      planes, 1
//   28      2      bit count: bits per pixel
//   30      4      compression, 0 (none)
//   34..53         image size, resolutions, colours used, important colours
//   54      1024   palette with one byte per pixel: 256 entries of blue, green, red,
//                  reserved
// Then the pixel rows, bottom-up unless the height is negative, each padded to four bytes.
inline constexpr std::size_t kBmpFileSizeAt = 2;
inline constexpr std::size_t kBmpPixelOffsetAt = 10;
inline constexpr std::size_t kBmpInfoSizeAt = 14;
inline constexpr std::size_t kBmpWidthAt = 18;
inline constexpr std::size_t kBmpHeightAt = 22;
inline constexpr std::size_t kBmpPlanesAt = 26;
inline constexpr std::size_t kBmpBitCountAt = 28;
inline constexpr std::uint32_t kBmpInfoHeaderSize = 40;
inline constexpr std::size_t kBmpHeadersSize = 14 + kBmpInfoHeaderSize;  // 54, the palette's offset

inline constexpr std::size_t kBmpPaletteEntryCount = 256;
inline constexpr std::size_t kBmpPaletteEntrySize = 4;
inline constexpr std::size_t kBmpPaletteBytes = kBmpPaletteEntryCount * kBmpPaletteEntrySize;

// The largest pixel block whose file size still fits the header's 32-bit field.
inline constexpr std::uint64_t kMaxBmpPixelBytes = 0xFFFFFFFFull - kBmpHeadersSize;

}  // namespace crx
