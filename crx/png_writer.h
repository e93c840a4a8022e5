// Encodes bottom-up pixel buffers as PNG files: 8-bit RGB or RGBA, rows filtered, deflated.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "common/buffer.h"
#include "common/error.h"
#include "common/pixel_buffer.h"

namespace crx {

// The compression level the encoder deflates at (libdeflate's scale, 1 to 12). With the row
// filters chosen as png_writer.cpp does, level 3 makes files smaller than Pillow's default
// PNG of the sample pictures (level 2 does not) in 0.55 to 0.6 of level 6's CPU time.
inline constexpr int kPngCompressionLevel = 3;

// Pictures whose filtered rows exceed this are cut into strips of whole rows, filtered and
// deflated on up to kMostPngStrips threads while the process has cores for them, and the
// strips' deflate streams joined into one: a large picture then takes no longer than a few
// small ones, and a picture that later ones wait for (the base of a difference) is done
// sooner. Strips of 256 KiB cost 0.2 % of size over the sample pictures.
inline constexpr std::uint64_t kPngStripBytes = std::uint64_t{1} << 18;
inline constexpr unsigned kMostPngStrips = 16;
// No strip holds more filtered rows than this (but at least one row): each thread filters a
// strip into a block of its own and deflates it from there, so a picture's filtered rows are
// never held whole, and the blocks a thread keeps stay small and in its caches. Fresh pages
// cost: a 4096 x 4096 picture's 64 MiB of filtered rows took more of the kernel's time to
// clear than its canvas.
inline constexpr std::uint64_t kMostPngStripBytes = std::uint64_t{1} << 20;

// A PNG file as the pieces it is written from, one after another: the signature and IHDR,
// one IDAT chunk per strip (each framed and summed on the thread that deflated it), for
// several strips an IDAT chunk of the zlib checksum, and IEND. The pieces are views of the
// encoder's blocks: they stay valid until its next encode, and are never copied into one
// file unless the file must outlive that (whole_png_file).
struct PngPieces {
  std::vector<std::span<const std::uint8_t>> pieces;
  std::uint64_t size = 0;  // of the whole file
};

// The pieces joined in one block of their own; kOutOfMemory names `name`.
[[nodiscard]] Result<Buffer> whole_png_file(std::string_view name, const PngPieces& png);

// One encoder state: per strip its IDAT chunk, kept so that the next picture of a similar
// size takes no fresh pages (the compressor and the rows a strip is filtered into are kept
// per thread, png_writer.cpp). One per thread.
class PngEncoder {
 public:
  // `most_strip_bytes`: the most filtered bytes a strip holds (but at least one row).
  explicit PngEncoder(int level = kPngCompressionLevel,
                      std::uint64_t most_strip_bytes = kMostPngStripBytes);
  ~PngEncoder();
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;
  PngEncoder(PngEncoder&&) noexcept;
  PngEncoder& operator=(PngEncoder&&) noexcept;

  // The PNG file of `picture` (3 or 4 bytes per pixel: colour type 2 or 6, the fourth byte
  // the alpha) as pieces held by the encoder until its next encode, move or end.
  // kOutOfMemory names `name`; a picture without pixels is kNoPixels.
  [[nodiscard]] Result<PngPieces> encode_pieces(std::string_view name, const PixelBuffer& picture);
  // The same file in a block of its own.
  [[nodiscard]] Result<Buffer> encode(std::string_view name, const PixelBuffer& picture);

  struct Strip;  // one strip's IDAT chunk (png_writer.cpp)

 private:
  int level_;
  std::uint64_t most_strip_bytes_;
  std::array<std::uint8_t, 33> head_{};  // the signature and IHDR
  std::array<std::uint8_t, 28> tail_{};  // the checksum's IDAT chunk, when needed, and IEND
  std::vector<std::unique_ptr<Strip>> strips_;
};

}  // namespace crx
