// The PNG writer: files read back by a decoder of the test's own (zlib and the five row
// filters undone by hand), so that the chunk layout, the filters and the byte order are each
// checked apart from the writer's code.
#include "crx/png_writer.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/file_io.h"
#include "common/thread_start.h"
#include "testing/crx_encoder.h"
#include "testing/sample_pictures.h"
#include "testing/temp_dir.h"

namespace crx {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t be32(const std::uint8_t* at) {
  return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
         at[3];
}

struct DecodedPng {
  std::uint32_t width = 0, height = 0;
  std::uint8_t bit_depth = 0, colour_type = 0, interlace = 0;
  std::vector<std::string> chunk_types;
  std::set<std::uint8_t> filters_used;
  Bytes pixels;  // top row first, red, green, blue (alpha)
};

std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Every chunk's CRC checked; nullopt (with a failure) for a file it cannot read.
std::optional<DecodedPng> decode(const Bytes& file) {
  const Bytes signature{137, 80, 78, 71, 13, 10, 26, 10};
  if (file.size() < 8 || !std::equal(signature.begin(), signature.end(), file.begin())) {
    ADD_FAILURE() << "no PNG signature";
    return std::nullopt;
  }
  DecodedPng png;
  Bytes idat;
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::uint32_t length = be32(file.data() + at);
    if (at + 12 + length > file.size()) break;
    const std::string type(file.begin() + at + 4, file.begin() + at + 8);
    const auto crc = static_cast<std::uint32_t>(crc32(0, file.data() + at + 4, length + 4));
    EXPECT_EQ(crc, be32(file.data() + at + 8 + length)) << type;
    png.chunk_types.push_back(type);
    const std::uint8_t* data = file.data() + at + 8;
    if (type == "IHDR" && length == 13) {
      png.width = be32(data);
      png.height = be32(data + 4);
      png.bit_depth = data[8];
      png.colour_type = data[9];
      png.interlace = data[12];
    }
    if (type == "IDAT") idat.insert(idat.end(), data, data + length);
    at += 12 + length;
    if (type == "IEND") {
      EXPECT_EQ(at, file.size()) << "bytes after IEND";
      break;
    }
  }
  if (png.chunk_types.empty() || png.chunk_types.back() != "IEND") {
    ADD_FAILURE() << "the chunks do not end with IEND";
    return std::nullopt;
  }
  const std::size_t bpp = png.colour_type == 6 ? 4 : 3;
  const std::size_t row_bytes = png.width * bpp;
  Bytes filtered((row_bytes + 1) * png.height);
  uLongf filtered_size = filtered.size();
  if (uncompress(filtered.data(), &filtered_size, idat.data(), idat.size()) != Z_OK ||
      filtered_size != filtered.size()) {
    ADD_FAILURE() << "IDAT does not inflate to the rows";
    return std::nullopt;
  }
  png.pixels.assign(row_bytes * png.height, 0);
  for (std::size_t y = 0; y < png.height; ++y) {
    const std::uint8_t filter = filtered[y * (row_bytes + 1)];
    png.filters_used.insert(filter);
    for (std::size_t i = 0; i < row_bytes; ++i) {
      const int x = filtered[y * (row_bytes + 1) + 1 + i];
      const int a = i >= bpp ? png.pixels[y * row_bytes + i - bpp] : 0;
      const int b = y > 0 ? png.pixels[(y - 1) * row_bytes + i] : 0;
      const int c = y > 0 && i >= bpp ? png.pixels[(y - 1) * row_bytes + i - bpp] : 0;
      const int predicted = filter == 1   ? a
                            : filter == 2 ? b
                            : filter == 3 ? (a + b) / 2
                            : filter == 4 ? paeth(a, b, c)
                                          : 0;
      png.pixels[y * row_bytes + i] = static_cast<std::uint8_t>(x + predicted);
    }
  }
  return png;
}

// The picture's pixels (top row first, blue, green, red, alpha) in PNG order.
Bytes file_order(const test::Picture& picture) {
  Bytes out = picture.pixels;
  for (std::size_t at = 0; at < out.size(); at += picture.bpp) std::swap(out[at], out[at + 2]);
  return out;
}

// IHDR, `idats` IDAT chunks, IEND.
std::vector<std::string> idat_chunks(std::size_t idats) {
  std::vector<std::string> types{"IHDR"};
  types.insert(types.end(), idats, "IDAT");
  types.emplace_back("IEND");
  return types;
}

struct PictureCase {
  const char* label;
  std::uint32_t width, height, bpp;
};

TEST(PngWriter, FilesHoldExactlyThePixelsAndNothingElse) {
  const PictureCase cases[] = {
      {"one pixel, RGB", 1, 1, 3},
      {"one pixel, RGBA", 1, 1, 4},
      {"odd width, padded rows", 5, 3, 3},
      {"odd width, RGBA", 7, 9, 4},
      {"one row", 33, 1, 3},
      {"one column", 1, 17, 4},
      {"artwork, RGB", 301, 123, 3},
      {"artwork, RGBA", 257, 140, 4},
  };
  PngEncoder encoder;  // one state for every case: the kept buffers must not leak across
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(c.label);
    const test::Picture picture = test::sample_artwork(c.width, c.height, c.bpp, 3);
    Result<Buffer> file = encoder.encode("x.png", test::bottom_up_canvas(picture));
    ASSERT_TRUE(file);
    const Bytes bytes(file->data(), file->data() + file->size);
    const std::optional<DecodedPng> png = decode(bytes);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, c.width);
    EXPECT_EQ(png->height, c.height);
    EXPECT_EQ(png->bit_depth, 8);
    EXPECT_EQ(png->colour_type, c.bpp == 4 ? 6 : 2);
    EXPECT_EQ(png->interlace, 0);
    EXPECT_EQ(png->chunk_types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ(png->pixels, file_order(picture));
  }
}

// Each strip is an IDAT chunk of its own, framed and summed on its thread, and several
// strips end with the zlib checksum's chunk; the file is written from the pieces as they are,
// even when they are more than one gathered write takes.
TEST(PngWriter, StripsAreChunksOfTheirOwnWrittenAsPieces) {
  const struct {
    const char* label;
    std::uint32_t width, height, bpp;
    std::uint64_t most_strip_bytes;
    std::size_t idats;  // the strips, and the checksum's chunk after several
  } cases[] = {
      {"one strip", 40, 30, 4, kMostPngStripBytes, 1},
      // 1365 x 3 + 1 = 4096 bytes of a filtered row: 64 rows are exactly kPngStripBytes.
      {"exactly one full strip", 1365, 64, 3, kMostPngStripBytes, 1},
      {"two full strips", 1365, 128, 3, kMostPngStripBytes, 3},
      {"strips of one row", 7, 5, 3, 1, 6},
      {"strips of unequal rows", 9, 11, 4, 3 * (9 * 4 + 1), 5},
      {"more strips than one gathered write takes", 3, IOV_MAX + 100, 4, 1, IOV_MAX + 101},
  };
  const test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const test::Picture picture = test::sample_artwork(c.width, c.height, c.bpp, 6);
    const PixelBuffer canvas = test::bottom_up_canvas(picture);
    PngEncoder encoder(kPngCompressionLevel, c.most_strip_bytes);
    Result<PngPieces> pieces = encoder.encode_pieces("x.png", canvas);
    ASSERT_TRUE(pieces);
    EXPECT_EQ(pieces->pieces.size(), c.idats == 1 ? 3 : c.idats + 1);
    ASSERT_FALSE(write_file(dir.file("x.png"), pieces->pieces));
    const Bytes bytes = test::read_bytes(dir.file("x.png"));
    EXPECT_EQ(bytes.size(), pieces->size);
    const std::optional<DecodedPng> png = decode(bytes);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->chunk_types, idat_chunks(c.idats));
    EXPECT_EQ(png->pixels, file_order(picture));
    // The same file whole, and again from the same encoder: its kept blocks give the same.
    Result<Buffer> whole = encoder.encode("x.png", canvas);
    ASSERT_TRUE(whole);
    EXPECT_EQ(Bytes(whole->data(), whole->data() + whole->size), bytes);
  }
}

// Rows of different kinds draw different filters; each must be undone exactly.
TEST(PngWriter, ChoosesAmongEveryFilterPerRow) {
  const test::Picture picture = test::sample_artwork(640, 400, 4, 1);
  PngEncoder encoder;
  Result<Buffer> file = encoder.encode("x.png", test::bottom_up_canvas(picture));
  ASSERT_TRUE(file);
  const std::optional<DecodedPng> png = decode(Bytes(file->data(), file->data() + file->size));
  ASSERT_TRUE(png);
  EXPECT_GE(png->filters_used.size(), 3u);
  EXPECT_EQ(png->pixels, file_order(picture));
}

// Pictures larger than a strip are filtered and deflated in strips on threads of their own,
// the strips' streams joined into one; where no thread can be started the strips are made
// on the caller's thread, to the very same bytes. The last picture has more strips than
// threads: each thread filters several, one after another, into the same block.
TEST(PngWriter, PicturesInStripsMakeOneStreamOnAnyNumberOfThreads) {
  for (const auto& [width, height, bpp] :
       {std::tuple{1024u, 700u, 3u}, std::tuple{1023u, 2051u, 4u}, std::tuple{4000u, 200u, 4u},
        std::tuple{300000u, 3u, 4u}, std::tuple{2100u, 2100u, 4u}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(bpp));
    const test::Picture picture = test::sample_artwork(width, height, bpp, 8);
    ASSERT_GT(std::uint64_t{width} * bpp * height, 2 * kPngStripBytes);
    PngEncoder encoder;
    Result<Buffer> threaded = encoder.encode("x.png", test::bottom_up_canvas(picture));
    ASSERT_TRUE(threaded);
    const Bytes bytes(threaded->data(), threaded->data() + threaded->size);
    const std::optional<DecodedPng> png = decode(bytes);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->chunk_types, idat_chunks(png->chunk_types.size() - 2));
    EXPECT_EQ(png->pixels, file_order(picture));

    refuse_thread_starts_after(1);  // one helper, the rest on this thread
    Result<Buffer> fewer_threads = encoder.encode("x.png", test::bottom_up_canvas(picture));
    refuse_thread_starts_after(std::nullopt);
    ASSERT_TRUE(fewer_threads);
    EXPECT_EQ(Bytes(fewer_threads->data(), fewer_threads->data() + fewer_threads->size), bytes);
  }
}

// Encoders on more threads than there are cores: helpers join no task while every core has
// a thread encoding, and take strips of several pictures at once otherwise; the strips run on
// whichever thread, to the same bytes.
TEST(PngWriter, StripsMakeTheSameBytesWhenEveryCoreIsEncoding) {
  const test::Picture picture = test::sample_artwork(1024, 700, 3, 5);
  const PixelBuffer canvas = test::bottom_up_canvas(picture);
  PngEncoder alone;
  Result<Buffer> expected = alone.encode("x.png", canvas);
  ASSERT_TRUE(expected);
  const Bytes expected_bytes(expected->data(), expected->data() + expected->size);

  const unsigned callers = 2 * std::max(1u, std::thread::hardware_concurrency());
  std::vector<Bytes> results(callers);
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < callers; ++i)
    threads.emplace_back([&canvas, &results, i] {
      PngEncoder encoder;
      if (Result<Buffer> file = encoder.encode("x.png", canvas))
        results[i].assign(file->data(), file->data() + file->size);
    });
  for (std::thread& thread : threads) thread.join();
  for (unsigned i = 0; i < callers; ++i) EXPECT_EQ(results[i], expected_bytes) << "caller " << i;
  const std::optional<DecodedPng> png = decode(expected_bytes);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->pixels, file_order(picture));
}

TEST(PngWriter, PicturesWithoutPixelsAreRefused) {
  PngEncoder encoder;
  for (const auto& [width, height] : {std::pair{0u, 4u}, std::pair{4u, 0u}}) {
    PixelBuffer empty;
    empty.width = width;
    empty.height = height;
    empty.bpp = 4;
    ASSERT_TRUE(allocate_zeroed(empty.pixels, 0));
    Result<Buffer> file = encoder.encode("e.png", empty);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().kind, ErrorKind::kNoPixels);
    EXPECT_EQ(file.error().path, "e.png");
  }
}

}  // namespace
}  // namespace crx
