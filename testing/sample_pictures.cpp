// Sample pictures that look and compress like real artwork, and simple shapes to paint.
#include "testing/sample_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

namespace crx::test {
namespace {

// splitmix64: a small, well-mixed generator, so each seed gives its own scene.
struct Random {
  // The painters share one generator by reference, so the order of draws is part of the picture:
  // adding or removing a draw changes everything drawn from it afterwards.
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A value in [low, high).
  float uniform(float low, float high) {
    // The top 24 bits, divided by 2^24, give a fraction below 1; a float holds 24-bit integers
    // exactly, so the conversion loses nothing.
    return low + (high - low) * static_cast<float>(next() >> 40) / 16777216.0f;
  }
  // Needs high >= low. between(-15, 15) takes the draw modulo 31, giving 0..30, and adds -15.
  int between(int low, int high) {  // inclusive
    return low + static_cast<int>(next() % static_cast<std::uint64_t>(high - low + 1));
  }
};

// A cheap per-pixel hash for grain and noise.
std::uint32_t pixel_hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  // Depends on position and seed alone, so it uses up no draws from Random and can be asked for in
  // any pixel order. The 32-bit products wrap by design.
  std::uint32_t h = x * 0x9E3779B1u ^ (y + 0x632BE5ABu) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

// Takes an int so that sums outside a byte saturate instead of wrapping: 250 + 15 becomes 255, not
// 9.
std::uint8_t clamp_byte(int v) {
  return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

// The bytes promote to signed int, so fading downwards works too, and t256 = 256 yields b exactly.
// From 190 to 235 at 128: 45 * 128 / 256 = 22, result 212.
Bgra mix(Bgra a, Bgra b, int t256) {  // a + (b - a) * t / 256
  auto one = [t256](std::uint8_t from, std::uint8_t to) {
    return clamp_byte(from + ((to - from) * t256) / 256);
  };
  return {one(a.blue, b.blue), one(a.green, b.green), one(a.red, b.red), one(a.alpha, b.alpha)};
}

// Values over 100 brighten, saturating at 255; alpha is left alone. A channel of 200 at 55 percent
// becomes 110.
Bgra shaded(Bgra c, int percent) {
  return {clamp_byte(c.blue * percent / 100), clamp_byte(c.green * percent / 100),
          clamp_byte(c.red * percent / 100), c.alpha};
}

// Blends `colour` into the pixel at `at` with coverage 0..256.
void blend(Picture& picture, std::size_t at, Bgra colour, int coverage) {
  // The span is bpp bytes long, so with 3 bytes per pixel the loop below never touches an alpha
  // byte.
  const std::span<std::uint8_t> p =
      std::span<std::uint8_t>(picture.pixels).subspan(at, picture.bpp);
  const std::uint8_t channels[4] = {colour.blue, colour.green, colour.red, colour.alpha};
  // For coverage 0..256 the result stays between the old value and the colour's, so the cast needs
  // no clamp. From 100 towards 200 at coverage 128: (12800 + 128) / 256 = 50, giving 150. Alpha
  // moves towards the colour's alpha like any other channel; it does not act as opacity.
  for (std::uint32_t c = 0; c < picture.bpp; ++c)
    p[c] = static_cast<std::uint8_t>(p[c] + ((channels[c] - p[c]) * coverage + 128) / 256);
}

// Paints the pixels of the box [x0, x1) x [y0, y1) (clipped to the picture) that a shape
// covers. `distance(fx, fy)` is the signed distance of a pixel centre from the shape's
// edge (negative inside), `colour(x, y)` the shape's colour there; the edge is
// anti-aliased over one pixel, and `opacity` (0..256) scales the coverage.
template <typename Distance, typename Colour>
void paint_shape(Picture& picture, float x0, float y0, float x1, float y1, Distance distance,
                 Colour colour, int opacity = 256) {
  // Clamps before the cast because converting a negative float to an unsigned type is undefined. A
  // shape wholly outside the picture ends up with an empty range and paints nothing.
  const auto clip = [](float v, std::uint32_t limit) {
    return static_cast<std::uint32_t>(std::clamp(v, 0.0f, static_cast<float>(limit)));
  };
  // The extra pixel on each side leaves room for the soft edge, which reaches half a pixel beyond
  // the shape.
  const std::uint32_t left = clip(std::floor(x0) - 1, picture.width);
  const std::uint32_t right = clip(std::ceil(x1) + 1, picture.width);
  const std::uint32_t top = clip(std::floor(y0) - 1, picture.height);
  const std::uint32_t bottom = clip(std::ceil(y1) + 1, picture.height);
  for (std::uint32_t y = top; y < bottom; ++y) {
    const float fy = static_cast<float>(y) + 0.5f;
    std::size_t at = (std::size_t{y} * picture.width + left) * picture.bpp;
    for (std::uint32_t x = left; x < right; ++x, at += picture.bpp) {
      const float d = distance(static_cast<float>(x) + 0.5f, fy);
      // Skipping is harmless to `at`, which advances in the loop header together with x.
      if (d >= 0.5f) continue;
      // A centre exactly on the edge (d = 0) gets 128, one 0.25 outside gets 64. With opacity 200
      // the 128 becomes 100.
      const int coverage = d <= -0.5f ? 256 : static_cast<int>((0.5f - d) * 256.0f);
      blend(picture, at, colour(x, y), coverage * opacity / 256);
    }
  }
}

float disc_distance(float fx, float fy, float cx, float cy, float radius) {
  return std::sqrt((fx - cx) * (fx - cx) + (fy - cy) * (fy - cy)) - radius;
}

// Folds the point into one quadrant with abs and measures it against the rectangle shrunk by
// `corner`; subtracting `corner` at the end grows it back with round corners. For a 20 x 10 box
// with corner 2, the middle of the right side gives qx = 2, qy = -3 and distance 0, while the
// centre gives -3 - 2 = -5. `corner` must not exceed half the shorter side, which the callers
// ensure.
float rounded_rect_distance(float fx, float fy, float left, float top, float right, float bottom,
                            float corner) {
  const float cx = (left + right) / 2, cy = (top + bottom) / 2;
  const float qx = std::abs(fx - cx) - ((right - left) / 2 - corner);
  const float qy = std::abs(fy - cy) - ((bottom - top) / 2 - corner);
  const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - corner;
}

// kPalettes fills these by position, so reordering the members would silently swap colours. Each
// colour is listed blue, green, red, alpha.
struct Palette {
  Bgra sky_top, sky_horizon, hills, ground_near, ground_far, sun;
};

// Some daylight and dusk moods; the seed picks one and shifts it a little.
constexpr Palette kPalettes[] = {
    {{190, 120, 60, 255},
     {235, 215, 190, 255},
     {170, 150, 120, 255},
     {40, 110, 60, 255},
     {80, 160, 110, 255},
     {120, 230, 255, 255}},
    {{110, 50, 60, 255},
     {120, 160, 245, 255},
     {120, 90, 110, 255},
     {50, 70, 90, 255},
     {80, 110, 140, 255},
     {150, 220, 255, 255}},
    {{160, 90, 40, 255},
     {220, 200, 210, 255},
     {150, 140, 150, 255},
     {60, 130, 130, 255},
     {110, 170, 160, 255},
     {200, 245, 255, 255}},
};

// Each channel gets its own draw. A braced list is evaluated left to right, which keeps the draw
// order fixed; function arguments would not guarantee that.
Bgra jitter(Bgra c, Random& random) {
  return {clamp_byte(c.blue + random.between(-15, 15)),
          clamp_byte(c.green + random.between(-15, 15)),
          clamp_byte(c.red + random.between(-15, 15)), c.alpha};
}

// Sky gradient above, hills and ground below a wavy horizon, grain on the ground and
// faint noise everywhere.
void paint_backdrop(Picture& picture, const Palette& palette, Random& random, std::uint32_t seed) {
  const std::uint32_t w = picture.width, h = picture.height, bpp = picture.bpp;
  const float phase1 = random.uniform(0, 6.28f), phase2 = random.uniform(0, 6.28f);
  const float tau = 2 * std::numbers::pi_v<float>;
  // One height per column. The waves keep the horizon within 0.61..0.71 of the height and the hill
  // line within 0.44..0.60, so the hills rise above the ground in every column.
  std::vector<float> horizon(w), hill_line(w);
  for (std::uint32_t x = 0; x < w; ++x) {
    const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(w);
    horizon[x] = static_cast<float>(h) * (0.66f + 0.035f * std::sin(u * tau * 1.3f + phase1) +
                                          0.015f * std::sin(u * tau * 3.7f + phase2));
    hill_line[x] = static_cast<float>(h) * (0.52f + 0.06f * std::sin(u * tau * 0.8f + phase2) +
                                            0.02f * std::sin(u * tau * 5.1f + phase1));
  }
  // A slight warm tint to the right, per column.
  std::vector<int> tint(w);
  // Widened to 64 bits before multiplying; across 480 columns the tint runs from 0 to 17.
  for (std::uint32_t x = 0; x < w; ++x)
    tint[x] = static_cast<int>(std::int64_t{x} * 18 / std::max<std::uint32_t>(w, 1));

  for (std::uint32_t y = 0; y < h; ++y) {
    const float fy = static_cast<float>(y) + 0.5f;
    // The sky gradient is complete two thirds of the way down: with 270 rows, row 90 gives 128 and
    // rows from 180 on are capped at 256. The max avoids dividing by zero when h * 2 / 3 is 0, as
    // for a single row.
    const int t_sky =
        static_cast<int>(std::int64_t{y} * 256 / std::max<std::uint32_t>(h * 2 / 3, 1));
    const Bgra sky = mix(palette.sky_top, palette.sky_horizon, std::min(t_sky, 256));
    // Runs over the full height, not from the horizon down, so the ground's first visible rows are
    // already well on the way to ground_near.
    const int t_ground = static_cast<int>(std::int64_t{y} * 256 / std::max<std::uint32_t>(h, 1));
    const Bgra ground = mix(palette.ground_far, palette.ground_near, t_ground);
    std::size_t at = std::size_t{y} * w * bpp;
    for (std::uint32_t x = 0; x < w; ++x, at += bpp) {
      const std::span<std::uint8_t> p = std::span<std::uint8_t>(picture.pixels).subspan(at, bpp);
      const std::uint32_t noise = pixel_hash(x, y, seed);
      // Sky, with faint dithering of the gradient (-1..+1 steps) in short horizontal
      // spans, as a gradient tool leaves it; per-pixel grain is kept for the ground.
      const int lift = static_cast<int>(pixel_hash(x >> 2, y, seed) % 3) - 1;
      // Written in every row, even where ground will cover it, since the blends below start from
      // this value. One lift for all three channels varies brightness rather than hue.
      p[0] = clamp_byte(sky.blue + lift);
      p[1] = clamp_byte(sky.green + lift);
      p[2] = clamp_byte(sky.red + tint[x] + lift);
      if (bpp == 4) p[3] = 255;
      // Distant hills, then the ground, each with an anti-aliased top edge.
      const float hill_cover = fy - hill_line[x] + 0.5f;
      // A row centre 0.25 above the line gives 0.25 and coverage 64; half a pixel below it or more
      // gives the full 256.
      if (hill_cover > 0)
        blend(picture, at, palette.hills, std::min(static_cast<int>(hill_cover * 256), 256));
      const float ground_cover = fy - horizon[x] + 0.5f;
      if (ground_cover > 0) {
        // Maps to -10..10, doubled for green so that the grain looks like grass.
        const int grain = static_cast<int>((noise >> 8) % 21) - 10;  // grass texture
        const Bgra grass{clamp_byte(ground.blue + grain), clamp_byte(ground.green + grain * 2),
                         clamp_byte(ground.red + grain), 255};
        blend(picture, at, grass, std::min(static_cast<int>(ground_cover * 256), 256));
      }
    }
  }
}

// A sun with a halo that lightens the sky around it.
void paint_sun(Picture& picture, const Palette& palette, Random& random, float scale) {
  const float cx = static_cast<float>(picture.width) * random.uniform(0.6f, 0.85f);
  const float cy = static_cast<float>(picture.height) * random.uniform(0.15f, 0.3f);
  const float radius = scale * 0.07f, halo = scale * 0.25f;
  const float halo2 = halo * halo;
  // The halo: opacity falls off with the squared distance, so no root per pixel.
  const std::uint32_t left = static_cast<std::uint32_t>(std::max(0.0f, cx - halo));
  const std::uint32_t right =
      static_cast<std::uint32_t>(std::clamp(cx + halo, 0.0f, static_cast<float>(picture.width)));
  // The halo can start above row 0: in a square picture a sun at 0.15 of the height has its halo
  // top at -0.1, which must be clamped before the unsigned cast.
  const std::uint32_t top = static_cast<std::uint32_t>(std::max(0.0f, cy - halo));
  const std::uint32_t bottom =
      static_cast<std::uint32_t>(std::clamp(cy + halo, 0.0f, static_cast<float>(picture.height)));
  for (std::uint32_t y = top; y < bottom; ++y) {
    const float dy = static_cast<float>(y) + 0.5f - cy;
    for (std::uint32_t x = left; x < right; ++x) {
      const float dx = static_cast<float>(x) + 0.5f - cx;
      // 1 at the centre and 0 at the halo's rim. Halfway out t is 0.75, giving coverage 84; the
      // peak is 150 of 256, so the sky still shows through.
      const float t = 1.0f - (dx * dx + dy * dy) / halo2;
      if (t <= 0) continue;
      blend(picture, (std::size_t{y} * picture.width + x) * picture.bpp, palette.sun,
            static_cast<int>(t * t * 150));
    }
  }
  // Painted after the halo so that the solid disc lies on top of it.
  paint_disc(picture, cx, cy, radius, palette.sun);
}

// Soft clouds: overlapping translucent discs.
void paint_clouds(Picture& picture, Random& random, float scale) {
  for (int cloud = 0; cloud < 3; ++cloud) {
    const float cx = static_cast<float>(picture.width) * random.uniform(0.05f, 0.6f);
    const float cy = static_cast<float>(picture.height) * random.uniform(0.08f, 0.35f);
    const float size = scale * random.uniform(0.04f, 0.07f);
    for (int puff = 0; puff < 5; ++puff) {
      // Five centres 0.9 * size apart, from -1.8 to +1.8 around cx; the odd ones sit half a size
      // higher and the middle one is the largest.
      const float px = cx + size * (static_cast<float>(puff) - 2.0f) * 0.9f;
      const float py = cy - size * (puff % 2 == 0 ? 0.0f : 0.5f);
      const float r = size * (puff == 2 ? 1.3f : 0.9f);
      // Opacity 200 of 256 lets the sky through, and overlapping puffs build up to a denser white.
      paint_shape(
          picture, px - r, py - r, px + r, py + r,
          [&](float fx, float fy) { return disc_distance(fx, fy, px, py, r); },
          [](std::uint32_t, std::uint32_t) {
            return Bgra{250, 250, 250, 255};
          },
          200);
    }
  }
}

// Houses (shaded rounded rectangles with a striped window panel) and trees (discs on
// trunks) standing on the ground.
void paint_scenery(Picture& picture, Random& random, float scale) {
  const float w = static_cast<float>(picture.width), h = static_cast<float>(picture.height);
  // Nothing keeps houses and trees apart; whatever is painted later covers what is there.
  // Positions follow width and height, sizes the shorter side, so proportions survive any aspect
  // ratio.
  for (int house = 0; house < 3; ++house) {
    const float left = w * random.uniform(0.05f, 0.8f);
    const float width = scale * random.uniform(0.12f, 0.2f);
    const float bottom = h * random.uniform(0.8f, 0.92f);
    const float top = bottom - scale * random.uniform(0.12f, 0.22f);
    const Bgra wall{clamp_byte(random.between(120, 230)), clamp_byte(random.between(120, 230)),
                    clamp_byte(random.between(150, 240)), 255};
    // Needs no clamp: the narrowest wall is 0.12 * scale, whose half is well above this.
    const float corner = scale * 0.015f;
    paint_shape(
        picture, left, top, left + width, bottom,
        [&](float fx, float fy) {
          return rounded_rect_distance(fx, fy, left, top, left + width, bottom, corner);
        },
        [&](std::uint32_t, std::uint32_t y) {  // darker towards the ground
          // From 100 percent at the top to 75 at the bottom: for a wall from 100 to 140, row 120
          // gives 100 - 12 = 88.
          return shaded(
              wall, 100 - static_cast<int>((static_cast<float>(y) - top) * 25 / (bottom - top)));
        });
    // Roof: a flat darker band with rounded ends.
    paint_rounded_rect(picture, left - corner * 2, top - scale * 0.03f, left + width + corner * 2,
                       top + scale * 0.01f, scale * 0.015f, shaded(wall, 55));
    // Window panel with fine horizontal stripes (blinds): detail that repeats.
    const float wl = left + width * 0.2f, wr = left + width * 0.55f;
    const float wt = top + (bottom - top) * 0.2f, wb = top + (bottom - top) * 0.55f;
    // paint_shape does not limit the corner, so it is done here. At scale 20 a house may be 2.4
    // wide and its window 0.84, which cuts the corner to 0.42.
    const float window_corner = std::min({2.0f, (wr - wl) / 2, (wb - wt) / 2});
    paint_shape(
        picture, wl, wt, wr, wb,
        [&](float fx, float fy) {
          return rounded_rect_distance(fx, fy, wl, wt, wr, wb, window_corner);
        },
        [](std::uint32_t, std::uint32_t y) {
          return y % 3 == 0 ? Bgra{60, 70, 80, 255} : Bgra{200, 230, 240, 255};
        });
  }
  for (int tree = 0; tree < 5; ++tree) {
    const float cx = w * random.uniform(0.03f, 0.97f);
    const float base = h * random.uniform(0.82f, 0.97f);
    const float r = scale * random.uniform(0.04f, 0.08f);
    const float trunk = r * 0.25f;
    // Painted before the crown, which reaches down to 0.8 * r above the base and so hides the
    // upper half of this 1.6 * r trunk.
    paint_rounded_rect(picture, cx - trunk / 2, base - r * 1.6f, cx + trunk / 2, base, trunk / 3,
                       Bgra{30, 60, 90, 255});
    const Bgra leaves{clamp_byte(random.between(30, 70)), clamp_byte(random.between(110, 170)),
                      clamp_byte(random.between(40, 90)), 255};
    const float cy = base - r * 1.8f;
    paint_shape(
        picture, cx - r, cy - r, cx + r, cy + r,
        [&](float fx, float fy) { return disc_distance(fx, fy, cx, cy, r); },
        [&](std::uint32_t x, std::uint32_t y) {  // light from the upper right
          const float lx = static_cast<float>(x) - cx, ly = static_cast<float>(y) - cy;
          // lx - ly grows to the right and upwards, as y points down. The centre gets 90 percent,
          // the rightmost point 115.
          return shaded(leaves, 90 + static_cast<int>((lx - ly) * 25 / r));
        });
  }
}

// With 4 bytes per pixel: opaque in the centre, fading smoothly to transparent over a
// border band (rounded at the corners).
void fade_alpha(Picture& picture) {
  const std::uint32_t w = picture.width, h = picture.height;
  // The band is an eighth of the shorter side and at least one pixel, so the division by it below
  // is defined. A 640 x 400 picture has a band of 50 and an opaque centre reaching 270 by 150 from
  // the middle.
  const float band = std::max(1.0f, static_cast<float>(std::min(w, h)) / 8);
  const float half_w = static_cast<float>(w) / 2 - band, half_h = static_cast<float>(h) / 2 - band;
  for (std::uint32_t y = 0; y < h; ++y) {
    const float dy =
        std::max(0.0f, std::abs(static_cast<float>(y) + 0.5f - static_cast<float>(h) / 2) - half_h);
    // Points at the alpha byte and steps by 4, so this is valid only for 4 bytes per pixel;
    // sample_artwork checks that.
    std::size_t at = std::size_t{y} * w * 4 + 3;
    for (std::uint32_t x = 0; x < w; ++x, at += 4) {
      const float dx = std::max(
          0.0f, std::abs(static_cast<float>(x) + 0.5f - static_cast<float>(w) / 2) - half_w);
      if (dx == 0 && dy == 0) continue;  // the opaque centre
      // Combining dx and dy as a distance rounds the corners; there it can exceed the band, hence
      // the cap at 1.
      const float t = std::min(1.0f, std::sqrt(dx * dx + dy * dy) / band);
      const float s = 1 - t * t * (3 - 2 * t);  // smoothstep down
      // Scales the alpha already there, rounding to nearest: 255 at s = 0.5 becomes 128. The
      // colour bytes stay, even under full transparency.
      picture.pixels[at] = static_cast<std::uint8_t>(picture.pixels[at] * s + 0.5f);
    }
  }
}

}  // namespace

void paint_disc(Picture& picture, float centre_x, float centre_y, float radius, Bgra colour) {
  paint_shape(
      picture, centre_x - radius, centre_y - radius, centre_x + radius, centre_y + radius,
      [&](float fx, float fy) { return disc_distance(fx, fy, centre_x, centre_y, radius); },
      [&](std::uint32_t, std::uint32_t) { return colour; });
}

void paint_rounded_rect(Picture& picture, float left, float top, float right, float bottom,
                        float corner_radius, Bgra colour) {
  // Requires right >= left and bottom >= top, as std::clamp is undefined when its upper bound is
  // below the lower. A corner of 50 on a 12 x 14 box becomes 6.
  const float corner = std::clamp(corner_radius, 0.0f, std::min(right - left, bottom - top) / 2);
  paint_shape(
      picture, left, top, right, bottom,
      [&](float fx, float fy) {
        return rounded_rect_distance(fx, fy, left, top, right, bottom, corner);
      },
      [&](std::uint32_t, std::uint32_t) { return colour; });
}

// Paints from back to front with everything derived from the arguments, so equal arguments repeat
// the same picture and tests can rely on it.
Picture sample_artwork(std::uint32_t width, std::uint32_t height, std::uint32_t bpp,
                       std::uint32_t seed) {
  Picture picture = blank_picture(width, height, bpp);
  // An empty picture leaves before scale becomes 0, which paint_sun would divide by through halo2.
  if (width == 0 || height == 0) return picture;
  Random random{seed * 0x9E3779B97F4A7C15ull + 1};
  constexpr std::size_t kPaletteCount = sizeof kPalettes / sizeof kPalettes[0];
  // A copy, since the jitter below modifies it. Seeds 1 and 2 select the second and third
  // palettes; the sun's colour is not shifted.
  Palette palette = kPalettes[seed % kPaletteCount];
  for (Bgra* c : {&palette.sky_top, &palette.sky_horizon, &palette.hills, &palette.ground_near,
                  &palette.ground_far})
    *c = jitter(*c, random);
  const float scale = static_cast<float>(std::min(width, height));

  paint_backdrop(picture, palette, random, seed);
  paint_sun(picture, palette, random, scale);
  paint_clouds(picture, random, scale);
  paint_scenery(picture, random, scale);
  // Has to come last: the painters pull alpha towards 255 and would undo the fade wherever they
  // overlap the border.
  if (bpp == 4) fade_alpha(picture);
  return picture;
}

}  // namespace crx::test
