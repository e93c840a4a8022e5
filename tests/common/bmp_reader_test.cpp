// Tests of the BMP reader: geometry, row order, palettes, refusals, short files.
#include "common/bmp_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "common/bmp_format.h"
#include "common/bmp_writer.h"
#include "common/file_io.h"
#include "testing/little_endian.h"
#include "testing/temp_dir.h"

namespace crx {
namespace {

using Bytes = std::vector<std::uint8_t>;

using ScratchDirectory = test::TempDir;

using test::append_le16;
using test::append_le32;

// The fields of a BMP file the test writes by hand, independent of the writer.
struct BmpFile {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t bit_count = 24;
  Bytes palette{};              // follows the info header
  std::size_t gap = 0;          // bytes between the palette and the pixel rows
  Bytes rows{};                 // in file order
  std::size_t keep = SIZE_MAX;  // cut the file after this many bytes
  std::optional<std::uint32_t> pixel_offset_field{};  // instead of where the rows are

  [[nodiscard]] Bytes bytes() const {
    const auto pixel_offset =
        pixel_offset_field.value_or(static_cast<std::uint32_t>(54 + palette.size() + gap));
    Bytes b = {'B', 'M'};                                                    // magic
    append_le32(b, static_cast<std::uint32_t>(pixel_offset + rows.size()));  // file size
    append_le32(b, 0);                                                       // reserved
    append_le32(b, pixel_offset);                                            // pixel data offset
    append_le32(b, 40);                                                      // info header size
    append_le32(b, static_cast<std::uint32_t>(width));                       // width
    append_le32(b, static_cast<std::uint32_t>(height));                      // height
    append_le16(b, 1);                                                       // planes
    append_le16(b, bit_count);                                               // bit count
    for (int field = 0; field < 6; ++field) append_le32(b, 0);  // compression .. important colours
    b.insert(b.end(), palette.begin(), palette.end());
    b.insert(b.end(), gap, 0xcc);
    b.insert(b.end(), rows.begin(), rows.end());
    if (keep < b.size()) b.resize(keep);
    return b;
  }
};

Bytes pixels_of(const PixelBuffer& picture) {
  const auto span = picture.pixels.span();
  return Bytes(span.begin(), span.end());
}

// Palette entry i: blue i, green i + 1, red i + 2, reserved 0xff.
Bytes test_palette(std::size_t entries) {
  Bytes p;
  for (std::size_t i = 0; i < entries; ++i) {
    p.push_back(static_cast<std::uint8_t>(i));
    p.push_back(static_cast<std::uint8_t>(i + 1));
    p.push_back(static_cast<std::uint8_t>(i + 2));
    p.push_back(0xff);
  }
  return p;
}

// The picture or geometry of a file that must be read without an error.
PixelBuffer read_ok(const std::string& path, std::uint32_t flags) {
  Result<PixelBuffer> picture = read_bmp(path, flags);
  EXPECT_TRUE(picture.ok()) << error_message(picture.error());
  return picture.ok() ? std::move(*picture) : PixelBuffer{};
}
BmpGeometry geometry_of(const std::string& path) {
  const Result<BmpGeometry> geometry = read_bmp_geometry(path);
  EXPECT_TRUE(geometry.ok()) << error_message(geometry.error());
  return geometry.ok() ? *geometry : BmpGeometry{};
}

class BmpReaderTest : public ::testing::Test {
 protected:
  std::string save(const BmpFile& bmp, const std::string& name = "in.bmp") {
    const std::string path = dir.file(name);
    test::write_bytes(path, bmp.bytes());
    return path;
  }

  ScratchDirectory dir;
};

// A 24-bit 3 x 2 picture, bottom row first: 12-byte rows with 3 bytes of padding.
const Bytes kRows24 = {1,  2,  3,  4,  5,  6,  7,  8,  9,  0xa1, 0xa2, 0xa3,
                       11, 12, 13, 14, 15, 16, 17, 18, 19, 0xb1, 0xb2, 0xb3};

TEST_F(BmpReaderTest, ReadsA24BitPicture) {
  const std::string path = save({.width = 3, .height = 2, .rows = kRows24});
  const PixelBuffer picture = read_ok(path, 0);
  EXPECT_EQ(picture.width, 3u);
  EXPECT_EQ(picture.height, 2u);
  EXPECT_EQ(picture.bpp, 3u);
  EXPECT_EQ(picture.stride, 12u);
  EXPECT_EQ(picture.pixels.size, 24u);
  EXPECT_EQ(pixels_of(picture), kRows24);

  const BmpGeometry geometry = geometry_of(path);
  EXPECT_EQ(geometry.width, 3u);
  EXPECT_EQ(geometry.height, 2u);
  EXPECT_EQ(geometry.bit_count, 24u);
  EXPECT_EQ(geometry.bpp, 3u);
  EXPECT_EQ(geometry.stride, 12u);
  EXPECT_EQ(geometry.size, 24u);
  EXPECT_EQ(geometry.pixel_offset, 54u);
  EXPECT_FALSE(geometry.top_down);
}

TEST_F(BmpReaderTest, NegativeWidthFieldGivesItsMagnitude) {
  const PixelBuffer picture = read_ok(save({.width = -3, .height = 2, .rows = kRows24}), 0);
  EXPECT_EQ(picture.width, 3u);
  EXPECT_EQ(picture.stride, 12u);
  EXPECT_EQ(pixels_of(picture), kRows24);
}

// Top-down files of several heights, odd ones with a middle row that stays put.
class BmpReaderTopDownTest : public BmpReaderTest,
                             public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(BmpReaderTopDownTest, TurnsTheRowsBottomUp) {
  const std::int32_t height = GetParam();
  Bytes file_rows;  // row i of the file is four bytes of value i + 1 (one 32-bit pixel)
  for (std::int32_t i = 0; i < height; ++i) file_rows.insert(file_rows.end(), 4, i + 1);
  const std::string path =
      save({.width = 1, .height = -height, .bit_count = 32, .rows = file_rows});

  EXPECT_TRUE(geometry_of(path).top_down);
  const PixelBuffer picture = read_ok(path, 0);
  EXPECT_EQ(picture.height, static_cast<std::uint32_t>(height));
  Bytes expected;
  for (std::int32_t i = height; i > 0; --i) expected.insert(expected.end(), 4, i);
  EXPECT_EQ(pixels_of(picture), expected);
}

INSTANTIATE_TEST_SUITE_P(Heights, BmpReaderTopDownTest, ::testing::Values(1, 2, 3, 4, 7),
                         ::testing::PrintToStringParamName());

TEST_F(BmpReaderTest, EightBitPictureKeepsItsIndices) {
  const Bytes rows = {5, 6, 7, 0, /**/ 8, 9, 10, 0};
  const PixelBuffer picture = read_ok(
      save({.width = 3, .height = 2, .bit_count = 8, .palette = test_palette(256), .rows = rows}),
      0);
  EXPECT_EQ(picture.bpp, 1u);
  EXPECT_EQ(picture.stride, 4u);
  EXPECT_EQ(pixels_of(picture), rows);
}

TEST_F(BmpReaderTest, ExpandPaletteGivesPackedBlueGreenRed) {
  const Bytes rows = {5, 6, 7, 0, /**/ 8, 9, 200, 0};
  const PixelBuffer picture = read_ok(
      save({.width = 3, .height = 2, .bit_count = 8, .palette = test_palette(256), .rows = rows}),
      kExpandPalette);
  EXPECT_EQ(picture.bpp, 3u);
  EXPECT_EQ(picture.stride, 9u);
  EXPECT_EQ(picture.pixels.size, 18u);
  EXPECT_EQ(pixels_of(picture), (Bytes{5, 6, 7, 6, 7, 8, 7, 8, 9,  // bottom row
                                       8, 9, 10, 9, 10, 11, 200, 201, 202}));
}

TEST_F(BmpReaderTest, ExpandPaletteOfATopDownFileIsBottomUp) {
  const Bytes rows = {1, 0, 0, 0, /**/ 2, 0, 0, 0};  // file order: top row first
  const PixelBuffer picture = read_ok(
      save({.width = 1, .height = -2, .bit_count = 8, .palette = test_palette(256), .rows = rows}),
      kExpandPalette);
  EXPECT_EQ(pixels_of(picture), (Bytes{2, 3, 4, /**/ 1, 2, 3}));
}

TEST_F(BmpReaderTest, ExpandPaletteLeavesOtherDepthsAlone) {
  const PixelBuffer picture =
      read_ok(save({.width = 3, .height = 2, .rows = kRows24}), kExpandPalette);
  EXPECT_EQ(picture.bpp, 3u);
  EXPECT_EQ(picture.stride, 12u);
  EXPECT_EQ(pixels_of(picture), kRows24);
}

TEST_F(BmpReaderTest, RowsComeFromThePixelDataOffsetPastAGap) {
  const Bytes rows = {42, 0, 0, 0};
  const PixelBuffer picture = read_ok(save({.width = 1,
                                            .height = 1,
                                            .bit_count = 8,
                                            .palette = test_palette(256),
                                            .gap = 37,
                                            .rows = rows}),
                                      kExpandPalette);
  EXPECT_EQ(pixels_of(picture), (Bytes{42, 43, 44}));
}

TEST_F(BmpReaderTest, PaletteIsReadWhateverItsEntryCount) {
  // Only 16 entries in the file, the rows straight after them: index 20 selects bytes of
  // the rows themselves, read as palette entry 20 (offset 54 + 80 is row byte 16).
  Bytes rows(20, 0);
  rows[0] = 20;
  rows[16] = 0x31;
  rows[17] = 0x32;
  rows[18] = 0x33;
  const PixelBuffer picture = read_ok(
      save({.width = 1, .height = 5, .bit_count = 8, .palette = test_palette(16), .rows = rows}),
      kExpandPalette);
  EXPECT_EQ(Bytes(picture.pixels.span().begin(), picture.pixels.span().begin() + 3),
            (Bytes{0x31, 0x32, 0x33}));
}

TEST_F(BmpReaderTest, OneAndFourBitFilesGiveAnEmptyBuffer) {
  for (const std::uint16_t bit_count : {1, 4}) {
    const std::string path =
        save({.width = 16, .height = 4, .bit_count = bit_count, .rows = Bytes(32, 0x55)});
    const PixelBuffer picture = read_ok(path, kExpandPalette);
    EXPECT_EQ(picture.bpp, 0u) << bit_count << "-bit";
    EXPECT_EQ(picture.stride, 0u) << bit_count << "-bit";
    EXPECT_EQ(picture.pixels.size, 0u) << bit_count << "-bit";
    EXPECT_EQ(picture.width, 16u);
    EXPECT_EQ(picture.height, 4u);
  }
}

// Found by fuzzing: expanding rows of no pixels visited each of their 2^31 rows, one by one.
TEST_F(BmpReaderTest, ExpandPaletteOfZeroWidthRowsVisitsNoRow) {
  const std::string path = save({.width = 0, .height = INT32_MIN, .bit_count = 8});
  const PixelBuffer picture = read_ok(path, kExpandPalette);
  EXPECT_EQ(picture.width, 0u);
  EXPECT_EQ(picture.height, 0x80000000u);
  EXPECT_EQ(picture.bpp, 3u);
  EXPECT_EQ(picture.stride, 0u);
  EXPECT_EQ(picture.pixels.size, 0u);
}

// Depth refusals: each flag refuses its own bit count and no other.
struct DepthCase {
  const char* name;
  std::uint16_t bit_count;
  std::uint32_t flags;
  bool refused;
};
void PrintTo(const DepthCase& c, std::ostream* os) {
  *os << c.name;
}

class BmpReaderDepthTest : public BmpReaderTest, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(BmpReaderDepthTest, RefusesOnlyTheDepthsItIsAskedTo) {
  const DepthCase& c = GetParam();
  const std::uint32_t bpp = c.bit_count / 8u;
  const std::string path = save({.width = 1,
                                 .height = 1,
                                 .bit_count = c.bit_count,
                                 .palette = bpp == 1 ? test_palette(256) : Bytes{},
                                 .rows = Bytes(4, 9)});
  if (c.refused) {
    const Result<PixelBuffer> refused = read_bmp(path, c.flags);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ErrorKind::kUnsupportedDepth);
    EXPECT_EQ(error_message(refused.error()),
              path + ": Unsupported color depth (" + std::to_string(c.bit_count) + "-bit)");
  } else {
    const PixelBuffer picture = read_ok(path, c.flags);
    EXPECT_EQ(picture.bpp, bpp);
    EXPECT_EQ(picture.pixels.size, 4u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Depths, BmpReaderDepthTest,
    ::testing::Values(DepthCase{"Refuse8", 8, kRejectDepth8, true},
                      DepthCase{"Refuse16", 16, kRejectDepth16, true},
                      DepthCase{"Refuse24", 24, kRejectDepth24, true},
                      DepthCase{"Refuse32", 32, kRejectDepth32, true},
                      DepthCase{"RefuseAllRefuses8", 8, 0xf, true},
                      DepthCase{"Refuse8EvenWithExpand", 8, kRejectDepth8 | kExpandPalette, true},
                      DepthCase{"Accept8With24Refused", 8, kRejectDepth24, false},
                      DepthCase{"Accept24With8Refused", 24, kRejectDepth8, false},
                      DepthCase{"Accept32With16And24Refused", 32, kRejectDepth16 | kRejectDepth24,
                                false},
                      DepthCase{"Accept16WithNoFlags", 16, 0, false},
                      DepthCase{"UnknownBitsIgnored", 24, 0xffffffe0u, false}),
    [](const ::testing::TestParamInfo<DepthCase>& param) { return std::string(param.param.name); });

// Short files: what the file does not hold reads as zero.
TEST_F(BmpReaderTest, MissingRowBytesReadAsZero) {
  BmpFile bmp{.width = 3, .height = 2, .rows = kRows24};
  bmp.keep = 54 + 14;  // the first row and two bytes of the second
  const PixelBuffer picture = read_ok(save(bmp), 0);
  Bytes expected(kRows24.begin(), kRows24.begin() + 14);
  expected.resize(24, 0);
  EXPECT_EQ(pixels_of(picture), expected);
}

TEST_F(BmpReaderTest, MissingTopDownRowsAreZeroAtTheBottom) {
  BmpFile bmp{.width = 1, .height = -3, .bit_count = 32, .rows = {1, 1, 1, 1, 2, 2, 2, 2}};
  bmp.keep = 54 + 6;  // the top row and half of the middle one
  const PixelBuffer picture = read_ok(save(bmp), 0);
  EXPECT_EQ(pixels_of(picture), (Bytes{0, 0, 0, 0, /**/ 2, 2, 0, 0, /**/ 1, 1, 1, 1}));
}

TEST_F(BmpReaderTest, MissingPaletteEntriesReadAsZero) {
  // The file ends after two palette entries, and its one row is the first entry's bytes:
  // indices 2, 1, 0, 200 select a missing entry, entry 1, entry 0 and a missing entry.
  const BmpFile bmp{.width = 4,
                    .height = 1,
                    .bit_count = 8,
                    .palette = {2, 1, 0, 200, /**/ 9, 9, 9, 9},
                    .pixel_offset_field = 54};
  const PixelBuffer picture = read_ok(save(bmp), kExpandPalette);
  EXPECT_EQ(pixels_of(picture), (Bytes{0, 0, 0, /**/ 9, 9, 9, /**/ 2, 1, 0, /**/ 0, 0, 0}));
}

TEST_F(BmpReaderTest, FileShorterThanTheHeadersReadsAsZeroFields) {
  BmpFile bmp{.width = 3, .height = 2, .rows = kRows24};
  bmp.keep = 20;  // ends inside the width field
  const std::string path = save(bmp);
  const BmpGeometry geometry = geometry_of(path);
  EXPECT_EQ(geometry.width, 3u);  // low two bytes of the field are there
  EXPECT_EQ(geometry.height, 0u);
  EXPECT_EQ(geometry.bit_count, 0u);
  const PixelBuffer picture = read_ok(path, 0);
  EXPECT_EQ(picture.pixels.size, 0u);
}

TEST_F(BmpReaderTest, EmptyFileGivesAnEmptyPicture) {
  BmpFile bmp;
  bmp.keep = 0;
  const PixelBuffer picture = read_ok(save(bmp), 0xffffffffu);
  EXPECT_EQ(picture.width, 0u);
  EXPECT_EQ(picture.height, 0u);
  EXPECT_EQ(picture.pixels.size, 0u);
  EXPECT_NE(picture.pixels.data(), nullptr);
}

// Extreme header values: the smallest 32-bit field and sizes that cannot be had.
TEST_F(BmpReaderTest, SmallestSignedFieldsGiveTwoToThe31) {
  const BmpGeometry wide = geometry_of(save({.width = INT32_MIN, .height = 0}));
  EXPECT_EQ(wide.width, 0x80000000u);
  EXPECT_EQ(wide.stride, 0x180000000u);  // 2^31 * 3
  EXPECT_EQ(wide.size, 0u);

  const BmpGeometry tall = geometry_of(save({.width = 1, .height = INT32_MIN}));
  EXPECT_EQ(tall.height, 0x80000000u);
  EXPECT_TRUE(tall.top_down);
  EXPECT_EQ(tall.size, 0x80000000ull * 4);

  // A picture of zero rows allocates nothing, however wide.
  const PixelBuffer picture = read_ok(save({.width = INT32_MIN, .height = 0}), 0);
  EXPECT_EQ(picture.width, 0x80000000u);
  EXPECT_EQ(picture.pixels.size, 0u);
}

TEST_F(BmpReaderTest, SizeThatOverflowsSixtyFourBitsIsReportedSaturated) {
  // 2^31 rows of (2^31 - 1) pixels of 8191 bytes: about 2^75 bytes.
  const std::string path = save({.width = INT32_MAX, .height = INT32_MIN, .bit_count = 0xfff8});
  EXPECT_EQ(geometry_of(path).size, UINT64_MAX);
  const Result<PixelBuffer> picture = read_bmp(path, 0);
  ASSERT_FALSE(picture.ok());
  EXPECT_EQ(error_message(picture.error()),
            path + ": not enough memory for 18446744073709551615 bytes");
}

// AddressSanitizer ends a program whose allocation fails before the allocator can say
// so. For the life of this object, death tests run in a freshly started child that
// lets allocations fail, so the reader's own out-of-memory path is what gets tested
// (the child's exit status says what the reader returned).
struct FailedAllocationsReturnNull {
  std::optional<std::string> saved;

  FailedAllocationsReturnNull() {
    std::string options;
    if (const char* old = std::getenv("ASAN_OPTIONS"); old != nullptr) {
      saved = old;
      options = *saved + ":";
    }
    options += "allocator_may_return_null=1";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  ~FailedAllocationsReturnNull() {
    if (saved) {
      setenv("ASAN_OPTIONS", saved->c_str(), 1);
    } else {
      unsetenv("ASAN_OPTIONS");
    }
  }
  FailedAllocationsReturnNull(const FailedAllocationsReturnNull&) = delete;
  FailedAllocationsReturnNull& operator=(const FailedAllocationsReturnNull&) = delete;
};

TEST_F(BmpReaderTest, BufferThatCannotBeAllocatedIsAnOutOfMemoryError) {
  // 2^31 - 1 rows of 2^31 bytes: 2^62 bytes, which fits the size but no memory.
  const std::string path = save({.width = INT32_MAX, .height = INT32_MAX, .bit_count = 8});
  const std::uint64_t size = 0x7fffffffull * 0x80000000ull;
  EXPECT_EQ(geometry_of(path).size, size);
  const FailedAllocationsReturnNull allow;
  const std::string expected = path + ": not enough memory for " + std::to_string(size) + " bytes";
  EXPECT_EXIT(
      {
        const Result<PixelBuffer> picture = read_bmp(path, 0);
        std::exit(!picture.ok() && picture.error().kind == ErrorKind::kOutOfMemory &&
                          error_message(picture.error()) == expected
                      ? 0
                      : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(BmpReaderTest, AFileThatCannotBeOpenedIsAnOpenError) {
  const std::string path = dir.file("missing.bmp");
  const Result<PixelBuffer> picture = read_bmp(path, 0);
  ASSERT_FALSE(picture.ok());
  EXPECT_EQ(error_message(picture.error()),
            "Could not open " + path + " (No such file or directory)");
  const Result<BmpGeometry> geometry = read_bmp_geometry(path);
  ASSERT_FALSE(geometry.ok());
  EXPECT_EQ(geometry.error().kind, ErrorKind::kOpen);
  EXPECT_EQ(geometry.error().path, path);
}

TEST_F(BmpReaderTest, ADirectoryIsAReadError) {
  const Result<PixelBuffer> picture = read_bmp(dir.path.string(), 0);
  ASSERT_FALSE(picture.ok());
  EXPECT_EQ(picture.error().kind, ErrorKind::kRead);
  EXPECT_FALSE(read_bmp_geometry(dir.path.string()).ok());
}

TEST_F(BmpReaderTest, TheGeometryOfTheBytesIsTheGeometryOfTheFile) {
  const BmpFile bmp{.width = -3, .height = -7, .bit_count = 32, .rows = Bytes(84, 1)};
  const std::string path = save(bmp);
  const BmpGeometry from_file = geometry_of(path);
  const Bytes bytes = test::read_bytes(path);
  for (const std::size_t kept : {bytes.size(), kBmpHeadersSize, std::size_t{22}, std::size_t{0}}) {
    const BmpGeometry parsed = parse_bmp_geometry(std::span(bytes).first(kept));
    if (kept >= kBmpHeadersSize) {
      EXPECT_EQ(parsed.width, 3u);
      EXPECT_EQ(parsed.height, 7u);
      EXPECT_TRUE(parsed.top_down);
      EXPECT_EQ(parsed.bpp, 4u);
      EXPECT_EQ(parsed.size, from_file.size);
      EXPECT_EQ(parsed.pixel_offset, from_file.pixel_offset);
    } else if (kept == 22) {  // up to the width field: the rest reads as zero
      EXPECT_EQ(parsed.width, 3u);
      EXPECT_EQ(parsed.height, 0u);
      EXPECT_EQ(parsed.bit_count, 0u);
    } else {
      EXPECT_EQ(parsed.width, 0u);
      EXPECT_EQ(parsed.pixel_offset, 0u);
    }
  }
}

// parse_bmp reads the bytes of a file as read_bmp reads the file itself: prefixes of a
// top-down 24-bit file and of an 8-bit file with a gap before its rows, under flags that
// keep, expand and refuse.
TEST_F(BmpReaderTest, TheBytesOfAFileReadAsTheFile) {
  Bytes indices(16);
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(i * 37);
  const BmpFile files[] = {
      {.width = 3, .height = -2, .rows = kRows24},
      {.width = 3,
       .height = 4,
       .bit_count = 8,
       .palette = test_palette(256),
       .gap = 3,
       .rows = indices},
  };
  const std::string path = dir.file("prefix.bmp");
  for (const BmpFile& file : files) {
    const Bytes whole = file.bytes();
    // Every prefix through the headers and through the last 32 bytes (the end of the palette,
    // the gap, the rows), every 61st in between.
    const auto next = [&whole](std::size_t kept) {
      return kept < 64 || kept + 32 >= whole.size() ? kept + 1
                                                    : std::min(kept + 61, whole.size() - 32);
    };
    for (std::size_t kept = 0; kept <= whole.size(); kept = next(kept)) {
      const std::span<const std::uint8_t> prefix = std::span(whole).first(kept);
      test::write_bytes(path, prefix);
      for (const std::uint32_t flags : {0u, kExpandPalette, kRejectDepth8 | kRejectDepth24}) {
        SCOPED_TRACE(testing::Message()
                     << file.bit_count << "-bit, " << kept << " bytes, flags " << flags);
        const Result<PixelBuffer> from_file = read_bmp(path, flags);
        const Result<PixelBuffer> from_bytes = parse_bmp(path, prefix, flags);
        ASSERT_EQ(from_bytes.ok(), from_file.ok());
        if (!from_file.ok()) {
          EXPECT_EQ(error_message(from_bytes.error()), error_message(from_file.error()));
          continue;
        }
        EXPECT_EQ(from_bytes->width, from_file->width);
        EXPECT_EQ(from_bytes->height, from_file->height);
        EXPECT_EQ(from_bytes->bpp, from_file->bpp);
        EXPECT_EQ(from_bytes->stride, from_file->stride);
        EXPECT_EQ(pixels_of(*from_bytes), pixels_of(*from_file));
      }
    }
  }
}

// Round trips through the writer.
struct RoundTripCase {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t bpp;
};
void PrintTo(const RoundTripCase& c, std::ostream* os) {
  *os << c.name;
}

class BmpRoundTripTest : public BmpReaderTest,
                         public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(BmpRoundTripTest, ReadsBackWhatWasWritten) {
  const RoundTripCase& c = GetParam();
  const std::uint64_t stride = row_stride(c.width, c.bpp);
  Bytes pixels(stride * c.height);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const std::string path = dir.file("round.bmp");
  EXPECT_FALSE(write_bmp(path, pixels, c.width, c.height, c.bpp, 0));

  const PixelBuffer picture = read_ok(path, 0);
  EXPECT_EQ(picture.width, c.width);
  EXPECT_EQ(picture.height, c.height);
  EXPECT_EQ(picture.bpp, c.bpp);
  EXPECT_EQ(picture.stride, stride);
  EXPECT_EQ(pixels_of(picture), pixels);
}

INSTANTIATE_TEST_SUITE_P(Pictures, BmpRoundTripTest,
                         ::testing::Values(RoundTripCase{"Grey5x3", 5, 3, 1},
                                           RoundTripCase{"Depth16", 3, 2, 2},
                                           RoundTripCase{"Rgb7x4", 7, 4, 3},
                                           RoundTripCase{"Rgba3x5", 3, 5, 4},
                                           RoundTripCase{"Rgb1x1", 1, 1, 3}),
                         [](const ::testing::TestParamInfo<RoundTripCase>& param) {
                           return std::string(param.param.name);
                         });

TEST_F(BmpReaderTest, ExpandedPictureWritesBackThroughPackedRows) {
  // An 8-bit picture with its own palette, expanded on reading, written as packed 24-bit
  // rows and read again: the same blue, green, red bytes.
  std::vector<PaletteEntry> palette;
  for (std::size_t i = 0; i < 256; ++i)
    palette.push_back({static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i / 2),
                       static_cast<std::uint8_t>(i), 0});
  const Bytes indices = {0, 10, 200, 0, /**/ 255, 1, 2, 0};  // width 3, stride 4
  const std::string indexed = dir.file("indexed.bmp");
  const std::string rgb = dir.file("rgb.bmp");
  EXPECT_FALSE(write_bmp_with_palette(indexed, indices, 3, 2, 1, 0, palette.data(), 0));

  const PixelBuffer expanded = read_ok(indexed, kExpandPalette);
  Bytes wanted;
  for (const std::uint8_t index : {0, 10, 200, 255, 1, 2}) {
    wanted.push_back(palette[index].blue);
    wanted.push_back(palette[index].green);
    wanted.push_back(palette[index].red);
  }
  ASSERT_EQ(pixels_of(expanded), wanted);

  EXPECT_FALSE(
      write_bmp(rgb, expanded.pixels.span(), expanded.width, expanded.height, 3, kPackedRows));
  const PixelBuffer again = read_ok(rgb, 0);
  EXPECT_EQ(again.stride, 12u);
  for (std::uint32_t r = 0; r < 2; ++r) {
    const auto row = again.pixels.span().subspan(r * 12, 9);
    EXPECT_EQ(Bytes(row.begin(), row.end()),
              Bytes(wanted.begin() + r * 9, wanted.begin() + r * 9 + 9))
        << "row " << r;
  }
}

}  // namespace
}  // namespace crx
