// The PNG reader: the writer's files read back to the very canvas, and every file it does not
// take refused with what is wrong.
#include "common/png_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <tuple>
#include <vector>

#include "crx/png_writer.h"
#include "testing/crx_encoder.h"
#include "testing/sample_pictures.h"

namespace crx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds PNG bytes by hand, or takes them from PngEncoder, and runs them through
// parse_png_geometry and decode_png. put_be32 and put_chunk lay down the pieces that handmade_png
// joins, and the refusal tests then patch the result at fixed offsets: after 8 signature bytes, 4
// of length and 4 of type, the IHDR data starts at 16 and its CRC at 29. A Status holds an error
// when it tests true, so ASSERT_FALSE on decode_png means success, while a Result tests true when
// it has a value.
void put_be32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void put_chunk(Bytes& out, const std::string& type, const Bytes& data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  // The CRC runs over type and data but not over the length, so the two are joined in one block
  // first.
  Bytes typed(type.begin(), type.end());
  typed.insert(typed.end(), data.begin(), data.end());
  out.insert(out.end(), typed.begin(), typed.end());
  put_be32(out, static_cast<std::uint32_t>(crc32(0, typed.data(), typed.size())));
}

// A PNG file of the header fields given whose rows are all zero (filter 0).
Bytes handmade_png(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                   std::uint8_t colour_type, std::uint8_t interlace, std::size_t row_bytes) {
  Bytes file{137, 80, 78, 71, 13, 10, 26, 10};
  Bytes header;
  put_be32(header, width);
  put_be32(header, height);
  // With the two sizes before them these five bytes make the 13 of an IHDR; the zeros are the
  // compression and filter methods, the only ones PNG defines.
  header.insert(header.end(), {depth, colour_type, 0, 0, interlace});
  put_chunk(file, "IHDR", header);
  // One filter byte leads each row: 4 rows of 12 bytes give (12 + 1) * 4 = 52 zeros. row_bytes is
  // not worked out here, so the caller must match it to width, depth and colour type.
  const Bytes rows((row_bytes + 1) * height, 0);
  Bytes deflated(compressBound(rows.size()));
  // compress reads the room available from size and writes back the length used, to which the
  // block is then cut.
  uLongf size = deflated.size();
  EXPECT_EQ(compress(deflated.data(), &size, rows.data(), rows.size()), Z_OK);
  deflated.resize(size);
  put_chunk(file, "IDAT", deflated);
  put_chunk(file, "IEND", {});
  return file;
}

TEST(PngReader, ReadsTheWritersFilesBackToTheCanvas) {
  PngEncoder encoder;
  PixelBuffer read;  // one block for every case, used again
  for (const auto& [width, height, bpp] :
       {std::tuple{1u, 1u, 3u}, std::tuple{5u, 3u, 3u}, std::tuple{7u, 2u, 4u},
        std::tuple{120u, 77u, 4u}, std::tuple{2u, 2u, 3u}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(bpp));
    const PixelBuffer canvas = test::bottom_up_canvas(test::sample_artwork(width, height, bpp, 5));
    Result<Buffer> file = encoder.encode("p.png", canvas);
    ASSERT_TRUE(file);
    const Result<PngGeometry> geometry = parse_png_geometry("p.png", file->span());
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, width);
    EXPECT_EQ(geometry->height, height);
    EXPECT_EQ(geometry->bpp, bpp);
    ASSERT_FALSE(decode_png("p.png", file->span(), read));
    EXPECT_EQ(read.width, width);
    EXPECT_EQ(read.height, height);
    EXPECT_EQ(read.bpp, bpp);
    EXPECT_EQ(read.stride, canvas.stride);
    // The 2x2 case follows the 120x77 one in the same buffer, so a size kept from the larger
    // picture would show here.
    ASSERT_EQ(read.pixels.size, canvas.pixels.size);
    const Bytes got(read.pixels.data(), read.pixels.data() + read.pixels.size);
    const Bytes want(canvas.pixels.data(), canvas.pixels.data() + canvas.pixels.size);
    EXPECT_EQ(got, want);  // the padding after each row included: zero
  }
}

TEST(PngReader, RefusesWhatItDoesNotReadSayingWhy) {
  Bytes crc_broken = handmade_png(4, 4, 8, 2, 0, 12);
  crc_broken[29] ^= 1;  // the header's CRC
  Bytes rows_damaged = handmade_png(4, 4, 8, 6, 0, 16);
  // Twenty bytes are the 12 of the empty IEND chunk, the 4 of the IDAT's CRC and the last 4 of the
  // deflated data, while the IDAT's length field still counts those.
  rows_damaged.resize(rows_damaged.size() - 20);  // IDAT cut, IEND gone
  const struct {
    const char* label;
    Bytes file;
    std::string detail_start;
  } cases[] = {
      {"BMP bytes", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}, "not a PNG file"},
      {"empty", Bytes{}, "not a PNG file"},
      {"signature only", Bytes{137, 80, 78, 71, 13, 10, 26, 10}, "damaged PNG file ("},
      {"16 bits per channel", handmade_png(4, 4, 16, 2, 0, 24),
       "16 bits per channel; only 8-bit pictures are read"},
      {"palette", handmade_png(4, 4, 8, 3, 0, 4), "colour type 3; only RGB and RGBA"},
      {"grey", handmade_png(4, 4, 8, 0, 0, 4), "colour type 0; only RGB and RGBA"},
      {"grey and alpha", handmade_png(4, 4, 8, 4, 0, 8), "colour type 4; only RGB and RGBA"},
      {"interlaced", handmade_png(4, 4, 8, 6, 1, 16),
       "interlaced; only pictures without interlacing are read"},
      {"header CRC wrong", crc_broken, "damaged PNG file ("},
      {"rows cut short", rows_damaged, "damaged PNG file ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    PixelBuffer read;
    const Result<PngGeometry> geometry = parse_png_geometry("b.png", c.file);
    const Status decoded = decode_png("b.png", c.file, read);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->kind, ErrorKind::kUnreadablePng);
    EXPECT_EQ(decoded->path, "b.png");
    // A search from position 0 backwards can match only at the start, so this is a prefix test;
    // the damaged cases leave open what follows the bracket.
    EXPECT_EQ(decoded->detail.rfind(c.detail_start, 0), 0u) << decoded->detail;
    // The header's fields alone refuse all but the damaged files, which decoding finds.
    if (c.detail_start.rfind("damaged", 0) != 0) {
      ASSERT_FALSE(geometry);
      EXPECT_EQ(geometry.error().detail, decoded->detail);
    }
  }
}

// A header may claim 2^31 - 1 by 2^31 - 1 pixels, whose rows come to more than 2^64 bytes:
// refused before any block of that size is asked for.
TEST(PngReader, AHeaderOfMoreBytesThanCanBeCountedIsRefused) {
  Bytes file = handmade_png(1, 1, 8, 6, 0, 4);
  for (const std::size_t at : {16u, 20u})  // width, height
    for (std::size_t i = 0; i < 4; ++i) file[at + i] = i == 0 ? 0x7F : 0xFF;
  // The CRC covers the 4 type bytes at 12 and the 13 data bytes after them. Were it left stale,
  // the file would be refused as damaged and its size would go untested.
  const auto crc = static_cast<std::uint32_t>(crc32(0, file.data() + 12, 17));
  for (std::size_t i = 0; i < 4; ++i) file[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  PixelBuffer read;
  const Status decoded = decode_png("huge.png", file, read);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(decoded->kind == ErrorKind::kUnreadablePng ||
              decoded->kind == ErrorKind::kOutOfMemory)
      << error_message(*decoded);
  // A null pointer shows that no pixel block was left in the buffer by the refused decode.
  EXPECT_EQ(read.pixels.data(), nullptr);
}

}  // namespace
}  // namespace crx
