// Tests of the BMP writer: header fields, palettes, and the conversion pass.
#include "common/bmp_writer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "testing/little_endian.h"
#include "testing/temp_dir.h"
#include "tests/helpers/case_name.h"

namespace crx {
namespace {

using Bytes = std::vector<std::uint8_t>;

using ScratchDirectory = test::TempDir;

using test::read_bytes;
using test::read_le16;
using test::read_le32;

using test::case_name;

// Header fields read back from a written file.
constexpr std::size_t kFileSizeAt = 2;
// The field follows the two magic bytes, the 4-byte file size and the two 2-byte reserved fields:
// 2 + 4 + 4 = 10.
constexpr std::size_t kPixelOffsetAt = 10;

// GoogleTest builds a new fixture object for each test, so no test finds an out.bmp left by
// another one. The parameterised suites below derive from this class to get the same directory and
// path.
class BmpWriterTest : public ::testing::Test {
 protected:
  // Must stay declared before out: members are initialised in declaration order, and the
  // initialiser of out calls dir.file().
  ScratchDirectory dir;
  std::string out = dir.file("out.bmp");
};

TEST_F(BmpWriterTest, WritesEveryHeaderFieldOfAPlainPicture) {
  // Two rows of 3 pixels at 3 bytes each: 9 bytes, padded to 12, times 2 gives 24. The values 1 to
  // 24 are all different, so a lost or moved byte shows up.
  Bytes pixels(24);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i + 1);
  // The returned Status tests true when it holds an error, so EXPECT_FALSE here means that the
  // write succeeded.
  EXPECT_FALSE(write_bmp(out, pixels, 3, 2, 3, 0));

  const Bytes expected_headers = {
      'B', 'M',        // magic
      78,  0,   0, 0,  // file size: 54 + 24
      0,   0,   0, 0,  // two reserved fields
      54,  0,   0, 0,  // pixel data offset
      40,  0,   0, 0,  // info header size
      3,   0,   0, 0,  // width
      2,   0,   0, 0,  // height, positive: bottom-up
      1,   0,          // planes
      24,  0,          // bit count
      0,   0,   0, 0,  // compression
      0,   0,   0, 0,  // image size
      0,   0,   0, 0,  // horizontal resolution
      0,   0,   0, 0,  // vertical resolution
      0,   0,   0, 0,  // colours used
      0,   0,   0, 0,  // important colours
  };
  const Bytes file = read_bytes(out);
  // Fatal on purpose: the iterator ranges below reach 54 bytes into the file and would run past
  // the end of a shorter one.
  ASSERT_EQ(file.size(), 78u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 54), expected_headers);
  EXPECT_EQ(Bytes(file.begin() + 54, file.end()), pixels);
}

TEST_F(BmpWriterTest, BitCountIsEightTimesBytesPerPixel) {
  for (const std::uint32_t bpp : {1u, 2u, 3u, 4u}) {
    // Four bytes are one whole row at every depth tried, because a single pixel of 1 to 4 bytes is
    // padded to 4.
    EXPECT_FALSE(write_bmp(out, Bytes(4), 1, 1, bpp, 0));
    // Offset 28 is the 14-byte file header plus 14 bytes of the info header: its size, width and
    // height (4 each) and the planes (2).
    EXPECT_EQ(read_le16(read_bytes(out), 28), bpp * 8) << "bpp " << bpp;
  }
}

// Palette entry i as the file should hold it.
using EntryRule = std::array<std::uint8_t, 4> (*)(std::size_t i);

std::array<std::uint8_t, 4> grey(std::size_t i) {
  const auto v = static_cast<std::uint8_t>(i);
  return {v, v, v, 0};
}
// The reversal covers all four bytes of an entry, so the zero reserved byte comes first instead of
// last.
std::array<std::uint8_t, 4> grey_reversed(std::size_t i) {
  const auto v = static_cast<std::uint8_t>(i);
  return {0, v, v, v};
}
// The caller's palette of the tests below: blue i, green 255 - i, red i ^ 0x5a, reserved 7.
PaletteEntry given_entry(std::size_t i) {
  // The channels follow different rules so that a wrong byte order is noticed: entry 0 is {0, 255,
  // 90, 7}. The nonzero reserved byte shows that it is copied from the caller and not cleared.
  return {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
          static_cast<std::uint8_t>(i ^ 0x5a), 7};
}
std::array<std::uint8_t, 4> given(std::size_t i) {
  const PaletteEntry e = given_entry(i);
  return {e.blue, e.green, e.red, e.reserved};
}
std::array<std::uint8_t, 4> given_reversed(std::size_t i) {
  const PaletteEntry e = given_entry(i);
  return {e.reserved, e.red, e.green, e.blue};
}

// One call of write_bmp_with_palette and the palette expected from it. An entry_count of 0 stands
// for 256, hence 1024 palette bytes; a count of 3 gives 12.
struct PaletteCase {
  const char* name;
  std::uint32_t bpp;
  std::uint32_t entry_count;
  bool pass_palette;  // a palette of entry_count entries (256 when 0), else null
  std::uint32_t flags;
  std::size_t palette_bytes;
  // Not called when palette_bytes is 0, since the loop over entries then runs zero times.
  EntryRule entry;
};
// GoogleTest finds this overload by argument-dependent lookup and uses it when it reports a
// parameter; otherwise it would dump the raw bytes of the struct.
void PrintTo(const PaletteCase& c, std::ostream* os) {
  *os << c.name;
}

// WithParamInterface adds GetParam() without a second ::testing::Test base, which TestWithParam
// would bring in beside the one from BmpWriterTest.
class BmpWriterPaletteTest : public BmpWriterTest,
                             public ::testing::WithParamInterface<PaletteCase> {};

TEST_P(BmpWriterPaletteTest, WritesThePaletteOnlyWithOneBytePerPixel) {
  const PaletteCase& c = GetParam();
  std::vector<PaletteEntry> palette;
  // The vector is filled to the count the writer will assume, 256 for 0, so that the pointer
  // passed below covers every entry. It is built even for cases that pass null.
  for (std::size_t i = 0; i < (c.entry_count == 0 ? 256u : c.entry_count); ++i)
    palette.push_back(given_entry(i));
  const Bytes pixels(8, 0x11);  // 2 x 2 at bpp 1 with padding, or 2 x 1 at bpp 4
  EXPECT_FALSE(write_bmp_with_palette(out, pixels, 2, c.bpp == 1 ? 2 : 1, c.bpp, c.entry_count,
                                      c.pass_palette ? palette.data() : nullptr, c.flags));

  const Bytes file = read_bytes(out);
  // Fatal, because the ranges below index by palette_bytes. GivenPaletteOf3 gives 54 + 12 + 8 =
  // 74.
  ASSERT_EQ(file.size(), 54 + c.palette_bytes + pixels.size());
  EXPECT_EQ(read_le32(file, kPixelOffsetAt), 54 + c.palette_bytes);
  EXPECT_EQ(read_le32(file, kFileSizeAt), file.size());
  // Entry i occupies bytes 54 + 4i up to 58 + 4i. The ASSERT stops at the first wrong entry, so
  // one mistake doesn't report up to 256 failures.
  for (std::size_t i = 0; i < c.palette_bytes / 4; ++i) {
    const auto want = c.entry(i);
    const Bytes got(file.begin() + 54 + 4 * i, file.begin() + 58 + 4 * i);
    ASSERT_EQ(got, Bytes(want.begin(), want.end())) << "entry " << i;
  }
  // Holds for the kReverseBytes cases too: at one byte per pixel the flag turns the palette
  // entries round but leaves the pixels alone.
  EXPECT_EQ(Bytes(file.begin() + 54 + c.palette_bytes, file.end()), pixels);
}

// A short grey ramp is cut, not stretched: with 16 entries the last one is {15, 15, 15, 0}, not
// white.
INSTANTIATE_TEST_SUITE_P(
    Palettes, BmpWriterPaletteTest,
    ::testing::Values(
        PaletteCase{"GreyRampOfAll256", 1, 0, false, 0, 1024, grey},
        PaletteCase{"GreyRampOf16", 1, 16, false, 0, 64, grey},
        PaletteCase{"GivenPaletteOf256", 1, 0, true, 0, 1024, given},
        PaletteCase{"GivenPaletteOf3", 1, 3, true, 0, 12, given},
        PaletteCase{"GivenPaletteIgnoredAtBpp4", 4, 0, true, 0, 0, given},
        PaletteCase{"ReversedGreyRamp", 1, 0, false, kReverseBytes, 1024, grey_reversed},
        PaletteCase{"ReversedGivenPalette", 1, 5, true, kReverseBytes, 20, given_reversed}),
    case_name<PaletteCase>);

// Checks one entry against literal bytes, independently of grey(). Entry 0x80 starts at 54 + 128 *
// 4 = 566.
TEST_F(BmpWriterTest, GreyEntry0x80IsWrittenAs80808000) {
  EXPECT_FALSE(write_bmp(out, Bytes(4), 1, 1, 1, 0));
  const Bytes file = read_bytes(out);
  EXPECT_EQ(Bytes(file.begin() + 54 + 0x80 * 4, file.begin() + 54 + 0x81 * 4),
            (Bytes{0x80, 0x80, 0x80, 0x00}));
}

TEST_F(BmpWriterTest, WriteBmpNeverCarriesAPaletteOver) {
  // A palette written once must not linger into a later write_bmp.
  std::vector<PaletteEntry> palette(256, PaletteEntry{1, 2, 3, 4});
  // Blue, green and red differ in {1, 2, 3, 4}, so no entry of this palette can pass for a grey
  // one in the comparison below.
  EXPECT_FALSE(
      write_bmp_with_palette(dir.file("first.bmp"), Bytes(4), 1, 1, 1, 0, palette.data(), 0));
  EXPECT_FALSE(write_bmp(out, Bytes(4), 1, 1, 1, 0));
  const Bytes file = read_bytes(out);
  for (std::size_t i = 0; i < 256; ++i) {
    const auto want = grey(i);
    ASSERT_EQ(Bytes(file.begin() + 54 + 4 * i, file.begin() + 58 + 4 * i),
              Bytes(want.begin(), want.end()))
        << "entry " << i;
  }
}

// The source is the caller's buffer. Rows in the file are width * bpp bytes rounded up to a
// multiple of 4, and so are source rows unless kPackedRows is set.
struct ConversionCase {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t bpp;
  std::uint32_t flags;
  Bytes source;
  Bytes written;  // the pixel rows of the file
};
void PrintTo(const ConversionCase& c, std::ostream* os) {
  *os << c.name;
}

class BmpWriterConversionTest : public BmpWriterTest,
                                public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(BmpWriterConversionTest, WritesTheConvertedRows) {
  const ConversionCase& c = GetParam();
  EXPECT_FALSE(write_bmp(out, c.source, c.width, c.height, c.bpp, c.flags));
  const Bytes file = read_bytes(out);
  // write_bmp takes no palette, so at one byte per pixel it writes the full grey ramp of 256
  // entries.
  const std::size_t palette_bytes = c.bpp == 1 ? 1024 : 0;
  // Equality is allowed: with zero width or height the file ends right after the headers, and the
  // range below is empty.
  ASSERT_GE(file.size(), 54 + palette_bytes);
  EXPECT_EQ(Bytes(file.begin() + static_cast<std::ptrdiff_t>(54 + palette_bytes), file.end()),
            c.written);
  // The field follows the bytes really written, not the dimensions: NoFlagsShortLength gives 54 +
  // 5 = 59, although two full rows would take 24 bytes.
  EXPECT_EQ(read_le32(file, kFileSizeAt), file.size());
}

// A flag ignored at its depth, such as kSwapRedBlue at bpp 1, makes no converted copy, so 3 bytes
// stay 3 though a row is 4. kReverseBytes does make one, which cuts 5 bytes to the 4 of its row.
// ReverseThenSwap goes from 1 2 3 4 to 4 3 2 1, then to 2 3 4 1; the other order would differ.
// ShortSourceGivesZeros has rows {1,2,3,4}, {5,6,0,0} and {0,0,0,0} before the flip.
INSTANTIATE_TEST_SUITE_P(
    Conversions, BmpWriterConversionTest,
    ::testing::Values(
        // No conversion: any length goes out byte for byte.
        ConversionCase{"NoFlagsShortLength", 3, 2, 3, 0, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
        ConversionCase{"NoFlagsLongLength", 1, 1, 4, 0, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        ConversionCase{"UnknownFlagBitsIgnored", 1, 1, 4, 1u << 7, {1, 2, 3}, {1, 2, 3}},
        ConversionCase{"SwapIgnoredAtBpp1", 3, 1, 1, kSwapRedBlue, {1, 2, 3}, {1, 2, 3}},
        ConversionCase{"SwapIgnoredAtBpp2", 1, 1, 2, kSwapRedBlue, {1, 2, 3}, {1, 2, 3}},
        // Row order.
        ConversionCase{"FlipTwoRows",
                       1,
                       2,
                       4,
                       kFlipRows,
                       {1, 2, 3, 4, /**/ 5, 6, 7, 8},
                       {5, 6, 7, 8, /**/ 1, 2, 3, 4}},
        ConversionCase{"FlipThreeRowsKeepsTheMiddle",
                       1,
                       3,
                       4,
                       kFlipRows,
                       {1, 1, 1, 1, /**/ 2, 2, 2, 2, /**/ 3, 3, 3, 3},
                       {3, 3, 3, 3, /**/ 2, 2, 2, 2, /**/ 1, 1, 1, 1}},
        // Packed source rows 9 bytes apart become padded rows 12 bytes apart.
        ConversionCase{"PackedRows",
                       3,
                       2,
                       3,
                       kPackedRows,
                       {1, 2, 3, 4, 5, 6, 7, 8, 9, /**/ 10, 11, 12, 13, 14, 15, 16, 17, 18},
                       {1,       2,  3,  4,  5,  6,  7,  8,  9,  0, 0, 0,
                        /**/ 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0}},
        ConversionCase{"PackedAndFlipped",
                       1,
                       2,
                       1,
                       kPackedRows | kFlipRows,
                       {7, /**/ 9},
                       {9, 0, 0, 0, /**/ 7, 0, 0, 0}},
        // Padding of an unpacked source is copied as it is.
        ConversionCase{"SwapRedBlueKeepsPadding",
                       1,
                       2,
                       3,
                       kSwapRedBlue,
                       {1, 2, 3, 0xaa, /**/ 4, 5, 6, 0xbb},
                       {3, 2, 1, 0xaa, /**/ 6, 5, 4, 0xbb}},
        ConversionCase{"SwapRedBlueAtBpp4",
                       2,
                       1,
                       4,
                       kSwapRedBlue,
                       {1, 2, 3, 4, 5, 6, 7, 8},
                       {3, 2, 1, 4, 7, 6, 5, 8}},
        ConversionCase{"ReverseBytesAtBpp4",
                       2,
                       1,
                       4,
                       kReverseBytes,
                       {1, 2, 3, 4, 5, 6, 7, 8},
                       {4, 3, 2, 1, 8, 7, 6, 5}},
        // Reversal first, then the exchange of bytes 0 and 2.
        ConversionCase{
            "ReverseThenSwap", 1, 1, 4, kReverseBytes | kSwapRedBlue, {1, 2, 3, 4}, {2, 3, 4, 1}},
        // Pixels of 1 to 3 bytes are not reversed, yet the copy of height * stride is made.
        ConversionCase{
            "ReverseLeavesBpp3Alone", 1, 1, 3, kReverseBytes, {1, 2, 3, 9, 0xee}, {1, 2, 3, 9}},
        ConversionCase{
            "ReverseLeavesBpp2Alone", 1, 1, 2, kReverseBytes, {1, 2, 3, 4}, {1, 2, 3, 4}},
        ConversionCase{
            "ReverseLeavesBpp1Alone", 2, 1, 1, kReverseBytes, {1, 2, 3, 4}, {1, 2, 3, 4}},
        // A source shorter than height rows: what it lacks is written as zero.
        ConversionCase{"ShortSourceGivesZeros",
                       1,
                       3,
                       4,
                       kFlipRows,
                       {1, 2, 3, 4, 5, 6},
                       {0, 0, 0, 0, 5, 6, 0, 0, 1, 2, 3, 4}},
        ConversionCase{"ZeroHeight", 4, 0, 3, kFlipRows, {1, 2, 3}, {}},
        ConversionCase{"ZeroWidth", 0, 5, 3, kFlipRows, {1, 2, 3}, {}}),
    case_name<ConversionCase>);

// The parent directories don't exist, so opening fails with ENOENT, whose system text ends the
// message.
TEST_F(BmpWriterTest, AFileThatCannotBeOpenedIsAnOpenError) {
  const std::string path = dir.file("no/such/dir/out.bmp");
  const Status written = write_bmp(path, Bytes(4), 1, 1, 4, 0);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->kind, ErrorKind::kOpen);
  EXPECT_EQ(error_message(*written), "Could not open " + path + " (No such file or directory)");
}

// On Linux, /dev/full opens normally but fails writes with ENOSPC, so this reaches the error after
// opening. The output is only 58 bytes, which a buffering writer would not send before a flush or
// close.
TEST_F(BmpWriterTest, AFailedWriteIsAWriteError) {
  const Status written = write_bmp("/dev/full", Bytes(4), 1, 1, 4, 0);
  ASSERT_TRUE(written);
  EXPECT_EQ(error_message(*written), "Could not write /dev/full (No space left on device)");
}

TEST_F(BmpWriterTest, AConvertedCopyTooLargeForMemoryIsAnErrorAndNothingIsWritten) {
  // 2^32 - 1 rows of 2^34 - 4 bytes: the copy's size does not fit 64 bits.
  const std::string path = dir.file("huge.bmp");
  // kFlipRows forces the converted copy; without flags the 4 bytes would go out as they are. The
  // size needs wide, checked arithmetic: modulo 2^32 the product of these rows would come out as
  // just 4.
  const Status written = write_bmp(path, Bytes(4), UINT32_MAX, UINT32_MAX, 4, kFlipRows);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->kind, ErrorKind::kOutOfMemory);
  EXPECT_EQ(written->path, path);
  // The failure must leave no empty or partial file at the path.
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace crx
