// Writes pixel buffers as uncompressed bottom-up BMP files.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/bmp_format.h"
#include "common/error.h"

#include "common/file_io.h"

namespace crx {

// One palette entry in file order.
struct PaletteEntry {
  std::uint8_t blue = 0;
  std::uint8_t green = 0;
  std::uint8_t red = 0;
  std::uint8_t reserved = 0;
};

// Flags of write_bmp_with_palette; bits without a meaning are ignored.
inline constexpr std::uint32_t kFlipRows = 1u << 0;      // source row r becomes row height-1-r
inline constexpr std::uint32_t kSwapRedBlue = 1u << 1;   // bytes 0 and 2 of each pixel, bpp >= 3
inline constexpr std::uint32_t kPackedRows = 1u << 2;    // source rows are width*bpp apart
inline constexpr std::uint32_t kReverseBytes = 1u << 3;  // palette entries, and 4-byte pixels

// The file and info headers of a BMP file whose palette and pixel rows have these sizes.
[[nodiscard]] std::array<std::uint8_t, kBmpHeadersSize> bmp_headers(std::uint32_t width,
                                                                    std::uint32_t height,
                                                                    std::uint32_t bpp,
                                                                    std::uint64_t palette_bytes,
                                                                    std::uint64_t pixel_bytes);

// Writes `path` as a BMP file. Without a conversion pass (flags 0 among others) the
// `pixels` bytes are written unchanged after the headers. `palette` holds `entry_count`
// entries (256 when the count is 0) or is null for the grey ramp; it is used with bpp 1
// only. `entry_count` is at most 256. The file is opened by `rules`. The errors are
// write_file's, and kOutOfMemory for the converted copy.
[[nodiscard]] Status write_bmp_with_palette(std::string_view path,
                                            std::span<const std::uint8_t> pixels,
                                            std::uint32_t width, std::uint32_t height,
                                            std::uint32_t bpp, std::uint32_t entry_count,
                                            const PaletteEntry* palette, std::uint32_t flags,
                                            const OutputRules& rules = {});

[[nodiscard]] Status write_bmp(std::string_view path, std::span<const std::uint8_t> pixels,
                               std::uint32_t width, std::uint32_t height, std::uint32_t bpp,
                               std::uint32_t flags, const OutputRules& rules = {});

struct PlacedOutput;

// The same BMP file (flags 0, the grey ramp for bpp 1) written into `output`, to be placed
// later: write_pieces' errors, and kOutOfMemory.
[[nodiscard]] Status write_bmp_into(PlacedOutput& output, std::span<const std::uint8_t> pixels,
                                    std::uint32_t width, std::uint32_t height, std::uint32_t bpp);

}  // namespace crx
