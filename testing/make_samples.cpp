// make_samples <dir>: writes a sample CRX image, CRXB archive and PCK archive into <dir>.
//
//   title.crx    640 x 400, 4 bytes per pixel, row types 0..4 in turn, payload mode 2
//   scenes.crm   bg         a 480 x 270 picture, 3 bytes per pixel
//                bg2        a CRXD entry over "bg" with an inline difference image (a
//                           lamp lit in the sky, a balloon over the hills)
//                bg3        a CRXD entry over "bg" whose body is a CRXJ reference to bg3_delta
//                bg3_delta  a placed difference image (payload mode 3): only the changed
//                           rectangle, at its offsets on the 480 x 270 base
//                notes.txt  plain text
//   system.pck   readme.txt, title.crx (the bytes above) and a block of binary data
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "testing/crx_encoder.h"
#include "testing/crxb_builder.h"
#include "testing/pck_builder.h"
#include "testing/sample_pictures.h"
#include "testing/temp_dir.h"

namespace crx::test {
namespace {

std::vector<std::uint8_t> text_bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

std::vector<std::uint8_t> make_title() {
  const Picture title = sample_artwork(640, 400, 4, 1);
  return encode_crxg(title, EncodeOptions{.row_types = {0, 1, 2, 3, 4}});
}

std::vector<std::uint8_t> make_scenes() {
  const Picture bg = sample_artwork(480, 270, 3, 2);

  // bg2: a lamp lit in the sky and a red balloon over the hills.
  Picture lit = bg;
  paint_disc(lit, 60, 40, 18, Bgra{140, 230, 255, 255});
  paint_disc(lit, 380, 120, 22, Bgra{60, 60, 220, 255});
  paint_rounded_rect(lit, 374, 142, 386, 156, 3, Bgra{40, 70, 110, 255});
  const std::vector<std::uint8_t> bg2 =
      make_crxd("bg", encode_crxg(difference(bg, lit), EncodeOptions{.row_types = {0, 1}}));

  // bg3: a door painted blue in a 64 x 48 rectangle at (200, 180); only that rectangle
  // is stored, placed on the base through the delta sub-header.
  constexpr std::uint32_t kX = 200, kY = 180, kWidth = 64, kHeight = 48;
  Picture painted = bg;
  paint_rounded_rect(painted, kX + 8, kY + 6, kX + 40, kY + 44, 4, Bgra{170, 90, 40, 255});
  paint_disc(painted, kX + 48, kY + 24, 6, Bgra{60, 200, 240, 255});
  const Picture change = crop(difference(bg, painted), kX, kY, kWidth, kHeight);
  const std::vector<std::uint8_t> bg3_delta =
      encode_crxg(change, EncodeOptions{.row_types = {4, 0},
                                        .payload_mode = 3,
                                        .delta = DeltaFields{.base_width = 480,
                                                             .base_height = 270,
                                                             .x_offset = kX,
                                                             .y_offset = kY,
                                                             .image_width = kWidth,
                                                             .image_height = kHeight}});

  const std::vector<std::uint8_t> notes = text_bytes(
      "Scene notes\n"
      "bg   - the village at dusk\n"
      "bg2  - the same with the lamp lit and the balloon up\n"
      "bg3  - the door painted blue\n");

  // The reference in bg3 must name bg3_delta's data offset, which follows from the
  // sizes of the entries before it; a CRXD entry holding a CRXJ block has a fixed size.
  const std::vector<std::uint8_t> bg_crx = encode_crxg(bg);
  const std::vector<std::size_t> sizes = {bg_crx.size(), bg2.size(), kCrxdHeaderSize + kCrxjSize,
                                          bg3_delta.size(), notes.size()};
  const std::vector<std::uint8_t> bg3 =
      make_crxd("bg", make_crxj(crxb_data_offset(sizes.size(), sizes, 3)));

  const std::vector<CrxbItem> items = {
      {"bg", bg_crx}, {"bg2", bg2}, {"bg3", bg3}, {"bg3_delta", bg3_delta}, {"notes.txt", notes}};
  return build_crxb(items).bytes;
}

std::vector<std::uint8_t> make_system(const std::vector<std::uint8_t>& title) {
  std::vector<std::uint8_t> binary(1024);
  for (std::size_t i = 0; i < binary.size(); ++i)
    binary[i] = static_cast<std::uint8_t>((i * 37 + (i >> 4)) & 0xFF);
  const std::vector<PckItem> items = {
      {.name = "readme.txt", .bytes = text_bytes("System archive of the sample game.\n")},
      {.name = "title.crx", .bytes = title},
      {.name = "tables.bin", .bytes = binary},
  };
  return build_pck(items);
}

int run(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const std::vector<std::uint8_t> title = make_title();
  write_bytes((dir / "title.crx").string(), title);
  write_bytes((dir / "scenes.crm").string(), make_scenes());
  write_bytes((dir / "system.pck").string(), make_system(title));
  return 0;
}

}  // namespace
}  // namespace crx::test

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <dir>\n", argv[0]);
    return 1;
  }
  try {
    return crx::test::run(argv[1]);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s: %s\n", argv[0], failure.what());
    return 1;
  }
}
