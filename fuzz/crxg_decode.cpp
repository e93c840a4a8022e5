// Fuzz target: a CRXG blob decoded onto a canvas in memory, and in strips of rows as the
// tools write a BMP file: the same bytes and messages both ways.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/pixel_buffer.h"
#include "crx/crxg_header.h"
#include "crx/decode_crxg.h"
#include "fuzz/harness.h"

namespace {

using crx::fuzz::require;

// Every canvas byte outside the placed picture is still zero.
CRX_FUZZ_UNINSTRUMENTED bool zero_outside_picture(const crx::PixelBuffer& canvas,
                                                  const crx::CrxgLayout& layout) {
  const std::span<const std::uint8_t> all = canvas.pixels.span();
  // Bottom-up: picture row i lies in buffer row canvas_height - y_offset - 1 - i.
  const std::uint64_t first_row =
      std::uint64_t{layout.canvas_height} - layout.y_offset - layout.header.height;
  const std::uint64_t end_row = std::uint64_t{layout.canvas_height} - layout.y_offset;
  const std::uint64_t left = std::uint64_t{layout.x_offset} * layout.bpp;
  const std::uint64_t right = left + std::uint64_t{layout.header.width} * layout.bpp;
  for (std::uint64_t row = 0; row < canvas.height; ++row) {
    const std::span<const std::uint8_t> bytes = all.subspan(row * canvas.stride, canvas.stride);
    if (row < first_row || row >= end_row) {
      if (!crx::fuzz::all_bytes_are(bytes, 0)) return false;
    } else if (!crx::fuzz::all_bytes_are(bytes.first(left), 0) ||
               !crx::fuzz::all_bytes_are(bytes.subspan(right), 0)) {
      return false;
    }
  }
  return true;
}

// The rows decode_crxg_strips hands on, laid on a zero canvas; the window it was given back.
struct StripCanvas {
  std::vector<std::uint8_t> bytes;
};

CRX_FUZZ_UNINSTRUMENTED void lay_strip(void* context, std::uint64_t canvas_offset,
                                       std::span<const std::uint8_t> rows) {
  auto& canvas = static_cast<StripCanvas*>(context)->bytes;
  require(canvas_offset <= canvas.size() && rows.size() <= canvas.size() - canvas_offset);
  std::copy(rows.begin(), rows.end(), canvas.begin() + static_cast<std::ptrdiff_t>(canvas_offset));
}

CRX_FUZZ_UNINSTRUMENTED void clear_strips(void* context) {
  auto& canvas = static_cast<StripCanvas*>(context)->bytes;
  std::fill(canvas.begin(), canvas.end(), 0);
}

// decode_crxg_strips gives what decode_crxg_canvas gave: its status, its canvas, its messages.
void require_same_by_strips(std::span<const std::uint8_t> blob, const crx::CrxgLayout& layout,
                            const crx::PixelBuffer& canvas, const crx::Diagnostics& diagnostics) {
  StripCanvas strips{std::vector<std::uint8_t>(layout.canvas_size, 0)};
  crx::Buffer window;
  crx::Diagnostics strip_diagnostics;
  const crx::CrxgDecodeResult result = crx::decode_crxg_strips(
      "fuzz", blob, window, crx::StripSink{&strips, lay_strip, clear_strips}, strip_diagnostics);
  require(result.status == crx::CrxgStatus::kDecoded);
  require(std::equal(strips.bytes.begin(), strips.bytes.end(), canvas.pixels.data()));
  require(strip_diagnostics.messages.size() == diagnostics.messages.size());
  for (std::size_t i = 0; i < diagnostics.messages.size(); ++i) {
    require(strip_diagnostics.messages[i].text == diagnostics.messages[i].text);
    require(strip_diagnostics.messages[i].repeat == diagnostics.messages[i].repeat);
  }
}

}  // namespace

// Input: the blob, whole.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> blob(data, size);
  const std::optional<crx::CrxgLayout> layout = crx::parse_crxg(blob);
  // The harness's limit, not the decoder's, on the stream and the two canvases together. A
  // canvas too large for a BMP file is refused before anything is allocated.
  if (layout && layout->canvas_size <= crx::kMaxCanvasBytes &&
      layout->stream_size + 2 * layout->canvas_size > crx::fuzz::bytes_allowed(size))
    return -1;

  crx::PixelBuffer canvas;
  crx::Diagnostics diagnostics;
  const crx::CrxgDecodeResult result = crx::decode_crxg_canvas("fuzz", blob, canvas, diagnostics);
  if (!layout) {
    require(result.status == crx::CrxgStatus::kNotCrxg);
    require(canvas.pixels.data() == nullptr);
    require(diagnostics.messages.empty());
    return 0;
  }
  // Geometry as parse_crxg gave it, and the picture inside the canvas.
  require(std::uint64_t{layout->x_offset} + layout->header.width <= layout->canvas_width);
  require(std::uint64_t{layout->y_offset} + layout->header.height <= layout->canvas_height);
  require(layout->stride == crx::row_stride(layout->canvas_width, layout->bpp));
  require(layout->canvas_size == layout->stride * layout->canvas_height);
  if (result.status == crx::CrxgStatus::kTooLarge) {
    require(layout->canvas_size > crx::kMaxCanvasBytes);
    require(result.bytes_needed == layout->canvas_size);
    return 0;
  }
  require(result.status == crx::CrxgStatus::kDecoded);
  require(canvas.width == layout->canvas_width && canvas.height == layout->canvas_height);
  require(canvas.bpp == layout->bpp && canvas.stride == layout->stride);
  require(canvas.pixels.size == canvas.stride * canvas.height);
  require(zero_outside_picture(canvas, *layout));
  require_same_by_strips(blob, *layout, canvas, diagnostics);
  return 0;
}
