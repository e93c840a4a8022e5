// Writes pixel buffers as uncompressed bottom-up BMP files.
#include "common/bmp_writer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "common/buffer.h"
#include "common/byte_reader.h"
#include "common/file_io.h"
#include "common/pixel_buffer.h"
#include "common/placed_output.h"

namespace crx {

namespace {

// The headers as common/bmp_format.h lays them out: positive height (rows bottom-up),
// 1 plane, no compression; image size, resolutions and colour counts 0. Then the palette
// (only with one byte per pixel) and the pixel rows.
using PaletteBytes = std::array<std::uint8_t, kBmpPaletteBytes>;

// The palette table in file order (blue, green, red, reserved per entry): the grey ramp,
// with the caller's entries over its start.
void fill_palette(PaletteBytes& table, std::uint32_t entry_count, const PaletteEntry* palette) {
  for (std::size_t i = 0; i < kBmpPaletteEntryCount; ++i) {
    const auto grey = static_cast<std::uint8_t>(i);
    table[i * 4 + 0] = grey;  // blue
    table[i * 4 + 1] = grey;  // green
    table[i * 4 + 2] = grey;  // red
    table[i * 4 + 3] = 0;     // reserved
  }
  if (palette == nullptr) return;
  const std::span<const PaletteEntry> given(palette, entry_count);
  for (std::size_t i = 0; i < given.size(); ++i) {
    table[i * 4 + 0] = given[i].blue;
    table[i * 4 + 1] = given[i].green;
    table[i * 4 + 2] = given[i].red;
    table[i * 4 + 3] = given[i].reserved;
  }
}

void reverse_each_four(std::span<std::uint8_t> bytes) {
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    std::swap(bytes[at], bytes[at + 3]);
    std::swap(bytes[at + 1], bytes[at + 2]);
  }
}

struct Conversion {
  bool flip_rows = false;
  bool packed_rows = false;
  bool reverse_bytes = false;  // acts on 4-byte pixels only
  bool swap_red_blue = false;  // already false below 3 bytes per pixel

  [[nodiscard]] bool any() const {
    return flip_rows || packed_rows || reverse_bytes || swap_red_blue;
  }
};

// The converted copy: height rows of `stride` bytes, row by row from the source. The
// copy starts zeroed, so the padding after a packed row is zero, and so is whatever a
// source buffer shorter than height rows cannot supply.
Result<Buffer> convert_rows(std::string_view path, std::span<const std::uint8_t> pixels,
                            std::uint32_t width, std::uint32_t height, std::uint32_t bpp,
                            const Conversion& conversion) {
  const std::uint64_t stride = row_stride(width, bpp);
  const std::uint64_t row_bytes = std::uint64_t{width} * bpp;
  const std::uint64_t source_step = conversion.packed_rows ? row_bytes : stride;
  if (stride != 0 && height > UINT64_MAX / stride)
    return out_of_memory(std::string(path), UINT64_MAX);
  const std::uint64_t size = std::uint64_t{height} * stride;
  Buffer converted;
  if (!allocate_zeroed(converted, size)) return out_of_memory(std::string(path), size);
  if (stride == 0) return converted;  // zero-width rows: nothing to copy

  const std::span<std::uint8_t> out = converted.span();
  for (std::uint64_t r = 0; r < height; ++r) {
    const std::uint64_t destination_row = conversion.flip_rows ? height - 1 - r : r;
    // size fits size_t (the allocation succeeded), so every offset below does too.
    const std::span<std::uint8_t> row = out.subspan(
        static_cast<std::size_t>(destination_row * stride), static_cast<std::size_t>(stride));
    const std::uint64_t source_at = r * source_step;
    if (source_at < pixels.size()) {
      const std::size_t count =
          static_cast<std::size_t>(std::min<std::uint64_t>(source_step, pixels.size() - source_at));
      std::memcpy(row.data(), pixels.data() + source_at, count);
    }
    const std::span<std::uint8_t> row_pixels = row.first(static_cast<std::size_t>(row_bytes));
    if (conversion.reverse_bytes && bpp == 4) reverse_each_four(row_pixels);
    if (conversion.swap_red_blue) {
      for (std::size_t at = 0; at < row_pixels.size(); at += bpp)
        std::swap(row_pixels[at], row_pixels[at + 2]);
    }
  }
  return converted;
}

}  // namespace

std::array<std::uint8_t, kBmpHeadersSize> bmp_headers(std::uint32_t width, std::uint32_t height,
                                                      std::uint32_t bpp,
                                                      std::uint64_t palette_bytes,
                                                      std::uint64_t pixel_bytes) {
  const std::uint64_t pixel_offset = kBmpHeadersSize + palette_bytes;
  // Pictures too large for the 32-bit field are refused by the callers; should one come
  // through, the field keeps the low 32 bits.
  const std::uint64_t file_size = pixel_offset + pixel_bytes;

  std::array<std::uint8_t, kBmpHeadersSize> headers{};
  headers[0] = 'B';  // magic
  headers[1] = 'M';
  put_le32(headers, kBmpFileSizeAt, static_cast<std::uint32_t>(file_size));
  put_le32(headers, kBmpPixelOffsetAt, static_cast<std::uint32_t>(pixel_offset));
  put_le32(headers, kBmpInfoSizeAt, kBmpInfoHeaderSize);
  put_le32(headers, kBmpWidthAt, width);
  put_le32(headers, kBmpHeightAt, height);
  put_le16(headers, kBmpPlanesAt, 1);
  put_le16(headers, kBmpBitCountAt, static_cast<std::uint16_t>(bpp * 8));
  // Compression, image size, resolutions and colour counts stay 0.
  return headers;
}

// kReverseBytes reverses 4-byte pixels only: pixels of 1, 2 or 3 bytes are left as they
// are, though the flag still makes the converted copy (and, with bpp 1, reverses the
// palette entries).
namespace {

// The file's pieces (headers, palette, rows) handed to `write`.
Status with_bmp_pieces(
    std::string_view path, std::span<const std::uint8_t> pixels, std::uint32_t width,
    std::uint32_t height, std::uint32_t bpp, std::uint32_t entry_count, const PaletteEntry* palette,
    std::uint32_t flags,
    const std::function<Status(std::initializer_list<std::span<const std::uint8_t>>)>& write) {
  // The table holds 256 entries; a larger count would read past the caller's palette.
  entry_count = std::min<std::uint32_t>(entry_count, kBmpPaletteEntryCount);
  const std::uint32_t table_entries = entry_count == 0 ? kBmpPaletteEntryCount : entry_count;
  // The palette, and with it the caller's entries, is only looked at when it is written.
  PaletteBytes table{};
  std::size_t palette_bytes = 0;
  if (bpp == 1) {
    fill_palette(table, table_entries, palette);
    if ((flags & kReverseBytes) != 0) reverse_each_four(table);
    palette_bytes = table_entries * kBmpPaletteEntrySize;
  }

  Conversion conversion;
  conversion.flip_rows = (flags & kFlipRows) != 0;
  conversion.packed_rows = (flags & kPackedRows) != 0;
  conversion.reverse_bytes = (flags & kReverseBytes) != 0;
  conversion.swap_red_blue = (flags & kSwapRedBlue) != 0 && bpp >= 3;

  Buffer converted;
  std::span<const std::uint8_t> pixel_bytes = pixels;
  if (conversion.any()) {
    Result<Buffer> rows = convert_rows(path, pixels, width, height, bpp, conversion);
    if (!rows) return rows.take_error();
    converted = std::move(*rows);
    pixel_bytes = converted.span();
  }

  const std::array<std::uint8_t, kBmpHeadersSize> headers =
      bmp_headers(width, height, bpp, palette_bytes, pixel_bytes.size());
  return write({headers, std::span<const std::uint8_t>(table).first(palette_bytes), pixel_bytes});
}

}  // namespace

Status write_bmp_with_palette(std::string_view path, std::span<const std::uint8_t> pixels,
                              std::uint32_t width, std::uint32_t height, std::uint32_t bpp,
                              std::uint32_t entry_count, const PaletteEntry* palette,
                              std::uint32_t flags, const OutputRules& rules) {
  return with_bmp_pieces(path, pixels, width, height, bpp, entry_count, palette, flags,
                         [&](std::initializer_list<std::span<const std::uint8_t>> pieces) {
                           return write_file(path, pieces, rules);
                         });
}

Status write_bmp_into(PlacedOutput& output, std::span<const std::uint8_t> pixels,
                      std::uint32_t width, std::uint32_t height, std::uint32_t bpp) {
  return with_bmp_pieces(output.path, pixels, width, height, bpp, 0, nullptr, 0,
                         [&](std::initializer_list<std::span<const std::uint8_t>> pieces) {
                           return write_pieces(output, pieces);
                         });
}

Status write_bmp(std::string_view path, std::span<const std::uint8_t> pixels, std::uint32_t width,
                 std::uint32_t height, std::uint32_t bpp, std::uint32_t flags,
                 const OutputRules& rules) {
  return write_bmp_with_palette(path, pixels, width, height, bpp, 0, nullptr, flags, rules);
}

}  // namespace crx
