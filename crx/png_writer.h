// Encodes bottom-up pixel buffers as PNG files: 8-bit RGB or RGBA, rows filtered, deflated.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "common/buffer.h"
#include "common/error.h"
#include "common/pixel_buffer.h"

struct libdeflate_compressor;

namespace crx {

// The compression level the encoder deflates at (libdeflate's scale, 1 to 12).
inline constexpr int kPngCompressionLevel = 6;

// One encoder state: the compressor and the filtered and deflated rows of the last picture,
// kept so that the next picture of a similar size takes no fresh pages. One per thread.
class PngEncoder {
 public:
  explicit PngEncoder(int level = kPngCompressionLevel);
  ~PngEncoder();
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;
  PngEncoder(PngEncoder&&) noexcept;
  PngEncoder& operator=(PngEncoder&&) noexcept;

  // The whole PNG file of `picture` (3 or 4 bytes per pixel: colour type 2 or 6, the fourth
  // byte the alpha), in a block of its own. kOutOfMemory names `name`.
  [[nodiscard]] Result<Buffer> encode(std::string_view name, const PixelBuffer& picture);

 private:
  struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const;
  };
  std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor_;
  Buffer filtered_;  // a filter byte and the filtered bytes per row, top row first
  Buffer deflated_;  // the zlib stream of filtered_
  Buffer rows_;  // the previous and the current row in file order, each after bpp zeros, and
                 // the current row under three filters
};

}  // namespace crx
