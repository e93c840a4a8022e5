// The loops that place one picture row on the canvas, and the byte-run decoder of a plane,
// each in a portable form and in 16-byte vectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace crx {

enum class KernelSet : std::uint8_t {
  kPortable,  // byte loops, on any processor
  kVector,    // 16-byte vectors (SSE2, which every x86-64 processor has); on other
              // processors the same as kPortable
};

// What row reconstruction uses.
inline constexpr KernelSet kFastestKernels = KernelSet::kVector;

// Whether kVector holds vector code in this build, or is the portable set again.
[[nodiscard]] bool vector_kernels_built();

// The kernels of one set for one pixel format. Each row kernel places the `width` pixels
// (0 or more) of one picture row on the canvas row `out`, from `stored`, the row's stored
// pixels (alpha, blue, green, red; or blue, green, red), and `above`, the canvas row above
// it; all three hold width x bpp bytes, and `out` overlaps neither of the others. No byte of
// `out` past the row's pixels is written, and nothing past the others is read.
struct RowKernels {
  // kRowLeft: pixel j on pixel j - 1 of `out`; pixel 0 on none.
  void (*left)(std::uint8_t* out, const std::uint8_t* stored, std::size_t width);
  // kRowUp: pixel j on pixel j of `above`.
  void (*up)(std::uint8_t* out, const std::uint8_t* stored, const std::uint8_t* above,
             std::size_t width);
  // kRowUpLeft: pixel j on pixel j - 1 of `above`; pixel 0 on none.
  void (*up_left)(std::uint8_t* out, const std::uint8_t* stored, const std::uint8_t* above,
                  std::size_t width);
  // kRowUpRight: pixel j on pixel j + 1 of `above`; the last pixel on none.
  void (*up_right)(std::uint8_t* out, const std::uint8_t* stored, const std::uint8_t* above,
                   std::size_t width);
  // The unexpected row types: every pixel on none.
  void (*alone)(std::uint8_t* out, const std::uint8_t* stored, std::size_t width);
  // kRowPlanes: the decoded planes, `width` bytes each, interleaved onto `out` without a
  // neighbour; `alpha` is only read with 4 bytes a pixel.
  void (*planes)(std::uint8_t* out, const std::uint8_t* alpha, const std::uint8_t* blue,
                 const std::uint8_t* green, const std::uint8_t* red, std::size_t width);
  // unrle_plane (row_reconstruction.h), the same for every pixel format.
  bool (*unrle_plane)(std::span<const std::uint8_t> stream, std::size_t& position,
                      std::span<std::uint8_t> plane);
};

// The kernels for pixels of `bpp` bytes (3 or 4) under the alpha rule `invert_alpha` (only
// with bpp 4: the stream codes inverted alpha, as it does for colour types other than 2).
[[nodiscard]] const RowKernels& row_kernels(KernelSet set, std::uint32_t bpp, bool invert_alpha);

}  // namespace crx
