// Decodes CRX images into canvases in memory.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "common/bmp_format.h"
#include "common/diagnostics.h"
#include "common/error.h"
#include "common/pixel_buffer.h"
#include "crx/row_reconstruction.h"
#include "inflate/inflate.h"

namespace crx {

enum class CrxgStatus : std::uint8_t {
  kDecoded,      // the canvas holds the picture
  kNotCrxg,      // not a CRX image; nothing printed, nothing allocated
  kTooLarge,     // the canvas would not fit a BMP file (4 GiB)
  kOutOfMemory,  // the stream or the canvas could not be allocated
};

struct CrxgDecodeResult {
  CrxgStatus status = CrxgStatus::kNotCrxg;
  std::uint64_t bytes_needed = 0;  // for kTooLarge and kOutOfMemory
};

// The largest canvas whose BMP file size still fits the header's 32-bit field.
inline constexpr std::uint64_t kMaxCanvasBytes = kMaxBmpPixelBytes;

// Decodes `blob` onto a fresh canvas (or, when `canvas` holds a block on entry, onto that
// block cleared, if it is large enough): payload inflated or copied, rows rebuilt at their
// offsets. Warnings name the image by `name` (unusual colour type for standard output,
// multiple deltas and bad row types for standard error).
[[nodiscard]] CrxgDecodeResult decode_crxg_canvas(std::string_view name,
                                                  std::span<const std::uint8_t> blob,
                                                  PixelBuffer& canvas, Diagnostics& diagnostics);

// About how many bytes of rows decode_crxg_strips hands on at a time: a window that stays in
// the processor's caches while its rows are rebuilt.
inline constexpr std::uint64_t kStripBytes = std::uint64_t{256} << 10;

struct CrxgLayout;

// The window decode_crxg_strips rebuilds the rows of `layout` in.
[[nodiscard]] std::uint64_t strip_window_size(const CrxgLayout& layout);

// Decodes `blob` as decode_crxg_canvas does, with the same results and messages, but without
// a canvas: the rows are rebuilt in `window` (a block used again when it is large enough)
// and handed to `strips` a few at a time, each with its place on the canvas that
// decode_crxg_canvas would have filled. Rows no record reached, and those above and below
// the picture, are never handed on: the receiver makes them zero.
[[nodiscard]] CrxgDecodeResult decode_crxg_strips(std::string_view name,
                                                  std::span<const std::uint8_t> blob,
                                                  Buffer& window, StripSink strips,
                                                  Diagnostics& diagnostics);

// The warning for a canvas of `canvas_bytes` that no BMP file can hold.
void warn_picture_too_large(Diagnostics& diagnostics, std::string_view name,
                            std::uint64_t canvas_bytes);

}  // namespace crx
