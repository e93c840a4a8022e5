// Reads uncompressed BMP files into bottom-up pixel buffers.
#include "common/bmp_reader.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "common/bmp_format.h"
#include "common/buffer.h"
#include "common/byte_reader.h"
#include "common/file_io.h"

namespace crx {

namespace {

// The reader takes four fields of the headers (common/bmp_format.h), not even the magic:
// the pixel data offset, width and height (their absolute values; a negative height means
// top-down rows), the bit count, and with 1 byte per pixel the 256-entry palette that
// follows the headers, whatever the info header says about colours.
using HeaderBytes = std::array<std::uint8_t, kBmpHeadersSize>;
using PaletteBytes = std::array<std::uint8_t, kBmpPaletteBytes>;

// |field| of a signed 32-bit field; -2^31 gives 2^31, which still fits.
std::uint32_t magnitude(std::uint32_t field) {
  const std::int64_t value = static_cast<std::int32_t>(field);
  return static_cast<std::uint32_t>(value < 0 ? -value : value);
}

// Bytes the file does not have stay zero.
Result<HeaderBytes> read_headers(const FileDescriptor& file, std::string_view path) {
  HeaderBytes headers{};
  const Result<std::size_t> got = read_at(file, path, headers, 0);
  if (!got) return got.error();
  return headers;
}

BmpGeometry parse_geometry(const HeaderBytes& headers) {
  BmpGeometry geometry;
  geometry.pixel_offset = get_le32_unchecked(headers, kBmpPixelOffsetAt);
  const std::uint32_t width_field = get_le32_unchecked(headers, kBmpWidthAt);
  const std::uint32_t height_field = get_le32_unchecked(headers, kBmpHeightAt);
  geometry.width = magnitude(width_field);
  geometry.height = magnitude(height_field);
  geometry.top_down = static_cast<std::int32_t>(height_field) < 0;
  geometry.bit_count = get_le16_unchecked(headers, kBmpBitCountAt);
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
Result<Buffer> expand_palette(std::string_view path, std::span<const std::uint8_t> indices,
                              const BmpGeometry& geometry, const PaletteBytes& palette) {
  // width <= 2^31 and height <= 2^31, so the size stays below 2^64.
  const std::uint64_t out_stride = std::uint64_t{geometry.width} * 3;
  const std::uint64_t size = geometry.height * out_stride;
  Buffer expanded;
  if (!allocate_uninitialized(expanded, size)) return out_of_memory(std::string(path), size);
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

// The picture, with `read_bytes(into, offset)` filling `into` with the file's bytes from
// `offset` on and leaving what lies past the file's end as it is (every block it is given
// starts zeroed). `name` is what the errors call the file.
template <typename ReadBytes>
Result<PixelBuffer> read_picture(std::string_view name, std::uint32_t flags, ReadBytes read_bytes) {
  HeaderBytes headers{};
  if (Status status = read_bytes(headers, 0)) return std::move(*status);
  const BmpGeometry geometry = parse_geometry(headers);
  if (depth_refused(geometry.bit_count, flags))
    return unsupported_depth(std::string(name), geometry.bit_count);

  PaletteBytes palette{};
  if (geometry.bpp == 1) {
    if (Status status = read_bytes(palette, kBmpHeadersSize)) return std::move(*status);
  }

  // Zeroed, so rows the file cannot supply read as zero. A size that overflowed is
  // UINT64_MAX, which no allocation gives.
  PixelBuffer picture;
  if (!allocate_zeroed(picture.pixels, geometry.size))
    return out_of_memory(std::string(name), geometry.size);
  if (Status status = read_bytes(picture.pixels.span(), geometry.pixel_offset))
    return std::move(*status);
  if (geometry.top_down)
    flip_rows_in_place(picture.pixels.span(), geometry.height, geometry.stride);

  picture.width = geometry.width;
  picture.height = geometry.height;
  picture.bpp = geometry.bpp;
  picture.stride = geometry.stride;
  if (geometry.bpp == 1 && (flags & kExpandPalette) != 0) {
    Result<Buffer> expanded = expand_palette(name, picture.pixels.span(), geometry, palette);
    if (!expanded) return expanded.take_error();
    picture.pixels = std::move(*expanded);
    picture.bpp = 3;
    picture.stride = std::uint64_t{geometry.width} * 3;
  }
  return picture;
}

}  // namespace

BmpGeometry parse_bmp_geometry(std::span<const std::uint8_t> file) {
  HeaderBytes headers{};
  std::copy_n(file.begin(), std::min(file.size(), headers.size()), headers.begin());
  return parse_geometry(headers);
}

Result<BmpGeometry> read_bmp_geometry(std::string_view path) {
  const Result<FileDescriptor> file = open_file(path, kReadFlags, 0);
  if (!file) return file.error();
  const Result<HeaderBytes> headers = read_headers(*file, path);
  if (!headers) return headers.error();
  return parse_geometry(*headers);
}

Result<PixelBuffer> read_bmp(std::string_view path, std::uint32_t flags) {
  const Result<FileDescriptor> file = open_file(path, kReadFlags, 0);
  if (!file) return file.error();
  return read_picture(path, flags, [&](std::span<std::uint8_t> into, std::uint64_t offset) {
    const Result<std::size_t> got = read_at(*file, path, into, offset);
    return got ? Status{} : Status{got.error()};
  });
}

Result<PixelBuffer> parse_bmp(std::string_view name, std::span<const std::uint8_t> file,
                              std::uint32_t flags) {
  return read_picture(name, flags, [file](std::span<std::uint8_t> into, std::uint64_t offset) {
    if (offset < file.size()) {
      const auto held =
          static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), file.size() - offset));
      std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), held, into.begin());
    }
    return Status{};
  });
}

}  // namespace crx
