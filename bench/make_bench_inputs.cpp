// make_bench_inputs <dir>: writes the inputs of the whole-tool benchmark (run_tools.sh).
//
//   pictures/screen_1920x1080x4.crx   artwork, predicted rows (per row the best of types
//   pictures/screen_1920x1080x3.crx   0..3), payload mode 2, zlib level 6
//   pictures/poster_4096x4096x4.crx
//   pictures/poster_4096x4096x3.crx
//   pictures/screen_1920x1080x4_planes.crx   the same with byte-run planes rows (type 4)
//   sprites/sprite_NNN.crx            200 sprites of 256 x 256, 4 bytes per pixel
//   scenes.crm                        a CRXB archive of 100 images: 70 backgrounds, then 30
//                                     CRXD difference entries over them (half full-size,
//                                     half placed rectangles in payload mode 3)
//   scene_images/NNN.crx              every CRX image of scenes.crm as a file of its own
//                                     (for difference entries, the inline image)
//   data.pck                          a PCK archive of 240 entries, 300 MB in all
//   pck_entries/file_NNN.bin          its entries as files of their own
//   tiny.pck                          a PCK archive of 50,000 entries of 16 to 271 bytes
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_inputs.h"
#include "testing/crx_encoder.h"
#include "testing/crxb_builder.h"
#include "testing/pck_builder.h"
#include "testing/sample_pictures.h"
#include "testing/temp_dir.h"

namespace crx::bench {
namespace {

std::vector<std::uint8_t> encode_predicted(const test::Picture& picture,
                                           test::EncodeOptions options = {}) {
  options.row_types = predicted_row_types(picture);
  return test::encode_crxg(picture, options);
}

std::string numbered(const char* prefix, std::size_t n, const char* suffix) {
  char text[64];
  std::snprintf(text, sizeof text, "%s%03zu%s", prefix, n, suffix);
  return text;
}

void make_pictures(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  for (const std::uint32_t bpp : {4u, 3u}) {
    const std::string depth = std::to_string(bpp);
    test::write_bytes((dir / ("screen_1920x1080x" + depth + ".crx")).string(),
                      encode_predicted(artwork(1920, 1080, bpp)));
    test::write_bytes((dir / ("poster_4096x4096x" + depth + ".crx")).string(),
                      encode_predicted(artwork(4096, 4096, bpp)));
  }
  test::write_bytes((dir / "screen_1920x1080x4_planes.crx").string(),
                    test::encode_crxg(artwork(1920, 1080, 4), {.row_types = {4}}));
}

void make_sprites(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  for (std::uint32_t n = 0; n < 200; ++n) {
    const test::Picture sprite = test::sample_artwork(256, 256, 4, n + 1);
    test::write_bytes((dir / numbered("sprite_", n, ".crx")).string(), encode_predicted(sprite));
  }
}

// Backgrounds of the sizes a game uses, and changes painted over some of them.
void make_scenes(const std::filesystem::path& archive_path,
                 const std::filesystem::path& images_dir) {
  std::filesystem::create_directories(images_dir);
  constexpr std::size_t kBackgrounds = 70, kDifferences = 30;
  constexpr test::Bgra kLamp{140, 230, 255, 255};
  constexpr test::Bgra kDoor{170, 90, 40, 255};
  struct Geometry {
    std::uint32_t width, height, bpp;
  };
  const Geometry sizes[] = {{1280, 720, 3}, {1280, 720, 4}, {800, 600, 3}, {640, 480, 4}};

  std::vector<test::CrxbItem> items;
  std::vector<test::Picture> backgrounds;
  for (std::size_t n = 0; n < kBackgrounds; ++n) {
    const Geometry g = sizes[n % std::size(sizes)];
    backgrounds.push_back(
        test::sample_artwork(g.width, g.height, g.bpp, static_cast<std::uint32_t>(n + 1)));
    items.push_back({numbered("bg", n, ""), encode_predicted(backgrounds.back())});
  }
  for (std::size_t n = 0; n < kDifferences; ++n) {
    const std::size_t base_index = n * 2;
    const test::Picture& base = backgrounds[base_index];
    const float w = static_cast<float>(base.width), h = static_cast<float>(base.height);
    test::Picture changed = base;
    test::paint_disc(changed, w * 0.3f, h * 0.25f, h * 0.08f, kLamp);
    test::paint_rounded_rect(changed, w * 0.55f, h * 0.5f, w * 0.7f, h * 0.85f, 6, kDoor);
    const test::Picture delta = test::difference(base, changed);
    std::vector<std::uint8_t> image;
    if (n % 2 == 0) {
      image = encode_predicted(delta);
    } else {
      // Only the rectangle around the changes, placed on the base's canvas.
      const auto x = static_cast<std::uint32_t>(w * 0.2f), y = static_cast<std::uint32_t>(h * 0.1f);
      const auto cw = static_cast<std::uint32_t>(w * 0.55f),
                 ch = static_cast<std::uint32_t>(h * 0.8f);
      const auto u16 = [](std::uint32_t v) { return static_cast<std::uint16_t>(v); };
      image = encode_predicted(test::crop(delta, x, y, cw, ch),
                               {.payload_mode = 3,
                                .delta = test::DeltaFields{.base_width = u16(base.width),
                                                           .base_height = u16(base.height),
                                                           .x_offset = u16(x),
                                                           .y_offset = u16(y),
                                                           .image_width = u16(cw),
                                                           .image_height = u16(ch)}});
    }
    items.push_back({numbered("bg", base_index, "_changed"),
                     test::make_crxd(numbered("bg", base_index, ""), image)});
    test::write_bytes((images_dir / numbered("", kBackgrounds + n, ".crx")).string(), image);
  }
  for (std::size_t n = 0; n < kBackgrounds; ++n)
    test::write_bytes((images_dir / numbered("", n, ".crx")).string(), items[n].data);
  test::write_bytes(archive_path.string(), test::build_crxb(items).bytes);
}

// Entries of 1.25 MB of well-mixed bytes: what they hold does not matter to a copy. They
// are also written as files of their own, for cp to copy the same files.
void make_pck(const std::filesystem::path& path, const std::filesystem::path& entries_dir) {
  std::filesystem::create_directories(entries_dir);
  constexpr std::size_t kEntries = 240, kEntryBytes = 1250 * 1000;
  std::vector<test::PckItem> items;
  std::uint64_t state = 1;
  for (std::size_t n = 0; n < kEntries; ++n) {
    std::vector<std::uint8_t> bytes(kEntryBytes);
    for (std::uint8_t& b : bytes) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      b = static_cast<std::uint8_t>(state >> 56);
    }
    test::write_bytes((entries_dir / numbered("file_", n, ".bin")).string(), bytes);
    items.push_back({.name = numbered("file_", n, ".bin"), .bytes = std::move(bytes)});
  }
  test::write_bytes(path.string(), test::build_pck(items));
}

// Many tiny entries: what each output costs beyond its bytes (a file made, looked at, named).
void make_tiny_pck(const std::filesystem::path& path) {
  constexpr std::size_t kEntries = 50000;
  std::vector<test::PckItem> items;
  items.reserve(kEntries);
  std::uint64_t state = 7;
  for (std::size_t n = 0; n < kEntries; ++n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    std::vector<std::uint8_t> bytes(16 + (state >> 56));
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(n + (&b - bytes.data()));
    char name[32];
    std::snprintf(name, sizeof name, "t%06zu.dat", n);
    items.push_back({.name = name, .bytes = std::move(bytes)});
  }
  test::write_bytes(path.string(), test::build_pck(items));
}

int run(const std::filesystem::path& dir) {
  make_pictures(dir / "pictures");
  make_sprites(dir / "sprites");
  make_scenes(dir / "scenes.crm", dir / "scene_images");
  make_pck(dir / "data.pck", dir / "pck_entries");
  make_tiny_pck(dir / "tiny.pck");
  return 0;
}

}  // namespace
}  // namespace crx::bench

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <dir>\n", argv[0]);
    return 1;
  }
  try {
    return crx::bench::run(argv[1]);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s: %s\n", argv[0], failure.what());
    return 1;
  }
}
