// The CRX image header, its delta sub-header, and the layout they give.
#include "crx/crxg_header.h"

#include <algorithm>

#include "common/byte_reader.h"
#include "common/pixel_buffer.h"

namespace crx {

namespace {

// The fields at their offsets in the tables of crxg_header.h; the caller has checked that
// `blob` holds the headers.
CrxgHeader header_fields(std::span<const std::uint8_t> blob) {
  CrxgHeader h;
  h.x_offset = get_le16_unchecked(blob, 4);
  h.y_offset = get_le16_unchecked(blob, 6);
  h.width = get_le16_unchecked(blob, 8);
  h.height = get_le16_unchecked(blob, 10);
  h.payload_mode = get_le16_unchecked(blob, 12);
  h.delta_variant = get_le16_unchecked(blob, 14);
  h.alpha = get_le16_unchecked(blob, 16);
  h.color_type = get_le16_unchecked(blob, 18);
  return h;
}

// The sub-header at offset 20; `with_length` when the blob holds stream_length too.
CrxgDeltaHeader delta_header_fields(std::span<const std::uint8_t> blob, bool with_length) {
  const std::span<const std::uint8_t> sub_header = blob.subspan(kCrxgHeaderSize);
  CrxgDeltaHeader d;
  d.delta_count = get_le32_unchecked(sub_header, 0);
  d.base_width = get_le16_unchecked(sub_header, 8);
  d.base_height = get_le16_unchecked(sub_header, 10);
  d.x_offset = get_le16_unchecked(sub_header, 12);
  d.y_offset = get_le16_unchecked(sub_header, 14);
  d.image_width = get_le16_unchecked(sub_header, 16);
  d.image_height = get_le16_unchecked(sub_header, 18);
  if (with_length) d.stream_length = get_le32_unchecked(sub_header, 20);
  return d;
}

}  // namespace

std::optional<CrxgLayout> parse_crxg(std::span<const std::uint8_t> blob) {
  if (!has_magic(blob, "CRXG") || blob.size() < kCrxgHeaderSize) return std::nullopt;
  CrxgLayout layout;
  const CrxgHeader& h = layout.header = header_fields(blob);
  layout.bpp = h.alpha != 0 ? 4 : 3;
  layout.stream_size = (std::uint64_t{h.width} * layout.bpp + 1) * h.height;
  layout.canvas_width = h.width;
  layout.canvas_height = h.height;

  if (h.payload_mode == 3) {
    const bool short_variant = h.delta_variant == 1;
    const std::size_t headers_size =
        kCrxgHeaderSize + (short_variant ? kCrxgShortDeltaHeaderSize : kCrxgDeltaHeaderSize);
    if (blob.size() < headers_size) return std::nullopt;
    const CrxgDeltaHeader& d = layout.delta.emplace(delta_header_fields(blob, !short_variant));
    layout.canvas_width = d.base_width;
    layout.canvas_height = d.base_height;
    layout.x_offset = d.image_width != h.width ? h.x_offset : d.x_offset;
    layout.y_offset = d.image_height != h.height ? h.y_offset : d.y_offset;
    layout.compressed = true;
    // The short variant hands the inflater four bytes fewer than follow the headers:
    // the stream's adler32 trailer is left out.
    const std::size_t after_headers = blob.size() - headers_size;
    const std::size_t stream_bytes = short_variant
                                         ? (after_headers >= 4 ? after_headers - 4 : 0)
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
