// Decodes CRX images into canvases in memory, and writes them as BMP files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/file_io.h"
#include "common/pixel_buffer.h"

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
inline constexpr std::uint64_t kMaxCanvasBytes = 0xFFFFFFFFull - 54;

// Decodes `blob` onto a fresh canvas: payload inflated or copied, rows rebuilt at their
// offsets. Warnings name the image by `name` (unusual colour type on standard output,
// multiple deltas and bad row types on standard error).
[[nodiscard]] CrxgDecodeResult decode_crxg_canvas(std::string_view name,
                                                  std::span<const std::uint8_t> blob,
                                                  PixelBuffer& canvas);

// Decodes `blob` and writes it to `out_path` as a BMP file, composed over the BMP file
// `base_path` when that is not empty. Returns false, having done nothing, when `blob`
// is not a CRX image. A canvas too large for a BMP file is reported and not written;
// memory that cannot be had, and files that cannot be opened, end the program. The BMP
// file is opened by `rules`.
bool decode_crxg(const std::string& name, const std::string& out_path,
                 std::span<const std::uint8_t> blob, const std::string& base_path,
                 const OutputRules& rules = {});

}  // namespace crx
