// Decodes CRX images into canvases in memory, and writes them as BMP files.
#include "crx/decode_crxg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/bmp_writer.h"
#include "common/file_io.h"
#include "common/messages.h"
#include "crx/compose.h"
#include "crx/crxg_header.h"
#include "crx/inflate.h"
#include "crx/row_reconstruction.h"

namespace crx {

namespace {

void warn_about_header(std::string_view name, const CrxgLayout& layout) {
  const std::string label(name);
  if (layout.header.color_type != 0 && layout.header.color_type != 2) {
    std::printf("%s: warning, unusual color type %d not well supported\n", label.c_str(),
                layout.header.color_type);
  }
  if (layout.delta && layout.delta->delta_count != 1) {
    report("%s: file might have multiple deltas (tell dravock)\n", label.c_str());
  }
}

}  // namespace

CrxgDecodeResult decode_crxg_canvas(std::string_view name, std::span<const std::uint8_t> blob,
                                    PixelBuffer& canvas) {
  const std::optional<CrxgLayout> parsed = parse_crxg(blob);
  if (!parsed) return {CrxgStatus::kNotCrxg};
  const CrxgLayout& layout = *parsed;
  warn_about_header(name, layout);
  if (layout.canvas_size > kMaxCanvasBytes) return {CrxgStatus::kTooLarge, layout.canvas_size};

  // Not cleared first: every byte is either produced or zeroed below, so the stream is
  // touched once (a cleared block would be a second pass wherever the allocator recycles
  // memory, as it does from one image of an archive to the next).
  Buffer stream;
  if (!allocate_uninitialized(stream, layout.stream_size))
    return {CrxgStatus::kOutOfMemory, layout.stream_size};
  std::size_t stream_length = 0;
  if (layout.compressed) {
    stream_length = inflate_zlib(stream.span(), layout.payload);
  } else {
    stream_length = std::min<std::size_t>(layout.payload.size(), stream.size);
    if (stream_length > 0) std::memcpy(stream.data(), layout.payload.data(), stream_length);
  }
  // Zeros after what came out, so a damaged or short payload always decodes the same way.
  if (stream_length < stream.size)
    std::memset(stream.data() + stream_length, 0, stream.size - stream_length);

  Buffer pixels;
  if (!allocate_zeroed(pixels, layout.canvas_size))
    return {CrxgStatus::kOutOfMemory, layout.canvas_size};
  reconstruct_rows(name, stream.span().first(stream_length), pixels.span(), layout.canvas_width,
                   layout.canvas_height, layout.header.width, layout.header.height,
                   layout.x_offset, layout.y_offset, layout.bpp, layout.header.color_type);

  canvas.pixels = std::move(pixels);
  canvas.width = layout.canvas_width;
  canvas.height = layout.canvas_height;
  canvas.bpp = layout.bpp;
  canvas.stride = layout.stride;
  return {CrxgStatus::kDecoded};
}

bool decode_crxg(const std::string& name, const std::string& out_path,
                 std::span<const std::uint8_t> blob, const std::string& base_path) {
  PixelBuffer canvas;
  const CrxgDecodeResult result = decode_crxg_canvas(name, blob, canvas);
  switch (result.status) {
    case CrxgStatus::kNotCrxg:
      return false;
    case CrxgStatus::kTooLarge:
      report("%s: picture too large for a BMP file (%llu bytes), not written\n", name.c_str(),
             static_cast<unsigned long long>(result.bytes_needed));
      return true;
    case CrxgStatus::kOutOfMemory:
      fail_out_of_memory(name, result.bytes_needed);
    case CrxgStatus::kDecoded:
      break;
  }
  if (!base_path.empty()) compose_over_base(name, base_path, canvas);
  write_bmp(out_path, canvas.pixels.span(), canvas.width, canvas.height, canvas.bpp, 0);
  return true;
}

}  // namespace crx
