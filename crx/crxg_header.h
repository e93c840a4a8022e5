// The CRX image header, its delta sub-header, and the layout they give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace crx {

inline constexpr std::size_t kCrxgHeaderSize = 20;
inline constexpr std::size_t kCrxgDeltaHeaderSize = 24;       // with stream_length
inline constexpr std::size_t kCrxgShortDeltaHeaderSize = 20;  // delta_variant 1

// CrxgHeader, 20 bytes at offset 0, little-endian:
//    0  4   magic          "CRXG"
//    4  u16 x_offset       left edge on the canvas; mode 3 only, when image_width != width
//    6  u16 y_offset       top edge, rows from the top; mode 3 only, when image_height != height
//    8  u16 width          picture width in pixels
//   10  u16 height         picture height in rows
//   12  u16 payload_mode   2: zlib stream; 3: CrxgDeltaHeader then zlib stream; else stored
//   14  u16 delta_variant  mode 3 only: 1 selects the short sub-header (no stream_length)
//   16  u16 alpha          0: 3 bytes per pixel; otherwise 4 (blue, green, red, alpha)
//   18  u16 color_type     0 and 2 expected; 2 predicts alpha like a colour
struct CrxgHeader {
  std::uint16_t x_offset = 0;
  std::uint16_t y_offset = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint16_t payload_mode = 0;
  std::uint16_t delta_variant = 0;
  std::uint16_t alpha = 0;
  std::uint16_t color_type = 0;
};

// CrxgDeltaHeader, at offset 20 in payload mode 3:
//    0  u32 delta_count    expected 1
//    4  u32 reserved       never read
//    8  u16 base_width     the canvas is at least this wide
//   10  u16 base_height    and this high
//   12  u16 x_offset       left edge of this picture on the canvas
//   14  u16 y_offset       top edge, rows from the top
//   16  u16 image_width    when it differs from width, the main header's x_offset counts
//   18  u16 image_height   when it differs from height, the main header's y_offset counts
//   20  u32 stream_length  length of the zlib stream; absent when delta_variant is 1
struct CrxgDeltaHeader {
  std::uint32_t delta_count = 0;
  std::uint16_t base_width = 0;
  std::uint16_t base_height = 0;
  std::uint16_t x_offset = 0;
  std::uint16_t y_offset = 0;
  std::uint16_t image_width = 0;
  std::uint16_t image_height = 0;
  std::uint32_t stream_length = 0;
};

// Everything the decoder needs to know before it allocates: where the payload lies,
// how large the inflated stream and the canvas are, and where the picture goes on it.
struct CrxgLayout {
  CrxgHeader header;
  std::optional<CrxgDeltaHeader> delta;
  std::uint32_t bpp = 3;
  bool compressed = false;                // inflate the payload, or copy it
  std::span<const std::uint8_t> payload;  // within the blob
  std::uint64_t stream_size = 0;          // (width * bpp + 1) * height
  std::uint32_t canvas_width = 0;
  std::uint32_t canvas_height = 0;
  std::uint32_t x_offset = 0;
  std::uint32_t y_offset = 0;
  std::uint64_t stride = 0;
  std::uint64_t canvas_size = 0;  // stride * canvas_height
};

// The layout of a CRX image, or nothing when `blob` is not one: fewer than 4 bytes, no
// "CRXG", or too short for its headers (20 bytes; in mode 3, 40 with delta_variant 1
// and 44 otherwise).
[[nodiscard]] std::optional<CrxgLayout> parse_crxg(std::span<const std::uint8_t> blob);

}  // namespace crx
