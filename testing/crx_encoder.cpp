// The CRX image encoder: row streams, byte-run planes and CRXG blobs.
#include "testing/crx_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "common/byte_reader.h"
#include "testing/little_endian.h"

namespace crx::test {
namespace {

// Builds CRX test images from plain pictures, and derives the pixel layouts that decoded output is
// compared with. encode_crxg drives the main path: it checks the picture, turns it into a row
// stream with encode_row_stream, compresses that in modes 2 and 3, and has build_crxg put the
// headers in front. Prediction works on the source pixels, since an exact decoder has rebuilt
// those same pixels by the time it needs them as neighbours. The functions share no state.
// Unusable arguments end in std::invalid_argument, while parse_bmp answers a malformed file with
// an empty result.
void require(bool condition, const char* what) {
  if (!condition) throw std::invalid_argument(std::string("crx_encoder: ") + what);
}

// The width is widened before the multiplication, so the product is formed in std::size_t and not
// in 32 bits.
std::size_t row_bytes(const Picture& picture) {
  return std::size_t{picture.width} * picture.bpp;
}

// The copies and subspans elsewhere index `pixels` by geometry alone, so this equality is what
// keeps them inside the vector. A picture of zero width or height passes when it has no pixels.
void check_geometry(const Picture& picture) {
  require(picture.bpp == 3 || picture.bpp == 4, "bpp must be 3 or 4");
  require(picture.pixels.size() == row_bytes(picture) * picture.height,
          "pixels must hold width * height * bpp bytes");
}

// The difference wraps modulo 256, so adding the neighbour back modulo 256 restores the byte: 3 -
// 5 is stored as 254, and 254 + 5 gives 3 again.
std::uint8_t sub(std::uint8_t a, std::uint8_t b) {
  return static_cast<std::uint8_t>(a - b);
}
std::uint8_t inverted(std::uint8_t a) {
  return static_cast<std::uint8_t>(255 - a);
}

// Stored pixel bytes, in stream order, for one canvas pixel `p` (blue, green, red
// (, alpha)) and its neighbour `n` (empty: no neighbour).
//   colours:                  stored = p - n               (no neighbour: p)
//   alpha, color_type 2:      stored = p - n               (no neighbour: p)
//   alpha, other color_type:  the decoder computes 255 - (stored + (255 - n)) = n - stored,
//                             so stored = n - p            (no neighbour: 255 - p)
// With bpp 4 the stream holds alpha first: alpha, blue, green, red.
void append_stored_pixel(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> p,
                         std::span<const std::uint8_t> n, bool alpha_as_colour) {
  // A missing neighbour is not the same as a zero one. For inverted alpha 255, no neighbour stores
  // 255 - 255 = 0, while a neighbour with alpha 0 stores 0 - 255 = 1 modulo 256.
  const bool has_neighbour = !n.empty();
  if (p.size() == 4) {
    if (alpha_as_colour)
      out.push_back(has_neighbour ? sub(p[3], n[3]) : p[3]);
    else
      out.push_back(has_neighbour ? sub(n[3], p[3]) : inverted(p[3]));
  }
  for (std::size_t c = 0; c < 3; ++c) out.push_back(has_neighbour ? sub(p[c], n[c]) : p[c]);
}

// A row of type 4: no neighbour, so each plane holds the stored bytes of one channel,
// the alpha plane first with bpp 4, then blue, green and red, each byte-run coded.
void append_planes_row(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> row,
                       std::uint32_t width, std::uint32_t bpp, bool alpha_as_colour,
                       std::vector<std::uint8_t>& plane) {
  // The caller lends the same buffer for every row, which saves an allocation per row. Old
  // contents do no harm because each channel pass overwrites all `width` entries.
  plane.resize(width);
  std::array<std::size_t, 4> channels{0, 1, 2, 3};
  // The span views the array and holds no copy, so the reassignment for bpp 4 shows through it. It
  // is made anew there only to cover four entries instead of three.
  std::span<const std::size_t> order(channels.data(), 3);
  if (bpp == 4) {
    channels = {3, 0, 1, 2};
    order = std::span<const std::size_t>(channels.data(), 4);
  }
  for (const std::size_t channel : order) {
    // Channel 3 is in the order only with bpp 4, so colours are never inverted. The inversion is
    // the no-neighbour rule of append_stored_pixel applied to a whole plane.
    const bool invert = channel == 3 && !alpha_as_colour;
    for (std::uint32_t j = 0; j < width; ++j) {
      const std::uint8_t v = row[std::size_t{j} * bpp + channel];
      plane[j] = invert ? inverted(v) : v;
    }
    // Each plane is coded by its own call, so a run cannot continue from one channel into the
    // next, nor from one row into the next.
    const std::vector<std::uint8_t> coded = encode_rle_plane(plane);
    out.insert(out.end(), coded.begin(), coded.end());
  }
}

}  // namespace

Picture blank_picture(std::uint32_t width, std::uint32_t height, std::uint32_t bpp) {
  Picture picture{.width = width, .height = height, .bpp = bpp, .pixels = {}};
  picture.pixels.assign(std::size_t{width} * height * bpp, 0);
  return picture;
}

std::vector<std::uint8_t> encode_rle_plane(std::span<const std::uint8_t> plane) {
  std::vector<std::uint8_t> out;
  // Only a first guess at the size: pairs of equal bytes grow by half, and the vector then
  // reallocates.
  out.reserve(plane.size());
  std::size_t i = 0;
  while (i < plane.size()) {
    const std::uint8_t v = plane[i];
    // Counts the byte at i itself. The limit of 256 keeps run - 1 within one byte, so 300 equal
    // bytes become (v, v, 255) for the first 256 and (v, v, 43) for the other 44.
    std::size_t run = 1;
    while (run < 256 && i + run < plane.size() && plane[i + run] == v) ++run;
    out.push_back(v);  // literal
    // Two equal bytes in a row announce a count, so even a run of two must carry one: it is coded
    // (v, v, 1).
    if (run > 1) {
      out.push_back(v);                                   // run marker
      out.push_back(static_cast<std::uint8_t>(run - 1));  // further bytes of v
    }
    i += run;
  }
  return out;
}

std::vector<std::uint8_t> encode_row_stream(const Picture& picture,
                                            std::span<const std::uint8_t> row_types,
                                            std::uint16_t color_type) {
  check_geometry(picture);
  const std::uint32_t width = picture.width, bpp = picture.bpp;
  const std::size_t stride = row_bytes(picture);
  const bool alpha_as_colour = color_type == 2;
  const std::span<const std::uint8_t> pixels(picture.pixels);
  // The row above the first picture row is taken as zero pixels (alpha 0 too), which
  // is what an untouched canvas row holds.
  const std::vector<std::uint8_t> zero_row(stride, 0);

  std::vector<std::uint8_t> out;
  // Exact when no row has type 4: one type byte and `stride` pixel bytes per row. Byte-run rows
  // may come out shorter or longer.
  out.reserve((stride + 1) * picture.height);
  std::vector<std::uint8_t> plane;
  for (std::uint32_t i = 0; i < picture.height; ++i) {
    // The test for an empty list also keeps the remainder from dividing by zero. With the types
    // {0, 1}, rows 0 to 3 get 0, 1, 0, 1.
    const std::uint8_t type = row_types.empty() ? 0 : row_types[i % row_types.size()];
    const std::span<const std::uint8_t> row = pixels.subspan(i * stride, stride);
    const std::span<const std::uint8_t> above =
        i == 0 ? std::span<const std::uint8_t>(zero_row) : pixels.subspan((i - 1) * stride, stride);
    out.push_back(type);
    if (type == 4) {
      append_planes_row(out, row, width, bpp, alpha_as_colour, plane);
      continue;
    }
    for (std::uint32_t j = 0; j < width; ++j) {
      const auto pixel_of = [bpp](std::span<const std::uint8_t> r, std::uint32_t column) {
        return r.subspan(std::size_t{column} * bpp, bpp);
      };
      // Starts empty for each pixel, and an empty span is how append_stored_pixel learns that
      // there is no neighbour. The cases below set it only where one exists.
      std::span<const std::uint8_t> neighbour;
      switch (type) {
        case 0:  // left; none for pixel 0
          if (j > 0) neighbour = pixel_of(row, j - 1);
          break;
        case 1:  // up
          // This type has a neighbour for every pixel, even in row 0, where it is a zero pixel.
          // Inverted alpha there is therefore stored as 0 - p and not as 255 - p.
          neighbour = pixel_of(above, j);
          break;
        case 2:  // up-left; none for pixel 0
          if (j > 0) neighbour = pixel_of(above, j - 1);
          break;
        case 3:  // up-right; none for the last pixel
          // In a picture one pixel wide this never holds, so such pixels are stored without a
          // neighbour.
          if (j + 1 < width) neighbour = pixel_of(above, j + 1);
          break;
        default:  // 5..255: no neighbour
          break;
      }
      append_stored_pixel(out, pixel_of(row, j), neighbour, alpha_as_colour);
    }
  }
  return out;
}

// CrxgHeader, 20 bytes, little-endian:
//   0 "CRXG" | 4 u16 x_offset | 6 u16 y_offset | 8 u16 width | 10 u16 height
//   12 u16 payload_mode | 14 u16 delta_variant | 16 u16 alpha | 18 u16 color_type
// CrxgDeltaHeader at 20, only in payload mode 3:
//   20 u32 delta_count | 24 u32 reserved | 28 u16 base_width | 30 u16 base_height
//   32 u16 x_offset | 34 u16 y_offset | 36 u16 image_width | 38 u16 image_height
//   40 u32 stream_length (absent when delta_variant is 1)
// then the payload.
std::vector<std::uint8_t> build_crxg(const CrxgFields& fields,
                                     const std::optional<DeltaFields>& delta,
                                     std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> out = {'C', 'R', 'X', 'G'};
  // 44 is the 20-byte header plus the full 24-byte delta sub-header, the most that can precede the
  // payload.
  out.reserve(44 + payload.size());
  append_le16(out, fields.x_offset);
  append_le16(out, fields.y_offset);
  append_le16(out, fields.width);
  append_le16(out, fields.height);
  append_le16(out, fields.payload_mode);
  append_le16(out, fields.delta_variant);
  append_le16(out, fields.alpha);
  append_le16(out, fields.color_type);
  if (fields.payload_mode == 3) {
    // The default replaces the whole struct, not single fields: when the caller passes a `delta`,
    // sizes left unset in it are written as 0 and are not filled in from `fields`.
    const DeltaFields d = delta.value_or(DeltaFields{.base_width = fields.width,
                                                     .base_height = fields.height,
                                                     .image_width = fields.width,
                                                     .image_height = fields.height});
    append_le32(out, d.delta_count);
    append_le32(out, d.reserved);
    append_le16(out, d.base_width);
    append_le16(out, d.base_height);
    append_le16(out, d.x_offset);
    append_le16(out, d.y_offset);
    append_le16(out, d.image_width);
    append_le16(out, d.image_height);
    // Without the length field the payload starts at offset 40 instead of 44.
    if (fields.delta_variant != 1) {
      // Must come before the narrowing cast, which would otherwise wrap the length without notice.
      require(payload.size() <= std::numeric_limits<std::uint32_t>::max(), "payload too long");
      const auto real_length = static_cast<std::uint32_t>(payload.size());
      // A given stream_length is written as it is, so a caller can build a blob whose stated
      // length differs from its payload.
      append_le32(out, d.stream_length.value_or(real_length));
    }
  }
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

std::vector<std::uint8_t> huge_canvas_crxg() {
  const std::vector<std::uint8_t> payload = {'n', 'o', 't', ' ', 'i', 'n',
                                             'f', 'l', 'a', 't', 'e', 'd'};
  // Each canvas side is offset plus size, 65535 + 65535 = 131070. The delta_variant stays 0, so
  // the real payload length of 12 is written and the whole blob takes only 44 + 12 = 56 bytes.
  return build_crxg(
      {.x_offset = 0xFFFF,
       .y_offset = 0xFFFF,
       .width = 0xFFFF,
       .height = 0xFFFF,
       .payload_mode = 3,
       .alpha = 1},
      DeltaFields{.base_width = 0xFFFF, .base_height = 0xFFFF, .image_width = 1, .image_height = 1},
      payload);
}

std::vector<std::uint8_t> encode_crxg(const Picture& picture, const EncodeOptions& options) {
  check_geometry(picture);
  // Guards the casts to 16 bits further down, where a width of 65536 would turn into 0.
  require(picture.width <= 0xFFFF && picture.height <= 0xFFFF, "width and height are 16-bit");
  const std::vector<std::uint8_t> stream =
      encode_row_stream(picture, options.row_types, options.color_type);
  // A 2 x 1 picture of one colour with bpp 3 and row type 4 shows the case: each plane of two
  // equal bytes takes three, so the stream is 1 + 9 = 10 bytes against a capacity of 2 * 3 + 1 =
  // 7.
  require(stream.size() <= row_stream_capacity(picture),
          "the row stream is longer than the decoder's buffer for it (byte-run planes that "
          "code longer than plain rows); choose other row types");
  const bool compressed = options.payload_mode == 2 || options.payload_mode == 3;
  const std::vector<std::uint8_t> payload =
      compressed ? zlib_compress(stream, options.zlib_level) : stream;

  const auto width = static_cast<std::uint16_t>(picture.width);
  const auto height = static_cast<std::uint16_t>(picture.height);
  const CrxgFields fields{
      .x_offset = options.header_x_offset,
      .y_offset = options.header_y_offset,
      .width = width,
      .height = height,
      .payload_mode = options.payload_mode,
      .delta_variant = options.delta_variant,
      .alpha = options.alpha.value_or(picture.bpp == 4 ? 1 : 0),
      .color_type = options.color_type,
  };
  // Stays empty outside mode 3, where build_crxg does not look at it.
  std::optional<DeltaFields> delta;
  if (options.payload_mode == 3) {
    delta = options.delta.value_or(DeltaFields{
        .base_width = width, .base_height = height, .image_width = width, .image_height = height});
  }
  // With delta_variant 1 nothing follows the zlib stream: its Adler-32 trailer is the
  // blob's last four bytes, the ones the decoder does not hand to the inflater.
  return build_crxg(fields, delta, payload);
}

std::size_t row_stream_capacity(const Picture& picture) {
  return (row_bytes(picture) + 1) * picture.height;
}

std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> data, int level) {
  // uLong is only 32 bits wide on some platforms, so the size is checked before it is cast.
  require(data.size() <= std::numeric_limits<uLong>::max(), "input too long for zlib");
  // compressBound gives the worst-case size, so compress2 does not run out of room. out_size goes
  // in as the capacity and comes back as the length written, which the final resize relies on.
  uLongf out_size = compressBound(static_cast<uLong>(data.size()));
  std::vector<std::uint8_t> out(out_size);
  const int result =
      compress2(out.data(), &out_size, data.data(), static_cast<uLong>(data.size()), level);
  if (result != Z_OK) throw std::runtime_error("zlib_compress: compress2 failed");
  out.resize(out_size);
  return out;
}

// Alpha is subtracted the other way round because the decoder subtracts the stored alpha from the
// one beneath. Going from 10 to 7, a colour stores 253 (10 + 253 = 7 modulo 256) and alpha stores
// 3 (10 - 3 = 7).
Picture difference(const Picture& base, const Picture& changed) {
  check_geometry(base);
  check_geometry(changed);
  require(base.width == changed.width && base.height == changed.height && base.bpp == changed.bpp,
          "difference of pictures of different geometry");
  Picture delta = blank_picture(base.width, base.height, base.bpp);
  for (std::size_t i = 0; i < delta.pixels.size(); ++i) {
    // Every fourth byte is alpha only with four bytes per pixel; with bpp 3 the same index falls
    // on colours.
    const bool alpha = base.bpp == 4 && i % 4 == 3;
    delta.pixels[i] =
        alpha ? sub(base.pixels[i], changed.pixels[i]) : sub(changed.pixels[i], base.pixels[i]);
  }
  return delta;
}

Picture crop(const Picture& picture, std::uint32_t x, std::uint32_t y, std::uint32_t width,
             std::uint32_t height) {
  check_geometry(picture);
  // The sums are formed in 64 bits, so an x or y near the 32-bit limit cannot wrap round and pass.
  // This also keeps y + r in range in the loop.
  require(std::uint64_t{x} + width <= picture.width && std::uint64_t{y} + height <= picture.height,
          "crop rectangle outside the picture");
  Picture out = blank_picture(width, height, picture.bpp);
  const std::size_t out_row = row_bytes(out);
  for (std::uint32_t r = 0; r < height; ++r) {
    const auto from =
        picture.pixels.begin() +
        static_cast<std::ptrdiff_t>((y + r) * row_bytes(picture) + std::size_t{x} * picture.bpp);
    std::copy(from, from + static_cast<std::ptrdiff_t>(out_row),
              out.pixels.begin() + static_cast<std::ptrdiff_t>(r * out_row));
  }
  return out;
}

Picture place_on_canvas(const Picture& picture, std::uint32_t canvas_width,
                        std::uint32_t canvas_height, std::uint32_t x_offset,
                        std::uint32_t y_offset) {
  check_geometry(picture);
  require(std::uint64_t{x_offset} + picture.width <= canvas_width &&
              std::uint64_t{y_offset} + picture.height <= canvas_height,
          "canvas too small for the placed picture");
  Picture canvas = blank_picture(canvas_width, canvas_height, picture.bpp);
  const std::size_t in_row = row_bytes(picture);
  for (std::uint32_t r = 0; r < picture.height; ++r) {
    const auto from = picture.pixels.begin() + static_cast<std::ptrdiff_t>(r * in_row);
    // The row offset uses the canvas's row length, while the source above steps by the picture's
    // own. Pixels outside the placed rectangle keep the zeros of blank_picture.
    const std::size_t to = (y_offset + r) * row_bytes(canvas) + std::size_t{x_offset} * picture.bpp;
    std::copy(from, from + static_cast<std::ptrdiff_t>(in_row),
              canvas.pixels.begin() + static_cast<std::ptrdiff_t>(to));
  }
  return canvas;
}

std::vector<std::uint8_t> bottom_up_rows(const Picture& picture) {
  check_geometry(picture);
  const std::size_t packed = row_bytes(picture);
  // Rounds up to a multiple of 4: three pixels of 3 bytes pack into 9 bytes and get a stride of
  // 12. The padding bytes are the zeros `out` is filled with, as only `packed` bytes are copied
  // per row.
  const std::size_t stride = (packed + 3) & ~std::size_t{3};
  std::vector<std::uint8_t> out(stride * picture.height, 0);
  for (std::uint32_t r = 0; r < picture.height; ++r) {
    const auto from = picture.pixels.begin() + static_cast<std::ptrdiff_t>(r * packed);
    // Row 0 lands in the last slot and the last row at offset 0.
    const std::size_t to = (picture.height - 1 - r) * stride;
    std::copy(from, from + static_cast<std::ptrdiff_t>(packed),
              out.begin() + static_cast<std::ptrdiff_t>(to));
  }
  return out;
}

PixelBuffer bottom_up_canvas(const Picture& picture) {
  const std::vector<std::uint8_t> rows = bottom_up_rows(picture);
  PixelBuffer canvas{
      {}, picture.width, picture.height, picture.bpp, row_stride(picture.width, picture.bpp)};
  // The buffer may start uninitialized because the copy below fills all rows.size() bytes of it.
  // The rows carry the padding of bottom_up_rows, so row_stride has to round in the same way.
  if (!allocate_uninitialized(canvas.pixels, rows.size())) throw std::bad_alloc();
  std::copy(rows.begin(), rows.end(), canvas.pixels.data());
  return canvas;
}

// BMP file header and info header, little-endian:
//   0 "BM" | 2 u32 file size | 6 u16, 8 u16 reserved | 10 u32 pixel data offset
//   14 u32 info header size | 18 i32 width | 22 i32 height | 26 u16 planes | 28 u16 bit count
//   30 u32 compression ... up to 54
std::optional<BmpFile> parse_bmp(std::span<const std::uint8_t> file) {
  // The size test comes first and covers every fixed offset read below, which the unchecked
  // getters need.
  if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return std::nullopt;
  BmpFile bmp;
  bmp.file_size_field = get_le32_unchecked(file, 2);
  bmp.pixel_offset = get_le32_unchecked(file, 10);
  bmp.width = static_cast<std::int32_t>(get_le32_unchecked(file, 18));
  // The sign is kept, so a negative height reaches the caller as stored.
  bmp.height = static_cast<std::int32_t>(get_le32_unchecked(file, 22));
  bmp.bit_count = get_le16_unchecked(file, 28);
  // An offset equal to the file size is accepted and leaves pixel_bytes empty. The check must
  // precede the assign, whose start would otherwise lie past the end.
  if (bmp.pixel_offset > file.size()) return std::nullopt;
  bmp.pixel_bytes.assign(file.begin() + bmp.pixel_offset, file.end());
  return bmp;
}

}  // namespace crx::test
