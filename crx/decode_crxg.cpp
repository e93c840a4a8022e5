// Decodes CRX images into canvases in memory, and writes them as BMP files.
#include "crx/decode_crxg.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "common/bmp_writer.h"
#include "crx/compose.h"
#include "crx/crxg_header.h"
#include "crx/row_reconstruction.h"
#include "inflate/inflate.h"

namespace crx {

namespace {

void warn_about_header(std::string_view name, const CrxgLayout& layout, Diagnostics& diagnostics) {
  const int name_length = static_cast<int>(name.size());
  if (layout.header.color_type != 0 && layout.header.color_type != 2) {
    note(diagnostics, "%.*s: warning, unusual color type %d not well supported", name_length,
         name.data(), layout.header.color_type);
  }
  if (layout.delta && layout.delta->delta_count != 1) {
    warn(diagnostics, "%.*s: file might have multiple deltas (tell dravock)", name_length,
         name.data());
  }
}

RowBuilder start_rows_on(std::string_view name, const CrxgLayout& layout, Buffer& pixels,
                         Diagnostics& diagnostics) {
  return RowBuilder(name, pixels.span(), layout.canvas_width, layout.canvas_height,
                    layout.header.width, layout.header.height, layout.x_offset, layout.y_offset,
                    layout.bpp, layout.header.color_type, diagnostics);
}

void rebuild_rows(std::string_view name, const CrxgLayout& layout, Buffer& pixels,
                  std::span<const std::uint8_t> stream, Diagnostics& diagnostics) {
  RowBuilder rows = start_rows_on(name, layout, pixels, diagnostics);
  (void)rows.place(stream);
  rows.finish();
}

// The whole stream inflated into one buffer, then the rows rebuilt from it. When
// `pixels` is empty the canvas is allocated after the stream.
CrxgDecodeResult rebuild_from_whole_stream(std::string_view name, const CrxgLayout& layout,
                                           Buffer& pixels, Diagnostics& diagnostics) {
  // Not cleared first: inflate_zlib leaves every byte produced or zeroed, so the stream is
  // touched once (a cleared block would be a second pass wherever the allocator recycles
  // memory, as it does from one image of an archive to the next).
  Buffer stream;
  if (!allocate_uninitialized(stream, layout.stream_size))
    return {CrxgStatus::kOutOfMemory, layout.stream_size};
  const std::size_t stream_length = inflate_zlib(stream.span(), layout.payload);
  if (pixels.data() == nullptr && !allocate_zeroed(pixels, layout.canvas_size))
    return {CrxgStatus::kOutOfMemory, layout.canvas_size};
  rebuild_rows(name, layout, pixels, stream.span().first(stream_length), diagnostics);
  return {CrxgStatus::kDecoded};
}

// Streams from this size on (where the fast inflater takes over from zlib) are inflated in
// slices. Each slice is rebuilt into rows while it is still in the processor's caches, and
// the stream is never held whole: no pass over a stream-sized block of fresh memory,
// which costs about as much as inflating it. (Slices of 64 KB to 512 KB measure alike.)
constexpr std::uint64_t kSliceBytes = std::uint64_t{128} << 10;

// Returns false, with the canvas zero again, when the fast inflater cannot vouch for the
// stream; the rows' warnings are held until it has, and then added to `diagnostics`.
bool rebuild_in_slices(std::string_view name, const CrxgLayout& layout, Buffer& pixels,
                       Diagnostics& diagnostics) {
  Diagnostics held;
  RowBuilder rows = start_rows_on(name, layout, pixels, held);
  // Room for a slice after the longest record the rows can leave unfinished.
  Buffer window;
  if (!allocate_uninitialized(window,
                              kSliceBytes + max_record_size(layout.header.width, layout.bpp)))
    return false;
  const SliceSink sink{&rows, [](void* context, std::span<const std::uint8_t> bytes) {
                         return static_cast<RowBuilder*>(context)->place(bytes);
                       }};
  const std::optional<std::size_t> produced =
      inflate_fast_in_slices(layout.payload, layout.stream_size, window.span(), sink);
  if (!produced) {
    std::memset(pixels.data(), 0, pixels.size);
    return false;
  }
  rows.finish();
  diagnostics.messages.insert(diagnostics.messages.end(),
                              std::make_move_iterator(held.messages.begin()),
                              std::make_move_iterator(held.messages.end()));
  return true;
}

}  // namespace

CrxgDecodeResult decode_crxg_canvas(std::string_view name, std::span<const std::uint8_t> blob,
                                    PixelBuffer& canvas, Diagnostics& diagnostics) {
  const std::optional<CrxgLayout> parsed = parse_crxg(blob);
  if (!parsed) return {CrxgStatus::kNotCrxg};
  const CrxgLayout& layout = *parsed;
  warn_about_header(name, layout, diagnostics);
  if (layout.canvas_size > kMaxCanvasBytes) return {CrxgStatus::kTooLarge, layout.canvas_size};

  // A block the caller hands in is used again when it is large enough.
  Buffer pixels = std::move(canvas.pixels);
  const bool block_given = pixels.data() != nullptr;
  if (!layout.compressed) {
    // A stored stream is read where it lies; the rows never look past its end.
    if (!reuse_zeroed(pixels, layout.canvas_size))
      return {CrxgStatus::kOutOfMemory, layout.canvas_size};
    const std::size_t stream_length = static_cast<std::size_t>(
        std::min<std::uint64_t>(layout.payload.size(), layout.stream_size));
    rebuild_rows(name, layout, pixels, layout.payload.first(stream_length), diagnostics);
  } else if (layout.stream_size >= kFastPathBytes) {
    if (!reuse_zeroed(pixels, layout.canvas_size))
      return {CrxgStatus::kOutOfMemory, layout.canvas_size};
    if (!rebuild_in_slices(name, layout, pixels, diagnostics)) {
      const CrxgDecodeResult whole = rebuild_from_whole_stream(name, layout, pixels, diagnostics);
      if (whole.status != CrxgStatus::kDecoded) return whole;
    }
  } else {
    if (block_given && !reuse_zeroed(pixels, layout.canvas_size))
      return {CrxgStatus::kOutOfMemory, layout.canvas_size};
    const CrxgDecodeResult whole = rebuild_from_whole_stream(name, layout, pixels, diagnostics);
    if (whole.status != CrxgStatus::kDecoded) return whole;
  }

  canvas.pixels = std::move(pixels);
  canvas.width = layout.canvas_width;
  canvas.height = layout.canvas_height;
  canvas.bpp = layout.bpp;
  canvas.stride = layout.stride;
  return {CrxgStatus::kDecoded};
}

void warn_picture_too_large(Diagnostics& diagnostics, std::string_view name,
                            std::uint64_t canvas_bytes) {
  warn(diagnostics, "%.*s: picture too large for a BMP file (%llu bytes), not written",
       static_cast<int>(name.size()), name.data(), static_cast<unsigned long long>(canvas_bytes));
}

Result<Claim> decode_crxg(std::string_view name, std::string_view out_path,
                          std::span<const std::uint8_t> blob, std::string_view base_path,
                          Diagnostics& diagnostics, const OutputRules& rules) {
  PixelBuffer canvas;
  const CrxgDecodeResult result = decode_crxg_canvas(name, blob, canvas, diagnostics);
  switch (result.status) {
    case CrxgStatus::kNotCrxg:
      return Claim::kDeclined;
    case CrxgStatus::kTooLarge:
      warn_picture_too_large(diagnostics, name, result.bytes_needed);
      return Claim::kTaken;
    case CrxgStatus::kOutOfMemory:
      return out_of_memory(std::string(name), result.bytes_needed);
    case CrxgStatus::kDecoded:
      break;
  }
  if (!base_path.empty()) {
    if (Status composed = compose_over_base(name, base_path, canvas, diagnostics))
      return std::move(*composed);
  }
  if (Status written = write_bmp(out_path, canvas.pixels.span(), canvas.width, canvas.height,
                                 canvas.bpp, 0, rules))
    return std::move(*written);
  return Claim::kTaken;
}

}  // namespace crx
