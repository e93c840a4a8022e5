// Reads uncompressed BMP files into bottom-up pixel buffers.
#include "common/bmp_reader.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/bmp_writer.h"
#include "common/buffer.h"
#include "common/byte_reader.h"
#include "common/file_io.h"
#include "common/messages.h"

namespace crx {

namespace {

// What the reader takes from the 14-byte file header and the 40-byte info header that
// follows it (little-endian); no other field is looked at, not even the magic:
//   offset  width      field
//   10      4          pixel data offset: absolute position of the first pixel row
//   18      4, signed  width: its absolute value is the width
//   22      4, signed  height: its absolute value is the height; negative = top-down rows
//   28      2          bit count: bits per pixel
//   54      1024       palette, read only with 1 byte per pixel: 256 entries of blue,
//                      green, red, reserved, whatever the info header says about colours
//   pixel data offset  height * stride bytes of pixel rows
constexpr std::size_t kPixelOffsetAt = 10;
constexpr std::size_t kWidthAt = 18;
constexpr std::size_t kHeightAt = 22;
constexpr std::size_t kBitCountAt = 28;
constexpr std::size_t kPaletteBytes = 256 * 4;

using HeaderBytes = std::array<std::uint8_t, kBmpHeadersSize>;
using PaletteBytes = std::array<std::uint8_t, kPaletteBytes>;

// |field| of a signed 32-bit field; -2^31 gives 2^31, which still fits.
std::uint32_t magnitude(std::uint32_t field) {
  const std::int64_t value = static_cast<std::int32_t>(field);
  return static_cast<std::uint32_t>(value < 0 ? -value : value);
}

// Bytes the file does not have stay zero.
HeaderBytes read_headers(const FileDescriptor& file, const std::string& path) {
  HeaderBytes headers{};
  read_at_or_exit(file, path, headers, 0);
  return headers;
}

BmpGeometry parse_geometry(const HeaderBytes& headers) {
  BmpGeometry geometry;
  geometry.pixel_offset = get_le32_unchecked(headers, kPixelOffsetAt);
  const std::uint32_t width_field = get_le32_unchecked(headers, kWidthAt);
  const std::uint32_t height_field = get_le32_unchecked(headers, kHeightAt);
  geometry.width = magnitude(width_field);
  geometry.height = magnitude(height_field);
  geometry.top_down = static_cast<std::int32_t>(height_field) < 0;
  geometry.bit_count = get_le16_unchecked(headers, kBitCountAt);
  geometry.bpp = geometry.bit_count / 8;
  // width < 2^32 and bpp < 2^13: the stride cannot overflow, the size can.
  geometry.stride = row_stride(geometry.width, geometry.bpp);
  geometry.size = geometry.stride != 0 && geometry.height > UINT64_MAX / geometry.stride
                      ? UINT64_MAX
                      : geometry.height * geometry.stride;
  return geometry;
}

bool depth_refused(std::uint32_t bit_count, std::uint32_t flags) {
  switch (bit_count) {
    case 8:
      return (flags & kRejectDepth8) != 0;
    case 16:
      return (flags & kRejectDepth16) != 0;
    case 24:
      return (flags & kRejectDepth24) != 0;
    case 32:
      return (flags & kRejectDepth32) != 0;
    default:
      return false;
  }
}

// Turns the rows of a top-down picture round in place: row i and row height-1-i swap
// their bytes, so no second buffer and no scratch row is needed.
void flip_rows_in_place(std::span<std::uint8_t> pixels, std::uint64_t height,
                        std::uint64_t stride) {
  if (stride == 0 || height < 2) return;
  for (std::uint64_t low = 0, high = height - 1; low < high; ++low, --high) {
    const auto bottom =
        pixels.subspan(static_cast<std::size_t>(low * stride), static_cast<std::size_t>(stride));
    const auto top =
        pixels.subspan(static_cast<std::size_t>(high * stride), static_cast<std::size_t>(stride));
    std::swap_ranges(bottom.begin(), bottom.end(), top.begin());
  }
}

// Palette indices to packed rows of blue, green, red: width * 3 bytes a row, no padding.
Buffer expand_palette(const std::string& path, std::span<const std::uint8_t> indices,
                      const BmpGeometry& geometry, const PaletteBytes& palette) {
  // width <= 2^31 and height <= 2^31, so the size stays below 2^64.
  const std::uint64_t out_stride = std::uint64_t{geometry.width} * 3;
  const std::uint64_t size = geometry.height * out_stride;
  Buffer expanded;
  if (!allocate_uninitialized(expanded, size)) fail_out_of_memory(path, size);
  if (size == 0) return expanded;  // rows of no pixels, however many: nothing to visit
  const std::span<std::uint8_t> out = expanded.span();
  std::size_t at = 0;
  for (std::uint64_t r = 0; r < geometry.height; ++r) {
    const auto row = indices.subspan(static_cast<std::size_t>(r * geometry.stride), geometry.width);
    for (const std::uint8_t index : row) {
      out[at + 0] = palette[index * 4u + 0];  // blue
      out[at + 1] = palette[index * 4u + 1];  // green
      out[at + 2] = palette[index * 4u + 2];  // red
      at += 3;
    }
  }
  return expanded;
}

}  // namespace

BmpGeometry read_bmp_geometry(const std::string& path) {
  const FileDescriptor file = open_or_exit(path, kReadFlags, 0);
  return parse_geometry(read_headers(file, path));
}

PixelBuffer read_bmp(const std::string& path, std::uint32_t flags) {
  const FileDescriptor file = open_or_exit(path, kReadFlags, 0);
  const BmpGeometry geometry = parse_geometry(read_headers(file, path));
  if (depth_refused(geometry.bit_count, flags))
    fail("%s: Unsupported color depth (%d-bit)\n", path.c_str(),
         static_cast<int>(geometry.bit_count));

  PaletteBytes palette{};
  if (geometry.bpp == 1) read_at_or_exit(file, path, palette, kBmpHeadersSize);

  // Zeroed, so rows the file cannot supply read as zero. A size that overflowed is
  // UINT64_MAX, which no allocation gives.
  PixelBuffer picture;
  if (!allocate_zeroed(picture.pixels, geometry.size)) fail_out_of_memory(path, geometry.size);
  read_at_or_exit(file, path, picture.pixels.span(), geometry.pixel_offset);
  if (geometry.top_down)
    flip_rows_in_place(picture.pixels.span(), geometry.height, geometry.stride);

  picture.width = geometry.width;
  picture.height = geometry.height;
  picture.bpp = geometry.bpp;
  picture.stride = geometry.stride;
  if (geometry.bpp == 1 && (flags & kExpandPalette) != 0) {
    picture.pixels = expand_palette(path, picture.pixels.span(), geometry, palette);
    picture.bpp = 3;
    picture.stride = std::uint64_t{geometry.width} * 3;
  }
  return picture;
}

}  // namespace crx
