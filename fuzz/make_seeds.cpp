// make_seeds DIR: writes the seed corpus of every fuzz target, DIR/<target>/<seed>, each
// seed made by the project's own encoder and builders.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "common/bmp_format.h"
#include "common/bmp_writer.h"
#include "common/byte_reader.h"
#include "common/pixel_buffer.h"
#include "crx/png_writer.h"
#include "fuzz/harness.h"
#include "testing/crx_encoder.h"
#include "testing/crxb_builder.h"
#include "testing/pck_builder.h"
#include "testing/sample_pictures.h"
#include "testing/temp_dir.h"

namespace crx::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives the characters of the text alone, with no terminating zero added.
Bytes bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// `first` is taken by value, so the caller's copy stays intact: bmp_reader_seeds appends different
// flag bytes to the same file this way.
Bytes concat(Bytes first, std::span<const std::uint8_t> second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// `count` must not exceed bytes.size(), since the end iterator is computed without a check.
// Callers pass a fraction of the size, or a size less a few bytes.
Bytes first_bytes(const Bytes& bytes, std::size_t count) {
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count)};
}

// Writes the seeds of one target into their own directory, emptied first.
class SeedDirectory {
 public:
  SeedDirectory(const std::filesystem::path& root, std::string_view target) : dir_(root / target) {
    // Clearing comes before creating, so a seed that was renamed or dropped does not linger from
    // an earlier run. Both calls throw on failure, which main reports.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  // The name becomes the file name as it is, so two seeds of one target must not share a name:
  // both would go to the same path.
  void add(const std::string& name, std::span<const std::uint8_t> bytes) {
    write_bytes((dir_ / name).string(), bytes);
  }

 private:
  std::filesystem::path dir_;
};

// A small picture with flat stretches and gradients: its planes code short enough for
// every row type.
Picture seed_picture(std::uint32_t width, std::uint32_t height, std::uint32_t bpp,
                     std::uint32_t seed) {
  Picture picture = blank_picture(width, height, bpp);
  // Columns up to (width + 1) / 2 hold one value per channel, 40 * c + seed; the rest is a
  // gradient. At width 7, columns 0 to 4 are flat and 5 and 6 are not: x = 5, y = 1, c = 2 gives
  // 80 + 32 + 2 = 114. Larger sums wrap at 256 through the cast: 274 becomes 18.
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (std::uint32_t c = 0; c < bpp; ++c)
        picture.pixels[(std::size_t{y} * width + x) * bpp + c] =
            static_cast<std::uint8_t>(x <= (width + 1) / 2 ? 40 * c + seed : 16 * x + 32 * y + c);
  return picture;
}

// A picture whose row stream just reaches the 128 KiB from which the fast inflater takes it,
// rebuilding its rows slice by slice as the validator walks it (inflate_zlib too):
// (210 * 3 + 1) * 208 or (182 * 4 + 1) * 180 bytes. Flat shapes under a band of detailed
// artwork keep its blob small (some 9 KB) and yet within the harness's limit of 64 bytes of
// stream and canvas per input byte.
Picture sliced_picture(std::uint32_t bpp) {
  // These are the smallest heights that reach 131072 bytes at these widths. With 3 bytes per
  // pixel, 631 * 208 = 131248, while 207 rows would give 130617; with 4, 729 * 180 = 131220, while
  // 179 rows would give 130491. A smaller picture would miss the path these seeds are for.
  const std::uint32_t width = bpp == 3 ? 210 : 182;
  const std::uint32_t height = bpp == 3 ? 208 : 180;
  Picture picture = blank_picture(width, height, bpp);
  paint_disc(picture, 70, 90, 45, Bgra{30, 140, 220, 200});
  paint_rounded_rect(picture, 115, 30, 175, 170, 15, Bgra{200, 90, 40, 255});
  const Picture artwork = sample_artwork(width, height, bpp, bpp);
  // The band is the first height / 7 rows: 29 rows or 18270 bytes at 3 bytes per pixel, 25 rows or
  // 18200 bytes at 4. The copy relies on both pictures having the same width and depth and rows
  // without fill bytes. It comes after the shapes, so it replaces whatever they painted there.
  const std::size_t band_bytes = std::size_t{width} * bpp * (height / 7);
  std::copy_n(artwork.pixels.begin(), band_bytes, picture.pixels.begin());
  return picture;
}

// The list {0, 4, 1} gives "rows-0-4-1". std::to_string turns each byte into its decimal number;
// appending the byte itself would add a raw character.
std::string row_types_name(std::span<const std::uint8_t> row_types) {
  std::string name = "rows";
  for (const std::uint8_t type : row_types) name += "-" + std::to_string(type);
  return name;
}

void crxg_decode_seeds(SeedDirectory& seeds) {
  // Types 0 to 4 alone, then all five in one picture, which at 5 rows has as many rows as the list
  // has types, and last 9, a value outside that run.
  const std::vector<std::vector<std::uint8_t>> row_type_lists = {
      {0}, {1}, {2}, {3}, {4}, {0, 1, 2, 3, 4}, {9}};
  for (const std::uint32_t bpp : {3u, 4u}) {
    // The depth doubles as the seed of the colours, so the 3 and 4 byte pictures differ in their
    // flat values too.
    const Picture picture = seed_picture(7, 5, bpp, bpp);
    for (const auto& row_types : row_type_lists) {
      seeds.add("mode2-bpp" + std::to_string(bpp) + "-" + row_types_name(row_types),
                encode_crxg(picture, {.row_types = row_types}));
    }
    // Stored payloads: every mode but 2 and 3.
    for (const std::uint16_t mode : {0, 1, 4}) {
      seeds.add("stored-mode" + std::to_string(mode) + "-bpp" + std::to_string(bpp),
                encode_crxg(picture, {.row_types = {0, 1}, .payload_mode = mode}));
    }
  }
  // The same 4 byte picture serves the colour type, compression level and sticking-out seeds, so
  // the first two groups differ from each other in encoding options and not in pixels.
  const Picture alpha = seed_picture(6, 4, 4, 7);
  for (const std::uint16_t color_type : {1, 2}) {
    seeds.add("color-type" + std::to_string(color_type),
              encode_crxg(alpha, {.row_types = {0, 4, 1}, .color_type = color_type}));
  }
  seeds.add("zlib-level0", encode_crxg(alpha, {.row_types = {2}, .zlib_level = 0}));
  seeds.add("zlib-level9", encode_crxg(alpha, {.row_types = {3}, .zlib_level = 9}));

  // Payload mode 3: a picture placed on a larger base, by the sub-header's offsets, by the
  // main header's, sticking out of the base, and in the short variant.
  const Picture part = seed_picture(5, 4, 3, 2);
  // The 5 x 4 picture at (4, 3) ends at column 9 and row 7, inside the 12 x 9 base. The variants
  // below start from copies of these fields.
  const DeltaFields placed{.base_width = 12,
                           .base_height = 9,
                           .x_offset = 4,
                           .y_offset = 3,
                           .image_width = 5,
                           .image_height = 4};
  seeds.add("mode3-placed",
            encode_crxg(part, {.row_types = {1}, .payload_mode = 3, .delta = placed}));
  seeds.add("mode3-short-variant",
            encode_crxg(
                part, {.row_types = {2}, .payload_mode = 3, .delta_variant = 1, .delta = placed}));
  // The sub-header keeps the offsets (4, 3), but its size of 6 x 7 no longer matches the 5 x 4
  // picture. The main header carries (2, 1), which would end the picture at column 7 and row 5, so
  // the two pairs of offsets lead to different results.
  DeltaFields header_offsets = placed;
  header_offsets.image_width = 6;
  header_offsets.image_height = 7;
  seeds.add("mode3-header-offsets", encode_crxg(part, {.row_types = {3},
                                                       .payload_mode = 3,
                                                       .header_x_offset = 2,
                                                       .header_y_offset = 1,
                                                       .delta = header_offsets}));
  // From column 10 even the 5 columns named in the sub-header end at 15, past the base width of
  // 12, and the encoded picture is 6 wide. The delta count says 2 while a single picture is
  // encoded.
  DeltaFields sticking_out = placed;
  sticking_out.x_offset = 10;
  sticking_out.delta_count = 2;
  seeds.add("mode3-sticking-out-two-deltas",
            encode_crxg(alpha, {.row_types = {4}, .payload_mode = 3, .delta = sticking_out}));

  for (const std::uint32_t bpp : {3u, 4u}) {
    seeds.add("sliced-bpp" + std::to_string(bpp),
              encode_crxg(sliced_picture(bpp), {.row_types = {1, 0, 2, 3}, .zlib_level = 9}));
  }

  // Empty pictures, a cut stream, and a canvas too large for a BMP file.
  seeds.add("empty", encode_crxg(blank_picture(0, 0, 3)));
  seeds.add("width0", encode_crxg(blank_picture(0, 3, 4)));
  // The cut is at half of the encoded file, so the headers' claims stand while the data behind
  // them ends early.
  const Bytes whole = encode_crxg(seed_picture(9, 6, 3, 1), {.row_types = {0, 1, 2, 3}});
  seeds.add("cut-stream", first_bytes(whole, whole.size() / 2));
  // A canvas of 65535 x 65535 takes over 12.8 GB at 3 bytes per pixel, far past the 32-bit size
  // field of a BMP file. It is built from header fields and an empty payload, so making the seed
  // needs no such picture in memory and the file stays tiny.
  seeds.add("too-large", build_crxg({.x_offset = 0xFFFF,
                                     .y_offset = 0xFFFF,
                                     .width = 0xFFFF,
                                     .height = 0xFFFF,
                                     .payload_mode = 3,
                                     .alpha = 1},
                                    DeltaFields{.base_width = 0xFFFF,
                                                .base_height = 0xFFFF,
                                                .image_width = 1,
                                                .image_height = 1},
                                    {}));
}

// The trailer of the row_reconstruction target.
struct RowGeometry {
  // The order of the members matters: callers fill them by position, as in {10, 7, 6, 4, 3, 2,
  // flags}, a 10 x 7 canvas with a 6 x 4 picture at (3, 2), and with_geometry writes them in the
  // same order.
  std::uint16_t canvas_width, canvas_height, width, height, x_offset, y_offset;
  // The seeds set bit 0 for pictures of 4 bytes per pixel and add further bits for special cases,
  // such as 8 for the short canvas and 16 for the wrapping offsets.
  std::uint8_t flags;
  // Storing the size less 1 lets one byte cover 1 to 256 and leaves no way to ask for empty
  // pieces. The default of 255 means 256 bytes, and 6 means 7.
  std::uint8_t piece_bytes_less_1 = 255;
};

// Appends 14 bytes: six 16-bit values, low byte first, then the two single bytes. They go at the
// end, so a reader can take them off the tail whatever the length of the stream. A canvas width of
// 10 becomes 0A 00.
Bytes with_geometry(Bytes stream, const RowGeometry& g) {
  for (const std::uint16_t value :
       {g.canvas_width, g.canvas_height, g.width, g.height, g.x_offset, g.y_offset}) {
    stream.push_back(static_cast<std::uint8_t>(value));
    stream.push_back(static_cast<std::uint8_t>(value >> 8));
  }
  stream.push_back(g.flags);
  stream.push_back(g.piece_bytes_less_1);
  return stream;
}

void row_reconstruction_seeds(SeedDirectory& seeds) {
  const std::vector<std::vector<std::uint8_t>> row_type_lists = {
      {0}, {1}, {2}, {3}, {4}, {4, 0, 3, 2, 1}, {200}};
  for (const std::uint32_t bpp : {3u, 4u}) {
    const Picture picture = seed_picture(6, 4, bpp, 3);
    // The flag must agree with the depth of the encoded picture, since the row stream itself is
    // followed by nothing else that states it.
    const auto flags = static_cast<std::uint8_t>(bpp == 4 ? 1 : 0);
    for (const auto& row_types : row_type_lists) {
      seeds.add("bpp" + std::to_string(bpp) + "-" + row_types_name(row_types),
                with_geometry(encode_row_stream(picture, row_types, 0), {6, 4, 6, 4, 0, 0, flags}));
    }
    // One stream serves the placed, misfit, short-canvas, wrapping-offsets and cut seeds, so these
    // differ in their trailer or length and not in their rows.
    const Bytes stream = encode_row_stream(picture, std::vector<std::uint8_t>{1, 2, 3}, 2);
    const auto alpha_flags = static_cast<std::uint8_t>(flags | 2);
    // The picture fits with a column and a row to spare: 3 + 6 = 9 of 10 columns and 2 + 4 = 6 of
    // 7 rows.
    seeds.add("bpp" + std::to_string(bpp) + "-placed",
              with_geometry(stream, {10, 7, 6, 4, 3, 2, alpha_flags}));
    // Only the horizontal offset breaks the fit: 5 + 6 = 11 columns on a canvas of 10, while the
    // rows still fit.
    seeds.add("bpp" + std::to_string(bpp) + "-misfit",
              with_geometry(stream, {10, 7, 6, 4, 5, 2, flags}));
    seeds.add("bpp" + std::to_string(bpp) + "-short-canvas",
              with_geometry(stream, {6, 4, 6, 4, 0, 0, static_cast<std::uint8_t>(flags | 8)}));
    seeds.add("bpp" + std::to_string(bpp) + "-wrapping-offsets",
              with_geometry(stream, {6, 4, 6, 4, 0, 0, static_cast<std::uint8_t>(flags | 16)}));
    // The stream is cut before the geometry is appended; cutting afterwards would take away the
    // trailer instead of rows.
    seeds.add("bpp" + std::to_string(bpp) + "-cut",
              with_geometry(first_bytes(stream, stream.size() / 2), {6, 4, 6, 4, 0, 0, flags}));
    // A row takes 6 * 3 + 1 = 19 or 6 * 4 + 1 = 25 bytes, neither a multiple of 7, so pieces end
    // in the middle of rows. The picture touches the bottom of its canvas exactly: 1 + 4 = 5. The
    // list also holds row type 9.
    seeds.add("bpp" + std::to_string(bpp) + "-pieces-of-7",
              with_geometry(encode_row_stream(picture, std::vector<std::uint8_t>{4, 1, 9, 2}, 0),
                            {8, 5, 6, 4, 1, 1, flags, 6}));
  }
  const Bytes stream = encode_row_stream(seed_picture(6, 4, 3, 1), std::vector<std::uint8_t>{0}, 0);
  // The flags come to 4 + 160 = 164: bit 2 is set and the top three bits hold 5.
  seeds.add("bpp-other", with_geometry(stream, {6, 4, 6, 4, 0, 0, 4 | (5 << 5)}));
}

void crxb_archive_seeds(SeedDirectory& seeds) {
  // Pictures, a difference inline and one by reference over an entry of the archive.
  const Picture bg = seed_picture(8, 6, 3, 1);
  // The changed picture starts as a copy, so its difference from `bg` is confined to the disc.
  Picture changed = bg;
  paint_disc(changed, 4, 3, 2, Bgra{200, 40, 90, 255});
  const Bytes bg_crx = encode_crxg(bg, {.row_types = {1}});
  const Bytes delta = encode_crxg(difference(bg, changed), {.row_types = {0}});
  const Bytes sprite = encode_crxg(seed_picture(5, 4, 4, 2), {.row_types = {4}});
  seeds.add("pictures-and-raw",
            build_crxb(std::vector<CrxbItem>{
                           {"bg", bg_crx}, {"sprite.crx", sprite}, {"notes", bytes_of("notes")}})
                .bytes);
  {
    // A reference holds the offset of another entry, so that offset must be known before the
    // archive is built. These sizes must follow the order and lengths of the items below, or
    // delta_at would not point at "delta", entry 2. The count of 5 matters too, as each record
    // lengthens the directory before the data.
    const std::vector<std::size_t> sizes = {bg_crx.size(), kCrxdHeaderSize + delta.size(),
                                            delta.size(), kCrxdHeaderSize + kCrxjSize};
    const std::uint32_t delta_at = crxb_data_offset(5, sizes, 2);
    seeds.add("differences",
              build_crxb(std::vector<CrxbItem>{{"bg", bg_crx},
                                               {"bg2", make_crxd("bg", delta)},
                                               {"delta", delta},
                                               {"bg3", make_crxd("bg.crx", make_crxj(delta_at))},
                                               {"notes.txt", bytes_of("text")}})
                  .bytes);
  }

  // Differences over the bases the target writes before the walk: inline, by reference,
  // and a placed (mode 3) rectangle.
  const Picture base = sample_artwork(fuzz::kBaseWidth, fuzz::kBaseHeight, 3, fuzz::kBaseSeed);
  const Picture base32 = sample_artwork(fuzz::kBaseWidth, fuzz::kBaseHeight, 4, fuzz::kBaseSeed);
  Picture base_changed = base;
  paint_rounded_rect(base_changed, 1, 1, 6, 4, 1, Bgra{10, 220, 30, 255});
  Picture base32_changed = base32;
  paint_disc(base32_changed, 5, 2, 2, Bgra{90, 90, 250, 128});
  const Bytes base_delta = encode_crxg(difference(base, base_changed), {.row_types = {2}});
  const Bytes base32_delta = encode_crxg(difference(base32, base32_changed), {.row_types = {3}});
  // The crop and the fields must name the same rectangle: 3 x 2 pixels at (2, 2), ending at column
  // 5 and row 4 of the 8 x 6 base.
  const Bytes placed_delta = encode_crxg(crop(difference(base, base_changed), 2, 2, 3, 2),
                                         {.row_types = {0},
                                          .payload_mode = 3,
                                          .delta = DeltaFields{.base_width = 8,
                                                               .base_height = 6,
                                                               .x_offset = 2,
                                                               .y_offset = 2,
                                                               .image_width = 3,
                                                               .image_height = 2}});
  {
    // Same rule as above: one size per item, in the order d1, d2, target, d3. Index 2 is "target",
    // the picture "d2" refers to.
    const std::vector<std::size_t> sizes = {kCrxdHeaderSize + base_delta.size(),
                                            kCrxdHeaderSize + kCrxjSize, base32_delta.size(),
                                            kCrxdHeaderSize + placed_delta.size()};
    const std::uint32_t target = crxb_data_offset(4, sizes, 2);
    seeds.add("over-written-bases",
              build_crxb(std::vector<CrxbItem>{{"d1", make_crxd("base", base_delta)},
                                               {"d2", make_crxd("base32", make_crxj(target))},
                                               {"target", base32_delta},
                                               {"d3", make_crxd("base.bmp", placed_delta)}})
                  .bytes);
  }

  // A chain of references through a difference entry, and a loop through three entries.
  {
    // Every entry that holds a reference has this one size, whatever offset it carries. That is
    // what lets offsets be computed before the references exist, even for a loop in which each
    // entry needs the offset of the next.
    const std::size_t ref = kCrxdHeaderSize + kCrxjSize;
    const std::vector<std::size_t> sizes = {ref, ref, base_delta.size()};
    const std::uint32_t inner = crxb_data_offset(3, sizes, 1);
    const std::uint32_t image = crxb_data_offset(3, sizes, 2);
    // "outer" leads to "inner", itself a difference with a different base name, and "inner" leads
    // to the picture in "image".
    seeds.add("reference-chain",
              build_crxb(std::vector<CrxbItem>{{"outer", make_crxd("base", make_crxj(inner))},
                                               {"inner", make_crxd("other", make_crxj(image))},
                                               {"image", base_delta}})
                  .bytes);
    const std::vector<std::size_t> loop_sizes = {ref, ref, ref};
    const std::uint32_t a = crxb_data_offset(3, loop_sizes, 0);
    const std::uint32_t b = crxb_data_offset(3, loop_sizes, 1);
    const std::uint32_t c = crxb_data_offset(3, loop_sizes, 2);
    // Here a refers to b, b to c, and c back to a, so following the references never reaches a
    // picture.
    seeds.add("reference-loop",
              build_crxb(std::vector<CrxbItem>{{"a", make_crxd("base", make_crxj(b))},
                                               {"b", make_crxd("base", make_crxj(c))},
                                               {"c", make_crxd("base", make_crxj(a))}})
                  .bytes);
    const Bytes raw = bytes_of("raw bytes");
    // Index 1 is "raw", whose bytes are plain text, so "b" refers to a real entry that is no
    // picture. The 12345 in "a" is a plain number, not computed from any entry.
    const std::vector<std::size_t> raw_sizes = {ref, raw.size(), ref};
    seeds.add(
        "references-to-nothing-and-raw",
        build_crxb(std::vector<CrxbItem>{
                       {"a", make_crxd("base", make_crxj(12345))},
                       {"raw", raw},
                       {"b", make_crxd("base", make_crxj(crxb_data_offset(3, raw_sizes, 1)))}})
            .bytes);
  }

  // Damaged directories.
  const std::uint32_t data_at = 16 + 3 * 32;
  seeds.add(
      "shared-offsets",
      build_crxb_raw(
          std::vector<CrxbRecord>{{data_at, "one"}, {data_at, "two"}, {data_at, "three"}}, bg_crx));
  // 0xFFFFFFF0 is 16 short of wrapping: adding 16 or more to it in 32 bits starts again from 0.
  // The third offset, 4112, is past the end by an ordinary distance.
  seeds.add("offsets-past-end", build_crxb_raw(std::vector<CrxbRecord>{{data_at, "bg"},
                                                                       {0xFFFFFFF0u, "far"},
                                                                       {data_at + 4000, "after"}},
                                               bg_crx));
  seeds.add("directory-cut-short",
            build_crxb_raw(std::vector<CrxbRecord>{{data_at, "bg"}}, bg_crx, 0xFFFFFFFFu));
  // The records are given by offset and name without a size, so an end taken from the following
  // record would here lie before the start.
  seeds.add(
      "descending-records",
      build_crxb(
          std::vector<CrxbItem>{{"x", bytes_of("first")}, {"y", delta}, {"z", bytes_of("third")}},
          {.record_order = {2, 1, 0}, .trailing = bytes_of("trailer")})
          .bytes);
  // Parent steps appear with a slash, with backslashes and in the base name of a difference.
  // "ok..name" holds two dots that are no path component, and the last name is 24 characters long.
  seeds.add("unsafe-names",
            build_crxb(std::vector<CrxbItem>{{"../up", bytes_of("a")},
                                             {"a\\..\\b", bytes_of("b")},
                                             {"ok..name", bytes_of("c")},
                                             {"d", make_crxd("../base", base_delta)},
                                             {"full-length-name-24-byte", bytes_of("e")}})
                .bytes);
  seeds.add("no-entries", build_crxb(std::vector<CrxbItem>{}).bytes);

  // A picture decoded slice by slice, and a difference of the same size over it.
  const Picture large = sliced_picture(4);
  // Copying first keeps both pictures the same size, 182 x 180 at 4 bytes per pixel, so both row
  // streams reach the 128 KiB mark.
  Picture large_changed = large;
  paint_disc(large_changed, 120, 120, 30, Bgra{10, 200, 60, 255});
  seeds.add(
      "sliced-picture-and-difference",
      build_crxb(std::vector<CrxbItem>{
                     {"large", encode_crxg(large, {.row_types = {2, 1}, .zlib_level = 9})},
                     {"large2", make_crxd("large", encode_crxg(difference(large, large_changed),
                                                               {.row_types = {0}}))}})
          .bytes);
}

void pck_archive_seeds(SeedDirectory& seeds) {
  const Bytes title = encode_crxg(seed_picture(6, 4, 4, 1), {.row_types = {1}});
  seeds.add("three-entries",
            build_pck(std::vector<PckItem>{{.name = "readme.txt", .bytes = bytes_of("read me")},
                                           {.name = "title.crx", .bytes = title},
                                           {.name = "data.bin", .bytes = {0, 1, 2, 3, 255}}}));
  seeds.add("no-entries", build_pck(std::vector<PckItem>{}));
  // With a 4 byte count and three 72 byte records the data starts at 220. "b" covers the same ten
  // bytes as "a", and "c", three bytes from 225, covers "567" within them.
  seeds.add("shared-and-overlapping",
            build_pck(std::vector<PckItem>{{.name = "a", .bytes = bytes_of("0123456789")},
                                           {.name = "b", .offset = 4 + 72 * 3, .size = 10},
                                           {.name = "c", .offset = 4 + 72 * 3 + 5, .size = 3}}));
  // "cut" claims 40 bytes where 3 were given. "far" ends at 0xFFFFFFF0 + 32, which wraps to 16 in
  // 32 bits and would pass a bounds check made at that width.
  seeds.add("past-the-end",
            build_pck(std::vector<PckItem>{{.name = "cut", .bytes = bytes_of("abc"), .size = 40},
                                           {.name = "far", .offset = 0xFFFFFFF0u, .size = 32}}));
  // The two entries called "same" hold different bytes, so the content of the output tells which
  // one it came from.
  seeds.add("names", build_pck(std::vector<PckItem>{
                         {.name = "", .bytes = bytes_of("empty name")},
                         {.name = std::string(56, 'n'), .bytes = bytes_of("no zero byte")},
                         {.name = "../up", .bytes = bytes_of("unsafe")},
                         {.name = "x\\..", .bytes = bytes_of("unsafe")},
                         {.name = "back\\slash", .bytes = bytes_of("kept")},
                         {.name = "same", .bytes = bytes_of("first")},
                         {.name = "same", .bytes = bytes_of("second")}}));
  // "ok" comes first, so a valid entry precedes the one whose directory does not exist.
  seeds.add("name-into-missing-directory",
            build_pck(std::vector<PckItem>{{.name = "ok", .bytes = bytes_of("ok")},
                                           {.name = "sub/x", .bytes = bytes_of("x")}}));
  // 2^26 records of 72 bytes are 4831838208 bytes, more than 32 bits hold: a 32-bit product would
  // wrap to 536870912.
  seeds.add("count-too-large", build_pck(std::vector<PckItem>{}, {.entry_count = 1u << 26}));
  // Three records would need 220 bytes of table, and only one is present.
  seeds.add(
      "count-past-table",
      build_pck(std::vector<PckItem>{{.name = "a", .bytes = bytes_of("a")}}, {.entry_count = 3}));
  // An archive of the other format, so its leading bytes are read as a count they were not written
  // as.
  seeds.add("crxb-archive", build_crxb(std::vector<CrxbItem>{{"x", bytes_of("x")}}).bytes);
}

void bmp_reader_seeds(SeedDirectory& seeds) {
  TempDir dir;
  // Each pass of the loop writes to this same path, so after the loop it holds the 4 bytes per
  // pixel file, which the headers-only seed reads back.
  const std::string path = dir.file("seed.bmp");
  std::vector<PaletteEntry> palette(256);
  for (std::size_t i = 0; i < palette.size(); ++i)
    palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                  static_cast<std::uint8_t>(i * 7), 0};
  // Rows of 5 pixels need fill bytes at every depth but 4 bytes per pixel.
  constexpr std::uint32_t kWidth = 5, kHeight = 3;
  // BMP rows are padded to multiples of 4 bytes: 5 pixels take 8, 12, 16 and 20 bytes at the four
  // depths, where the pixels alone take 5, 10, 15 and 20. The buffer includes the padding, and the
  // fill below gives it non-zero values too.
  for (const std::uint32_t bpp : {1u, 2u, 3u, 4u}) {
    Bytes pixels(row_stride(kWidth, bpp) * kHeight);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 13);
    // A Status that holds something is an error, so the branch is the failure path and `*written`
    // is the error itself.
    if (const Status written =
            write_bmp_with_palette(path, pixels, kWidth, kHeight, bpp, 256, palette.data(), 0))
      throw std::runtime_error(error_message(*written));
    const Bytes file = read_bytes(path);
    Bytes top_down = file;
    // A negative height marks a BMP whose rows run from the top: -3 is stored as 0xFFFFFFFD. The
    // rows stay where they are, so the same bytes describe the picture upside down.
    put_le32(top_down, kBmpHeightAt,
             static_cast<std::uint32_t>(-static_cast<std::int32_t>(kHeight)));
    const std::string depth = std::to_string(bpp * 8) + "bit";
    // One bit per depth: 1, 2, 4 and 8 for 1, 2, 3 and 4 bytes per pixel. The byte is appended
    // after the file, as the other flags are.
    const auto refused = static_cast<std::uint8_t>(1u << (bpp - 1));  // kRejectDepth of bpp
    for (const std::uint8_t flags : {std::uint8_t{0}, std::uint8_t{16}, refused}) {
      seeds.add(depth + "-flags" + std::to_string(flags), concat(file, Bytes{flags}));
      seeds.add(depth + "-top-down-flags" + std::to_string(flags), concat(top_down, Bytes{flags}));
    }
    if (bpp == 1) {
      Bytes gap = file;
      // Byte 10 of a BMP file holds the offset of its pixels. The pixels close the file, so the
      // difference of the sizes is where they start, and the field now points 8 bytes further
      // while the bytes themselves stay put.
      put_le32(gap, 10, static_cast<std::uint32_t>(file.size() - pixels.size() + 8));
      seeds.add("8bit-gap-before-pixels", concat(gap, Bytes{16}));
      // The full palette takes 256 * 4 = 1024 bytes after the headers, so a file of 300 bytes ends
      // inside it.
      seeds.add("8bit-cut-palette", concat(first_bytes(file, 300), Bytes{16}));
      for (const std::uint16_t bit_count : {1, 4}) {
        Bytes small = file;
        put_le16(small, kBmpBitCountAt, bit_count);
        seeds.add(std::to_string(bit_count) + "bit", concat(small, Bytes{0}));
      }
    }
    // The shortest row is 8 bytes, so dropping 7 damages only the last row at every depth.
    seeds.add(depth + "-cut-rows", concat(first_bytes(file, file.size() - 7), Bytes{0}));
  }
  seeds.add("headers-only", concat(first_bytes(read_bytes(path), kBmpHeadersSize), Bytes{0}));
  // The lone byte is the flags, leaving nothing for the BMP file.
  seeds.add("empty", Bytes{0});
}

// The PNG writer's files at both depths, with rows of fill bytes, and the same cut short, one
// header field changed to what the reader refuses, and one byte of the rows flipped.
void png_reader_seeds(SeedDirectory& seeds) {
  PngEncoder encoder;
  for (const std::uint32_t bpp : {3u, 4u}) {
    const Picture picture = sample_artwork(5, 3, bpp, 4);
    Result<Buffer> encoded = encoder.encode("seed.png", bottom_up_canvas(picture));
    if (!encoded) throw std::runtime_error(error_message(encoded.error()));
    const Bytes file(encoded->data(), encoded->data() + encoded->size);
    const std::string depth = std::to_string(bpp * 8) + "bit";
    seeds.add(depth, file);
    // The closing IEND chunk is 12 bytes, so a cut of 20 removes it and the last 8 bytes of the
    // chunk before it.
    seeds.add(depth + "-cut", first_bytes(file, file.size() - 20));
    // A PNG file has an 8 byte signature, then the length and type of IHDR, so the header's fields
    // start at 16: width, height, then the bit depth at 24 and the interlace method at 28. IHDR
    // ends at 33 with its CRC, and 45 lies in the data of the next chunk, which starts at 41.
    constexpr std::size_t kDepthAt = 24, kInterlaceAt = 28, kFirstRowAt = 45;
    for (const auto& [field, at, value] :
         {std::tuple{"16bit", kDepthAt, 16}, std::tuple{"interlaced", kInterlaceAt, 1}}) {
      Bytes changed = file;
      changed[at] = static_cast<std::uint8_t>(value);
      seeds.add(depth + "-" + field, changed);
    }
    Bytes flipped = file;
    flipped[kFirstRowAt] ^= 0x40;
    seeds.add(depth + "-flipped", flipped);
  }
  seeds.add("empty", Bytes{});
}

// The inflate_differential target's input: a u24 output size, then the zlib stream.
Bytes sized_stream(std::size_t out_size, std::span<const std::uint8_t> stream) {
  // Low byte first: 131248 is 0x0200B0 and becomes B0 00 02. Sizes must stay below 2^24, as higher
  // bits are dropped.
  Bytes input = {static_cast<std::uint8_t>(out_size), static_cast<std::uint8_t>(out_size >> 8),
                 static_cast<std::uint8_t>(out_size >> 16)};
  input.insert(input.end(), stream.begin(), stream.end());
  return input;
}

// zlib's message for `stream` inflated into `out_size` bytes, empty when it finds no error.
std::string zlib_error(std::span<const std::uint8_t> stream, std::size_t out_size) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return "no memory";
  // The extra byte keeps the buffer from being empty when out_size is 0.
  Bytes out(out_size + 1);
  z.next_in = const_cast<Bytef*>(stream.data());  // zlib only reads through next_in
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  // One call with Z_FINISH is enough because all input and output space is supplied at once. Other
  // results, such as Z_BUF_ERROR for a stream that ends early, give an empty message: only damaged
  // data counts here.
  const int result = inflate(&z, Z_FINISH);
  std::string message = result == Z_DATA_ERROR && z.msg != nullptr ? z.msg : "";
  inflateEnd(&z);
  return message;
}

// Streams with one bit of a dynamic block's code lengths flipped so that a repeat code has
// no length before it or runs past the last code ("invalid bit length repeat"): zlib refuses
// them, where a lax inflater reads on. The first `wanted` such flips of `stream`.
void add_bad_repeats(SeedDirectory& seeds, const std::string& prefix, const Bytes& stream,
                     std::size_t out_size, std::size_t wanted) {
  std::size_t found = 0;
  // The code lengths lie near the front of a block: the header's first 64 bytes of it.
  const std::size_t last_bit = 8 * std::min<std::size_t>(stream.size(), 66);
  for (std::size_t bit = 16; bit < last_bit && found < wanted; ++bit) {
    // Each try starts from the intact stream, so a seed has exactly one bit changed. Bits count
    // from the low end of a byte, as deflate packs them: bit 19 is mask 8 in byte 2.
    Bytes damaged = stream;
    damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    // The match is on zlib's exact wording, which separates this fault from the other errors a
    // flip can cause. If the wording differed, no seeds would be added and nothing would report
    // it.
    if (zlib_error(damaged, out_size) != "invalid bit length repeat") continue;
    seeds.add(prefix + std::to_string(found++), sized_stream(out_size, damaged));
  }
}

void inflate_differential_seeds(SeedDirectory& seeds) {
  const Picture picture = sample_artwork(24, 16, 4, 3);
  const Bytes rows = encode_row_stream(picture, std::vector<std::uint8_t>{0, 1, 2, 3}, 0);
  for (const int level : {0, 1, 6, 9}) {
    const Bytes stream = zlib_compress(rows, level);
    const std::string name = "level" + std::to_string(level);
    seeds.add(name + "-exact", sized_stream(rows.size(), stream));
    seeds.add(name + "-short-output", sized_stream(rows.size() / 3, stream));
    seeds.add(name + "-long-output", sized_stream(rows.size() + 100, stream));
    seeds.add(name + "-cut-stream",
              sized_stream(rows.size(), first_bytes(stream, stream.size() / 2)));
  }
  Bytes bad_check = zlib_compress(rows, 6);
  // A zlib stream ends with its Adler-32, so this changes the check value and leaves the
  // compressed data intact.
  bad_check.back() ^= 1;
  seeds.add("bad-adler32", sized_stream(rows.size(), bad_check));
  const Bytes trailerless = zlib_compress(rows, 6);
  seeds.add("no-adler32",
            sized_stream(rows.size(), first_bytes(trailerless, trailerless.size() - 4)));
  // The stream decodes to nothing while 16 bytes are asked for.
  seeds.add("empty-stream", sized_stream(16, zlib_compress({}, 6)));

  // Long enough for inflate_zlib's fast path, whole and cut.
  const Bytes long_rows = encode_row_stream(sliced_picture(3), std::vector<std::uint8_t>{1}, 0);
  const Bytes long_stream = zlib_compress(long_rows, 9);
  seeds.add("fast-path-exact", sized_stream(long_rows.size(), long_stream));
  seeds.add("fast-path-cut-stream",
            sized_stream(long_rows.size(), first_bytes(long_stream, long_stream.size() * 2 / 3)));

  // Both calls write into one directory, so the prefixes must differ to keep their numbered names
  // apart.
  add_bad_repeats(seeds, "bad-repeat-", zlib_compress(rows, 9), rows.size(), 4);
  add_bad_repeats(seeds, "fast-path-bad-repeat-", long_stream, long_rows.size(), 2);
}

}  // namespace
}  // namespace crx::test

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <dir>\n", argv[0]);
    return 2;
  }
  try {
    const std::filesystem::path root = argv[1];
    using Maker = void (*)(crx::test::SeedDirectory&);
    // The first member is the directory name under the root. The plan and archive targets of a
    // format take the same input, so they share a maker and get equal seeds in separate
    // directories.
    const std::pair<const char*, Maker> targets[] = {
        {"crxg_decode", crx::test::crxg_decode_seeds},
        {"row_reconstruction", crx::test::row_reconstruction_seeds},
        {"crxb_plan", crx::test::crxb_archive_seeds},
        {"crxb_archive", crx::test::crxb_archive_seeds},
        {"pck_plan", crx::test::pck_archive_seeds},
        {"pck_archive", crx::test::pck_archive_seeds},
        {"bmp_reader", crx::test::bmp_reader_seeds},
        {"png_reader", crx::test::png_reader_seeds},
        {"inflate_differential", crx::test::inflate_differential_seeds},
    };
    for (const auto& [target, make] : targets) {
      // Constructing this empties the target's directory just before its maker runs. If a maker
      // throws, earlier targets keep their new seeds and later ones are left untouched.
      crx::test::SeedDirectory seeds(root, target);
      make(seeds);
    }
  } catch (const std::exception& error) {
    // Exit status 1 means a seed could not be made or written, as opposed to 2 for wrong usage.
    std::fprintf(stderr, "make_seeds: %s\n", error.what());
    return 1;
  }
  return 0;
}
