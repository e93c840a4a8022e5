// The CRX image header, its delta sub-header, and the layout they give.
#include "crx/crxg_header.h"

#include <algorithm>

#include "common/byte_reader.h"
#include "common/pixel_buffer.h"

namespace crx {

namespace {

CrxgHeader read_header_unchecked(std::span<const std::uint8_t> blob) {
  ByteReader in(blob.subspan(4, kCrxgHeaderSize - 4));
  CrxgHeader h;
  bool ok = in.read_u16_le(h.x_offset) && in.read_u16_le(h.y_offset) &&
            in.read_u16_le(h.width) && in.read_u16_le(h.height) &&
            in.read_u16_le(h.payload_mode) && in.read_u16_le(h.delta_variant) &&
            in.read_u16_le(h.alpha) && in.read_u16_le(h.color_type);
  (void)ok;  // the caller checked the 20 bytes are there
  return h;
}

// The sub-header at offset 20; `with_length` when the blob holds stream_length too.
CrxgDeltaHeader read_delta_unchecked(std::span<const std::uint8_t> blob, bool with_length) {
  ByteReader in(blob.subspan(kCrxgHeaderSize));
  CrxgDeltaHeader d;
  std::uint32_t reserved = 0;
  bool ok = in.read_u32_le(d.delta_count) && in.read_u32_le(reserved) &&
            in.read_u16_le(d.base_width) && in.read_u16_le(d.base_height) &&
            in.read_u16_le(d.x_offset) && in.read_u16_le(d.y_offset) &&
            in.read_u16_le(d.image_width) && in.read_u16_le(d.image_height);
  if (with_length) ok = ok && in.read_u32_le(d.stream_length);
  (void)ok;
  return d;
}

}  // namespace

std::optional<CrxgLayout> parse_crxg(std::span<const std::uint8_t> blob) {
  if (!has_magic(blob, "CRXG") || blob.size() < kCrxgHeaderSize) return std::nullopt;
  CrxgLayout layout;
  const CrxgHeader& h = layout.header = read_header_unchecked(blob);
  layout.bpp = h.alpha != 0 ? 4 : 3;
  layout.stream_size = (std::uint64_t{h.width} * layout.bpp + 1) * h.height;
  layout.canvas_width = h.width;
  layout.canvas_height = h.height;

  if (h.payload_mode == 3) {
    const bool short_variant = h.delta_variant == 1;
    const std::size_t headers_size =
        kCrxgHeaderSize + (short_variant ? kCrxgShortDeltaHeaderSize : kCrxgDeltaHeaderSize);
    if (blob.size() < headers_size) return std::nullopt;
    const CrxgDeltaHeader& d = layout.delta.emplace(read_delta_unchecked(blob, !short_variant));
    layout.canvas_width = d.base_width;
    layout.canvas_height = d.base_height;
    layout.x_offset = d.image_width != h.width ? h.x_offset : d.x_offset;
    layout.y_offset = d.image_height != h.height ? h.y_offset : d.y_offset;
    layout.compressed = true;
    // The short variant hands the inflater four bytes fewer than follow the headers:
    // the stream's adler32 trailer is left out.
    const std::size_t after_headers = blob.size() - headers_size;
    const std::size_t stream_bytes =
        short_variant ? (after_headers >= 4 ? after_headers - 4 : 0)
                      : std::min<std::size_t>(d.stream_length, after_headers);
    layout.payload = blob.subspan(headers_size, stream_bytes);
  } else {
    layout.compressed = h.payload_mode == 2;
    layout.payload = blob.subspan(kCrxgHeaderSize);
  }

  layout.canvas_width = std::max(layout.canvas_width, std::uint32_t{h.width} + layout.x_offset);
  layout.canvas_height = std::max(layout.canvas_height, std::uint32_t{h.height} + layout.y_offset);
  layout.stride = row_stride(layout.canvas_width, layout.bpp);
  layout.canvas_size = layout.stride * layout.canvas_height;
  return layout;
}

}  // namespace crx
