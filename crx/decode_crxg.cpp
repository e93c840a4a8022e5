// Decodes CRX images into canvases in memory.
#include "crx/decode_crxg.h"

#include <algorithm>
#include <string>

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

// The rows rebuilt from each slice of the stream as it is inflated. When the fast inflater
// gives up on a stream, what it handed on is void: the rows start over from zlib's bytes,
// those placed cleared (no more of the canvas than they covered, so memory follows what the
// stream produced) and their messages dropped.
Result<Inflated> rebuild_while_inflating(RowBuilder& rows, const CrxgLayout& layout) {
  const SliceSink sink{&rows,
                       [](void* context, std::span<const std::uint8_t> bytes) {
                         return static_cast<RowBuilder*>(context)->place(bytes);
                       },
                       [](void* context) { static_cast<RowBuilder*>(context)->start_over(); }};
  // A record the rows cannot finish yet stays in the window, and is handed on again.
  const auto most_left = static_cast<std::size_t>(max_record_size(layout.header.width, layout.bpp));
  return inflate_in_slices(layout.payload, layout.stream_size, most_left, sink);
}

// A picture that came out short, or from a stream zlib found damaged, looks like a
// finished one with blank rows; the line says so. A stream that only ends early after
// its last row (no checksum, or a cut one) gives the whole picture and is not mentioned.
void warn_if_incomplete(std::string_view name, std::uint32_t height, std::uint64_t rows_decoded,
                        bool damaged, Diagnostics& diagnostics) {
  if (height == 0 || (rows_decoded >= height && !damaged)) return;
  warn(diagnostics, "%.*s: picture incomplete: %llu of %u rows decoded%s",
       static_cast<int>(name.size()), name.data(), static_cast<unsigned long long>(rows_decoded),
       height, damaged ? " (compressed data damaged)" : "");
}

// The rows rebuilt from the layout's stream, inflated or stored; the memory it ran out of.
CrxgDecodeResult rebuild(std::string_view name, const CrxgLayout& layout, RowBuilder& rows,
                         Diagnostics& diagnostics) {
  if (rows.memory_missing() != 0) return {CrxgStatus::kOutOfMemory, rows.memory_missing()};
  Result<Inflated> inflated = Inflated{};
  if (!layout.compressed) {
    // A stored stream is read where it lies; the rows never look past its end.
    const std::size_t stream_length = static_cast<std::size_t>(
        std::min<std::uint64_t>(layout.payload.size(), layout.stream_size));
    (void)rows.place(layout.payload.first(stream_length));
  } else {
    inflated = rebuild_while_inflating(rows, layout);
  }
  rows.flush();
  rows.finish();
  if (!inflated) return {CrxgStatus::kOutOfMemory, inflated.error().bytes};
  warn_if_incomplete(name, layout.header.height, rows.rows_placed(), inflated->damaged,
                     diagnostics);
  return {CrxgStatus::kDecoded};
}

// The header's warnings, and a canvas too large for any BMP file refused.
std::optional<CrxgDecodeResult> refuse_or_warn(std::string_view name, const CrxgLayout& layout,
                                               Diagnostics& diagnostics) {
  warn_about_header(name, layout, diagnostics);
  if (layout.canvas_size > kMaxCanvasBytes)
    return CrxgDecodeResult{CrxgStatus::kTooLarge, layout.canvas_size};
  return std::nullopt;
}

}  // namespace

CrxgDecodeResult decode_crxg_canvas(std::string_view name, std::span<const std::uint8_t> blob,
                                    PixelBuffer& canvas, Diagnostics& diagnostics) {
  const std::optional<CrxgLayout> parsed = parse_crxg(blob);
  if (!parsed) return {CrxgStatus::kNotCrxg};
  const CrxgLayout& layout = *parsed;
  if (const auto refused = refuse_or_warn(name, layout, diagnostics)) return *refused;

  // A block the caller hands in is used again when it is large enough. A fresh canvas
  // comes zeroed from the kernel and is touched only where rows land: memory follows what
  // the stream produces, not what the header claims.
  Buffer pixels = std::move(canvas.pixels);
  if (!reuse_zeroed(pixels, layout.canvas_size))
    return {CrxgStatus::kOutOfMemory, layout.canvas_size};
  RowBuilder rows = start_rows_on(name, layout, pixels, diagnostics);
  const CrxgDecodeResult result = rebuild(name, layout, rows, diagnostics);
  if (result.status != CrxgStatus::kDecoded) return result;

  canvas.pixels = std::move(pixels);
  canvas.width = layout.canvas_width;
  canvas.height = layout.canvas_height;
  canvas.bpp = layout.bpp;
  canvas.stride = layout.stride;
  return result;
}

std::uint64_t strip_window_size(const CrxgLayout& layout) {
  if (layout.stride == 0) return 0;
  // The strip's rows and the row above them; never more rows than the canvas has.
  const std::uint64_t strip_rows = std::clamp<std::uint64_t>(
      kStripBytes / layout.stride, 1, std::max<std::uint64_t>(layout.canvas_height, 1));
  return (strip_rows + 1) * layout.stride;
}

CrxgDecodeResult decode_crxg_strips(std::string_view name, std::span<const std::uint8_t> blob,
                                    Buffer& window, StripSink strips, Diagnostics& diagnostics) {
  const std::optional<CrxgLayout> parsed = parse_crxg(blob);
  if (!parsed) return {CrxgStatus::kNotCrxg};
  const CrxgLayout& layout = *parsed;
  if (const auto refused = refuse_or_warn(name, layout, diagnostics)) return *refused;

  const std::uint64_t window_bytes = strip_window_size(layout);
  if (!reuse_zeroed(window, window_bytes)) return {CrxgStatus::kOutOfMemory, window_bytes};
  RowBuilder rows(name, window.span(), strips, layout.canvas_width, layout.canvas_height,
                  layout.header.width, layout.header.height, layout.x_offset, layout.y_offset,
                  layout.bpp, layout.header.color_type, diagnostics);
  return rebuild(name, layout, rows, diagnostics);
}

void warn_picture_too_large(Diagnostics& diagnostics, std::string_view name,
                            std::uint64_t canvas_bytes) {
  warn(diagnostics, "%.*s: picture too large for a BMP file (%llu bytes), not written",
       static_cast<int>(name.size()), name.data(), static_cast<unsigned long long>(canvas_bytes));
}

}  // namespace crx
