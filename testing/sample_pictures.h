// Sample pictures that look and compress like real artwork, and simple shapes to paint.
#pragma once

#include <cstdint>

#include "testing/crx_encoder.h"

namespace crx::test {

// A colour in canvas byte order.
struct Bgra {
  std::uint8_t blue = 0, green = 0, red = 0, alpha = 255;
};

// A landscape-like scene: sky and ground gradients with a wavy anti-aliased horizon,
// a sun with a halo, flat discs and rounded rectangles with soft edges and shading,
// a striped panel, grain on the ground and faint noise everywhere. With bpp 4 the
// picture is opaque in the centre and fades out towards its edges. The same arguments
// always give the same picture; positions scale with the size, so small and large
// versions look alike. Cheap per pixel (used for 4096 x 4096 benchmark inputs).
[[nodiscard]] Picture sample_artwork(std::uint32_t width, std::uint32_t height, std::uint32_t bpp,
                                     std::uint32_t seed = 1);

// Paints a filled disc with an anti-aliased edge (centre and radius in pixels; pixel
// (x, y) covers x..x+1, y..y+1). The colour is blended by coverage into blue, green,
// red and, with bpp 4, alpha.
void paint_disc(Picture& picture, float centre_x, float centre_y, float radius, Bgra colour);

// Paints a filled rectangle from (left, top) to (right, bottom) with corners rounded
// by `corner_radius` and an anti-aliased edge, blended like paint_disc.
void paint_rounded_rect(Picture& picture, float left, float top, float right, float bottom,
                        float corner_radius, Bgra colour);

}  // namespace crx::test
