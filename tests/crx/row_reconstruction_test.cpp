// Tests of row reconstruction: byte-run planes, the neighbours, alpha, placement, damage.
#include "crx/row_reconstruction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/pixel_buffer.h"
#include "tests/helpers/case_name.h"

namespace crx {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test::case_name;

// ---------------------------------------------------------------------------------------
// unrle_plane

struct UnrleCase {
  const char* name;
  Bytes input;
  std::size_t count;
  Bytes decoded;  // the plane's first bytes: all of it when `complete`
  std::size_t used;
  bool complete;
};

// Test logs show the case's name, not its bytes.
void PrintTo(const UnrleCase& c, std::ostream* os) {
  *os << c.name;
}

class UnrlePlaneTest : public ::testing::TestWithParam<UnrleCase> {};

TEST_P(UnrlePlaneTest, DecodesAndStopsWhereThePlaneEnds) {
  const UnrleCase& c = GetParam();
  Bytes plane(c.count, 0xCC);
  std::size_t position = 0;
  EXPECT_EQ(unrle_plane(c.input, position, plane), c.complete);
  EXPECT_EQ(position, c.used);
  ASSERT_LE(c.decoded.size(), plane.size());
  EXPECT_EQ(Bytes(plane.begin(), plane.begin() + static_cast<std::ptrdiff_t>(c.decoded.size())),
            c.decoded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnrlePlaneTest,
    ::testing::Values(
        // 07 07 02: literal, marker, count 2 -> three 07; then literals 09 05.
        UnrleCase{"RunThenLiterals",
                  {0x07, 0x07, 0x02, 0x09, 0x05},
                  5,
                  {0x07, 0x07, 0x07, 0x09, 0x05},
                  5,
                  true},
        // 01 01 00 is a single 01; 02 02 01 is two 02.
        UnrleCase{"RunOfOneThenPair",
                  {0x01, 0x01, 0x00, 0x02, 0x02, 0x01},
                  3,
                  {0x01, 0x02, 0x02},
                  6,
                  true},
        // 05 fills the plane: the next 05 is not a marker and is left for what follows.
        UnrleCase{"FullPlaneEndsBeforeEqualByte", {0x04, 0x05, 0x05}, 2, {0x04, 0x05}, 2, true},
        // A run that fills the plane exactly: the byte after the count is not looked at.
        UnrleCase{"RunFillsPlane", {0x08, 0x08, 0x02, 0x08}, 3, {0x08, 0x08, 0x08}, 3, true},
        // Count 9 with room for 3 more: fills the plane, still uses literal, marker, count.
        UnrleCase{
            "RunLongerThanRoom", {0x03, 0x03, 0x09, 0xAA}, 4, {0x03, 0x03, 0x03, 0x03}, 3, true},
        // After a run the next byte is a literal even when it has the run's value.
        UnrleCase{
            "LiteralAfterRun", {0x05, 0x05, 0x01, 0x05, 0x06}, 3, {0x05, 0x05, 0x05}, 4, true},
        UnrleCase{"EmptyPlaneUsesNothing", {0x09}, 0, {}, 0, true},
        UnrleCase{"InputEndsAmongLiterals", {0x01, 0x02}, 3, {0x01, 0x02}, 2, false},
        UnrleCase{"InputEndsAfterMarker", {0x01, 0x01}, 3, {0x01}, 2, false},
        UnrleCase{"InputEndsAfterRun", {0x01, 0x01, 0x01}, 3, {0x01, 0x01}, 3, false},
        UnrleCase{"NoInput", {}, 1, {}, 0, false}),
    case_name<UnrleCase>);

TEST(UnrlePlane, EachPlaneStartsWhereThePreviousStopped) {
  // 0xFF: a byte before the planes. Plane 1: 04 05 (full; the second 05 is plane 2's).
  // Plane 2: 05 06. Plane 3: 07 07 03 -> four 07.
  const Bytes input = {0xFF, 0x04, 0x05, 0x05, 0x06, 0x07, 0x07, 0x03};
  std::size_t position = 1;
  Bytes plane(2);
  ASSERT_TRUE(unrle_plane(input, position, plane));
  EXPECT_EQ(plane, (Bytes{0x04, 0x05}));
  EXPECT_EQ(position, 3u);
  ASSERT_TRUE(unrle_plane(input, position, plane));
  EXPECT_EQ(plane, (Bytes{0x05, 0x06}));
  EXPECT_EQ(position, 5u);
  Bytes wide(4);
  ASSERT_TRUE(unrle_plane(input, position, wide));
  EXPECT_EQ(wide, (Bytes{0x07, 0x07, 0x07, 0x07}));
  EXPECT_EQ(position, input.size());
  EXPECT_FALSE(unrle_plane(input, position, plane));
  EXPECT_EQ(position, input.size());
}

// Long planes: stretches of literals of every length around a run, the run at every
// offset, and a last literal followed by its own value (not a marker: the plane is full).
TEST(UnrlePlane, LongPlanesOfLiteralStretchesAndRuns) {
  for (std::size_t run_at = 0; run_at < 25; ++run_at) {
    for (std::uint8_t run_count : {0, 1, 9}) {
      SCOPED_TRACE(testing::Message() << "run at " << run_at << ", count " << int{run_count});
      Bytes coded;
      Bytes plane;
      auto literal = [&](std::size_t k) {
        const auto v = static_cast<std::uint8_t>(5 * k + 1);  // neighbours always differ
        coded.push_back(v);
        plane.push_back(v);
      };
      for (std::size_t k = 0; k < run_at; ++k) literal(k);
      coded.insert(coded.end(), {0xEE, 0xEE, run_count});  // 0xEE is no literal's value
      plane.insert(plane.end(), run_count + 1u, 0xEE);
      for (std::size_t k = 0; k < 12; ++k) literal(k);
      const std::size_t used = coded.size();
      coded.push_back(coded.back());  // the next record's first byte

      Bytes decoded(plane.size());
      std::size_t position = 0;
      ASSERT_TRUE(unrle_plane(coded, position, decoded));
      EXPECT_EQ(decoded, plane);
      EXPECT_EQ(position, used);

      // Cut short anywhere, the plane cannot be completed and nothing past the cut is read
      // (each cut is a vector of its own size).
      for (std::size_t cut = 0; cut < used; ++cut) {
        const Bytes part(coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(cut));
        position = 0;
        EXPECT_FALSE(unrle_plane(part, position, decoded)) << "cut at " << cut;
        EXPECT_LE(position, cut);
      }
    }
  }
  Bytes plane(4);
  std::size_t position = 10;  // past the end: nothing to decode
  EXPECT_FALSE(unrle_plane(Bytes{1, 2, 3}, position, plane));
  EXPECT_EQ(position, 10u);
}

// ---------------------------------------------------------------------------------------
// reconstruct_rows

// A bottom-up canvas, optionally prefilled so that stray writes and wrong neighbours show.
struct TestCanvas {
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t bpp;
  std::size_t stride;
  Bytes bytes;

  TestCanvas(std::uint32_t w, std::uint32_t h, std::uint32_t b, std::uint8_t fill = 0)
      : width(w),
        height(h),
        bpp(b),
        stride(static_cast<std::size_t>(row_stride(w, b))),
        bytes(stride * h, fill) {}

  // Offset of the pixel at column x of the canvas row `y` rows below the top.
  [[nodiscard]] std::size_t at(std::uint32_t x, std::uint32_t y) const {
    return (height - 1 - y) * stride + std::size_t{x} * bpp;
  }
  [[nodiscard]] Bytes pixel(std::uint32_t x, std::uint32_t y) const {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at(x, y)),
                 bytes.begin() + static_cast<std::ptrdiff_t>(at(x, y) + bpp));
  }
  void set_pixel(std::uint32_t x, std::uint32_t y, const Bytes& value) {
    for (std::size_t k = 0; k < bpp; ++k) bytes[at(x, y) + k] = value[k];
  }
};

// Where the picture goes and how its alpha is coded.
struct Picture {
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t x_offset = 0;
  std::uint32_t y_offset = 0;
  std::uint16_t color_type = 0;
};

// Rebuilds the rows; returns the warnings as the tools print them, each line on standard
// error with its newline.
std::string decode(std::span<const std::uint8_t> stream, TestCanvas& canvas, const Picture& p,
                   std::string_view name = "pic") {
  Diagnostics diagnostics;
  reconstruct_rows(name, stream, canvas.bytes, canvas.width, canvas.height, p.width, p.height,
                   p.x_offset, p.y_offset, canvas.bpp, p.color_type, diagnostics);
  std::string printed;
  for (const Message& message : diagnostics.messages) {
    EXPECT_EQ(message.channel, Channel::kStandardError);
    for (std::uint64_t left = message.repeat; left > 0; --left) printed += message.text + "\n";
  }
  return printed;
}

struct AlphaCase {
  const char* name;
  std::uint16_t color_type;
  std::uint8_t alpha0;
  std::uint8_t alpha1;
};

// Test logs show the case's name, not its bytes.
void PrintTo(const AlphaCase& c, std::ostream* os) {
  *os << c.name;
}

class AlphaRuleTest : public ::testing::TestWithParam<AlphaCase> {};

// A type-0 row of two 4-byte pixels: colours predicted from the left and wrapping modulo
// 256; alpha predicted too (colour type 2) or coded inverted (any other colour type).
TEST_P(AlphaRuleTest, LeftRowOfTwoPixels) {
  const AlphaCase& c = GetParam();
  const Bytes stream = {
      0x00,                    // row type kRowLeft
      0x10, 0x20, 0x30, 0x40,  // pixel 0: alpha, blue, green, red (no neighbour)
      0x05, 0xF0, 0x01, 0x02,  // pixel 1: differences from pixel 0
  };
  TestCanvas canvas(2, 1, 4);
  decode(stream, canvas, {2, 1, 0, 0, c.color_type});
  EXPECT_EQ(canvas.pixel(0, 0), (Bytes{0x20, 0x30, 0x40, c.alpha0}));
  EXPECT_EQ(canvas.pixel(1, 0), (Bytes{0x10, 0x31, 0x42, c.alpha1}));  // 0xF0 + 0x20 wraps
}

INSTANTIATE_TEST_SUITE_P(
    ColorTypes, AlphaRuleTest,
    ::testing::Values(AlphaCase{"Predicted", 2, 0x10, 0x15}, AlphaCase{"Inverted", 0, 0xEF, 0xEA},
                      AlphaCase{"InvertedForColorType1", 1, 0xEF, 0xEA},
                      AlphaCase{"InvertedForColorType65535", 0xFFFF, 0xEF, 0xEA}),
    case_name<AlphaCase>);

TEST(ReconstructRows, PlanesRowOfFourBytePixelsStartsWithAlpha) {
  const Bytes stream = {
      0x04,                    // row 0: kRowPlanes
      0x00, 0x00, 0x02,        //   alpha plane: 00 x3
      0x01, 0x02, 0x03,        //   blue plane: literals
      0x07, 0x07, 0x01, 0x09,  //   green plane: 07 x2, 09
      0x0A, 0x0A, 0x05,        //   red plane: run of 6 cut to the 3 bytes left
      0x01,                    // row 1: kRowUp, right after the red plane
      0x01, 0x01, 0x01, 0x01,  //   pixel 0: alpha, blue, green, red
      0x00, 0x00, 0x00, 0x00,  //   pixel 1
      0x02, 0x10, 0x00, 0x00,  //   pixel 2
  };
  TestCanvas canvas(3, 2, 4);
  decode(stream, canvas, {3, 2});
  EXPECT_EQ(canvas.pixel(0, 0), (Bytes{0x01, 0x07, 0x0A, 0xFF}));  // alpha 00 lands as FF
  EXPECT_EQ(canvas.pixel(1, 0), (Bytes{0x02, 0x07, 0x0A, 0xFF}));
  EXPECT_EQ(canvas.pixel(2, 0), (Bytes{0x03, 0x09, 0x0A, 0xFF}));
  EXPECT_EQ(canvas.pixel(0, 1), (Bytes{0x02, 0x08, 0x0B, 0xFE}));
  EXPECT_EQ(canvas.pixel(1, 1), (Bytes{0x02, 0x07, 0x0A, 0xFF}));
  EXPECT_EQ(canvas.pixel(2, 1), (Bytes{0x13, 0x09, 0x0A, 0xFD}));
}

TEST(ReconstructRows, PlanesRowOfThreeBytePixelsHasNoAlphaPlane) {
  const Bytes stream = {
      0x04,              // row 0: kRowPlanes
      0x11, 0x11, 0x01,  //   blue plane: 11 x2
      0x21, 0x22,        //   green plane
      0x31, 0x32,        //   red plane
      0x00,              // row 1: kRowLeft
      0x01, 0x02, 0x03,  //   pixel 0: blue, green, red
      0x01, 0x01, 0x01,  //   pixel 1
  };
  TestCanvas canvas(2, 2, 3);
  decode(stream, canvas, {2, 2});
  EXPECT_EQ(canvas.pixel(0, 0), (Bytes{0x11, 0x21, 0x31}));
  EXPECT_EQ(canvas.pixel(1, 0), (Bytes{0x11, 0x22, 0x32}));
  EXPECT_EQ(canvas.pixel(0, 1), (Bytes{0x01, 0x02, 0x03}));
  EXPECT_EQ(canvas.pixel(1, 1), (Bytes{0x02, 0x03, 0x04}));
}

TEST(ReconstructRows, FirstRecordIsPredictedFromTheZeroRowAboveIt) {
  const Bytes stream = {
      0x01,                    // kRowUp
      0x10, 0x20, 0x30, 0x40,  // alpha, blue, green, red
  };
  TestCanvas canvas(1, 4, 4);
  decode(stream, canvas, {1, 1, 0, 2, 0});
  TestCanvas expected(1, 4, 4);
  expected.set_pixel(0, 2, {0x20, 0x30, 0x40, 0xF0});  // two rows below the top
  EXPECT_EQ(canvas.bytes, expected.bytes);
}

// With y offset 0 nothing lies above the first record; it is predicted from zero bytes, as
// it would be one row lower on a zero canvas.
TEST(ReconstructRows, FirstRecordAtTheTopIsPredictedFromZero) {
  for (std::uint32_t bpp : {3u, 4u}) {
    for (std::uint16_t color_type : {0, 2}) {
      for (std::uint8_t row_type : {0x01, 0x02, 0x03}) {
        SCOPED_TRACE(testing::Message() << "bpp " << bpp << ", color type " << color_type
                                        << ", row type " << int{row_type});
        // Two records: the first at the canvas top, the second predicted from it.
        Bytes stream;
        for (int row = 0; row < 2; ++row) {
          stream.push_back(row_type);
          for (std::uint32_t k = 0; k < 3 * bpp; ++k)
            stream.push_back(static_cast<std::uint8_t>(0x31 * (k + 1) + row));
        }
        TestCanvas top(3, 2, bpp);
        decode(stream, top, {3, 2, 0, 0, color_type});
        TestCanvas lower(3, 3, bpp);
        decode(stream, lower, {3, 2, 0, 1, color_type});
        for (std::uint32_t y = 0; y < 2; ++y)
          for (std::uint32_t x = 0; x < 3; ++x) EXPECT_EQ(top.pixel(x, y), lower.pixel(x, y + 1));
      }
    }
  }
  // The kRowUp example with the zero row: colours as stored, alpha 0 - 0x10.
  const Bytes stream = {0x01, 0x10, 0x20, 0x30, 0x40};
  TestCanvas canvas(1, 1, 4);
  decode(stream, canvas, {1, 1});
  EXPECT_EQ(canvas.pixel(0, 0), (Bytes{0x20, 0x30, 0x40, 0xF0}));
}

struct NeighbourCase {
  const char* name;
  std::uint8_t row_type;
  int column[3];  // canvas column of each pixel's neighbour in the row above, -1 for none
};

// Test logs show the case's name, not its bytes.
void PrintTo(const NeighbourCase& c, std::ostream* os) {
  *os << c.name;
}

class NeighbourTest : public ::testing::TestWithParam<NeighbourCase> {};

// A picture row of 3 pixels at x offset 1 under a canvas row of distinct pixels. Stored
// bytes are zero, so each pixel comes out as its neighbour, or as a pixel with no neighbour
// (zero colours, alpha 0 or 0xFF). Columns 0 and 4 of the picture row, and the row's
// padding, keep their fill.
TEST_P(NeighbourTest, PixelsTakeTheirNeighbourFromTheRowAbove) {
  const NeighbourCase& c = GetParam();
  for (std::uint32_t bpp : {3u, 4u}) {
    for (std::uint16_t color_type : {0, 2}) {
      SCOPED_TRACE(testing::Message() << "bpp " << bpp << ", color type " << color_type);
      TestCanvas canvas(5, 2, bpp, 0x5A);
      for (std::uint32_t x = 0; x < 5; ++x)
        canvas.set_pixel(
            x, 0,
            {static_cast<std::uint8_t>(0x10 * x + 1), static_cast<std::uint8_t>(0x10 * x + 2),
             static_cast<std::uint8_t>(0x10 * x + 3), static_cast<std::uint8_t>(0x10 * x + 4)});
      const TestCanvas before = canvas;
      Bytes stream = {c.row_type};
      if (c.row_type == 0x04) {
        for (std::uint32_t plane = 0; plane < bpp; ++plane)
          stream.insert(stream.end(), {0x00, 0x00, 0x02});  // a plane of three zeros
      } else {
        stream.resize(1 + 3 * bpp, 0x00);  // three stored pixels of zero differences
      }
      decode(stream, canvas, {3, 1, 1, 1, color_type});

      const std::uint8_t lone_alpha = color_type == 2 ? 0x00 : 0xFF;
      for (std::uint32_t j = 0; j < 3; ++j) {
        SCOPED_TRACE(testing::Message() << "pixel " << j);
        Bytes expected = c.column[j] < 0 ? Bytes{0, 0, 0, lone_alpha}
                                         : before.pixel(static_cast<std::uint32_t>(c.column[j]), 0);
        expected.resize(bpp);
        EXPECT_EQ(canvas.pixel(1 + j, 1), expected);
      }
      TestCanvas untouched = canvas;
      for (std::uint32_t j = 0; j < 3; ++j) untouched.set_pixel(1 + j, 1, before.pixel(1 + j, 1));
      EXPECT_EQ(untouched.bytes, before.bytes);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    RowTypes, NeighbourTest,
    ::testing::Values(NeighbourCase{"Up", 0x01, {1, 2, 3}},
                      // Pixel 0 has none although canvas column 0 exists.
                      NeighbourCase{"UpLeft", 0x02, {-1, 1, 2}},
                      // The last pixel has none although canvas column 4 exists.
                      NeighbourCase{"UpRight", 0x03, {2, 3, -1}},
                      NeighbourCase{"Planes", 0x04, {-1, -1, -1}}),
    case_name<NeighbourCase>);

TEST(ReconstructRows, LeftNeighboursKeepTheXOffset) {
  const Bytes stream = {
      0x00,                    // kRowLeft
      0x01, 0x02, 0x03, 0x04,  // pixel 0: alpha, blue, green, red; no neighbour
      0x01, 0x01, 0x01, 0x01,  // pixel 1: from canvas column 3
  };
  TestCanvas canvas(6, 1, 4, 0x11);
  decode(stream, canvas, {2, 1, 3, 0, 2});
  EXPECT_EQ(canvas.pixel(2, 0), (Bytes{0x11, 0x11, 0x11, 0x11}));
  EXPECT_EQ(canvas.pixel(3, 0), (Bytes{0x02, 0x03, 0x04, 0x01}));
  EXPECT_EQ(canvas.pixel(4, 0), (Bytes{0x03, 0x04, 0x05, 0x02}));
  EXPECT_EQ(canvas.pixel(5, 0), (Bytes{0x11, 0x11, 0x11, 0x11}));
}

std::string warning_lines(const std::string& name, int row_type, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i)
    out += name + ": WARNING: ignoring unexpected line type (" + std::to_string(row_type) + ")\n";
  return out;
}

TEST(ReconstructRows, UnexpectedRowTypeWarnsOncePerPixelAndPlacesWithoutNeighbour) {
  const Bytes stream = {
      0x07,                    // row 0: invalid type 7, plain payload
      0x10, 0x20, 0x30, 0x40,  //   4 pixels: alpha, blue, green, red
      0x11, 0x21, 0x31, 0x41,  //
      0x12, 0x22, 0x32, 0x42,  //
      0x13, 0x23, 0x33, 0x43,  //
      0x01,                    // row 1: kRowUp, decoded as usual
      0x01, 0x01, 0x01, 0x01,  //
      0x00, 0x00, 0x00, 0x00,  //
      0x00, 0x00, 0x00, 0x00,  //
      0x00, 0x00, 0x00, 0x00,  //
  };
  TestCanvas canvas(4, 3, 4);
  EXPECT_EQ(decode(stream, canvas, {4, 2, 0, 1, 0}, "image.crx"), warning_lines("image.crx", 7, 4));
  for (std::uint32_t j = 0; j < 4; ++j) {
    const auto d = static_cast<std::uint8_t>(j);
    // Canvas row 1: the row above (canvas row 0, zero) is not used.
    EXPECT_EQ(canvas.pixel(j, 1),
              (Bytes{static_cast<std::uint8_t>(0x20 + d), static_cast<std::uint8_t>(0x30 + d),
                     static_cast<std::uint8_t>(0x40 + d), static_cast<std::uint8_t>(0xEF - d)}));
  }
  EXPECT_EQ(canvas.pixel(0, 2), (Bytes{0x21, 0x31, 0x41, 0xEE}));
  EXPECT_EQ(canvas.pixel(3, 2), (Bytes{0x23, 0x33, 0x43, 0xEC}));
}

// Rows of `width` pixels of the given types (zero differences, 3 bytes a pixel), and the
// warnings the tools print for them: one per pixel of a row of an unexpected type, up to
// kShownRowTypeWarnings, then one line that counts the rest.
struct WarningCase {
  const char* name;
  std::string picture_name;
  std::uint32_t width;
  Bytes row_types;
};

// Test logs show the case's name, not its rows.
void PrintTo(const WarningCase& c, std::ostream* os) {
  *os << c.name;
}

class UnexpectedRowTypeWarningTest : public ::testing::TestWithParam<WarningCase> {};

TEST_P(UnexpectedRowTypeWarningTest, ShowsAHundredThenCountsTheRest) {
  const WarningCase& c = GetParam();
  const auto height = static_cast<std::uint32_t>(c.row_types.size());
  Bytes stream;
  std::string expected;
  std::size_t shown = 0;
  std::size_t not_shown = 0;
  for (const std::uint8_t row_type : c.row_types) {
    stream.push_back(row_type);
    stream.resize(stream.size() + 3 * std::size_t{c.width}, 0x00);
    if (row_type <= 4) continue;
    const std::size_t lines = std::min<std::size_t>(c.width, 100 - shown);
    expected += warning_lines(c.picture_name, row_type, lines);
    shown += lines;
    not_shown += c.width - lines;
  }
  if (not_shown > 0)
    expected += c.picture_name + ": WARNING: " + std::to_string(not_shown) +
                " more unexpected line types not shown\n";

  TestCanvas canvas(c.width, height, 3);
  const std::string printed = decode(stream, canvas, {c.width, height}, c.picture_name);
  EXPECT_TRUE(printed == expected)
      << printed.size() << " bytes written, " << expected.size() << " expected";

  // Fed in pieces of 7 bytes, the rows warn alike, the count after the last row.
  TestCanvas pieces_canvas(c.width, height, 3);
  Diagnostics diagnostics;
  RowBuilder rows(c.picture_name, pieces_canvas.bytes, c.width, height, c.width, height, 0, 0, 3, 0,
                  diagnostics);
  Bytes pending;
  for (std::size_t at = 0; at < stream.size(); at += 7) {
    const std::size_t end = std::min(at + 7, stream.size());
    pending.insert(pending.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                   stream.begin() + static_cast<std::ptrdiff_t>(end));
    const std::size_t used = rows.place(pending);
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
  }
  EXPECT_TRUE(rows.done());
  rows.finish();
  std::string pieces_printed;
  for (const Message& message : diagnostics.messages)
    for (std::uint64_t left = message.repeat; left > 0; --left)
      pieces_printed += message.text + "\n";
  EXPECT_TRUE(pieces_printed == expected);
  EXPECT_EQ(pieces_canvas.bytes, canvas.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnexpectedRowTypeWarningTest,
    ::testing::Values(
        WarningCase{"OnePixel", "a", 1, {5}},
        // Long names are written whole, whatever the length of the line.
        WarningCase{"LongName", std::string(6000, 'n'), 3, {200}},
        WarningCase{"ExactlyAHundred", "p+e", 100, {9}},
        WarningCase{"AHundredInFourRows", "r.crx", 25, {5, 1, 6, 7, 0, 8}},
        WarningCase{"AHundredAndOne", "r.crx", 101, {9}},
        // The count goes after the last row, not after the row where the warnings stop.
        WarningCase{"ThreeHundredInThreeRows", "r.crx", 100, {7, 8, 1, 255, 2}},
        WarningCase{"StopsInsideARow", "r.crx", 60, {7, 8, 9}},
        WarningCase{"WideRow", "wide.crx", 1000, {255}}),
    case_name<WarningCase>);

TEST(ReconstructRows, WidthZeroReadsOnlyRowTypesAndPrintsNothing) {
  const Bytes stream = {0x09, 0x04, 0x01};  // three records: type bytes alone
  TestCanvas canvas(2, 3, 4, 0x77);
  const Bytes before = canvas.bytes;
  EXPECT_EQ(decode(stream, canvas, {0, 3, 1, 0}), "");
  EXPECT_EQ(canvas.bytes, before);

  // Each type byte is a record placed, although it draws nothing.
  Diagnostics diagnostics;
  RowBuilder rows("pic", canvas.bytes, 2, 3, 0, 3, 1, 0, 4, 0, diagnostics);
  EXPECT_EQ(rows.place(std::span(stream).first(2)), 2u);
  EXPECT_EQ(rows.rows_placed(), 2u);
  EXPECT_FALSE(rows.done());
  EXPECT_EQ(rows.place(std::span(stream).subspan(2)), 1u);
  EXPECT_EQ(rows.rows_placed(), 3u);
  EXPECT_TRUE(rows.done());
  EXPECT_EQ(canvas.bytes, before);
  EXPECT_TRUE(diagnostics.messages.empty());
}

TEST(ReconstructRows, HeightZeroReadsNothing) {
  const Bytes stream = {0x09, 0x00, 0x00, 0x00};
  TestCanvas canvas(1, 1, 3, 0x77);
  EXPECT_EQ(decode(stream, canvas, {1, 0}), "");
  EXPECT_EQ(canvas.bytes, Bytes(canvas.bytes.size(), 0x77));
}

// A stream cut at any byte: the records it holds whole are placed, the one it cuts and
// all after it are not, and nothing is read past the cut (each cut is its own vector).
TEST(ReconstructRows, CutStreamPlacesOnlyWholeRecords) {
  const Bytes stream = {
      0x04,                          // row 0: kRowPlanes
      0x80, 0x80, 0x02,              //   alpha plane: 80 x3
      0x01, 0x01, 0x00, 0x03, 0x04,  //   blue plane: 01 (run of one), 03, 04
      0x02, 0x03, 0x04,              //   green plane
      0x05, 0x05, 0x07,              //   red plane: run of 8 cut to 3
      0x01,                          // row 1: kRowUp
      0x01, 0x02, 0x03, 0x04,        //
      0x05, 0x06, 0x07, 0x08,        //
      0x09, 0x0A, 0x0B, 0x0C,        //
      0x04,                          // row 2: kRowPlanes
      0xFF, 0x00, 0xFF,              //   alpha plane
      0x10, 0x10, 0x02,              //   blue plane
      0x20, 0x20, 0x02,              //   green plane
      0x30, 0x31, 0x31, 0x01,        //   red plane
      0x02,                          // row 3: kRowUpLeft
      0x01, 0x01, 0x01, 0x01,        //
      0x02, 0x02, 0x02, 0x02,        //
      0x03, 0x03, 0x03, 0x03,        //
  };
  const std::size_t record_end[4] = {15, 28, 42, 55};
  ASSERT_EQ(stream.size(), record_end[3]);
  const Picture picture{3, 4};
  TestCanvas whole(3, 4, 4);
  ASSERT_EQ(decode(stream, whole, picture), "");  // the records parse as annotated
  ASSERT_EQ(whole.pixel(0, 0), (Bytes{0x01, 0x02, 0x05, 0x7F}));
  ASSERT_EQ(whole.pixel(2, 3), (Bytes{0x13, 0x23, 0x34, 0xFC}));

  for (std::size_t cut = 0; cut < stream.size(); ++cut) {
    SCOPED_TRACE(testing::Message() << "cut at " << cut);
    const Bytes part(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
    TestCanvas canvas(3, 4, 4);
    decode(part, canvas, picture);
    for (std::uint32_t y = 0; y < 4; ++y)
      for (std::uint32_t x = 0; x < 3; ++x)
        EXPECT_EQ(canvas.pixel(x, y), record_end[y] <= cut ? whole.pixel(x, y) : Bytes(4, 0));
    // The builder counts the records it placed, and is never done with a record missing.
    TestCanvas counted(3, 4, 4);
    Diagnostics diagnostics;
    RowBuilder rows("pic", counted.bytes, 3, 4, 3, 4, 0, 0, 4, 0, diagnostics);
    const std::size_t used = rows.place(part);
    const auto placed =
        static_cast<std::size_t>(std::count_if(std::begin(record_end), std::end(record_end),
                                               [cut](std::size_t end) { return end <= cut; }));
    EXPECT_EQ(rows.rows_placed(), placed);
    EXPECT_EQ(used, placed == 0 ? 0 : record_end[placed - 1]);
    EXPECT_FALSE(rows.done());
  }
}

// A builder that starts over leaves the canvas as it found it, forgets its warnings, and
// then builds what a fresh one would.
TEST(RowBuilder, StartingOverClearsThePlacedRowsAndTheirWarnings) {
  std::mt19937 rng(515);
  const std::uint32_t width = 150;
  Bytes stream;
  for (const std::uint8_t row_type : {0, 7, 4, 1, 9, 3}) {
    stream.push_back(row_type);
    if (row_type == 4) {
      for (int plane = 0; plane < 4; ++plane)
        for (std::uint32_t j = 0; j < width; ++j) stream.push_back(static_cast<std::uint8_t>(j));
    } else {
      for (std::uint32_t k = 0; k < 4 * width; ++k)
        stream.push_back(static_cast<std::uint8_t>(rng()));
    }
  }
  // The picture's rectangle zero, the rest of the canvas not, so that a stray write shows.
  const Picture p{width, 6, 2, 1, 0};
  TestCanvas canvas(width + 3, 8, 4, 0x5A);
  for (std::uint32_t y = 1; y < 7; ++y)
    for (std::uint32_t x = 2; x < width + 2; ++x) canvas.set_pixel(x, y, {0, 0, 0, 0});
  const Bytes before = canvas.bytes;
  TestCanvas expected = canvas;
  const std::string expected_warnings = decode(stream, expected, p);

  Diagnostics diagnostics;
  warn(diagnostics, "an earlier line");
  RowBuilder rows("pic", canvas.bytes, canvas.width, canvas.height, p.width, p.height, p.x_offset,
                  p.y_offset, 4, p.color_type, diagnostics);
  (void)rows.place(std::span(stream).first(stream.size() - 10));
  ASSERT_EQ(rows.rows_placed(), 5u);
  ASSERT_NE(canvas.bytes, before);
  rows.start_over();
  EXPECT_EQ(rows.rows_placed(), 0u);
  EXPECT_EQ(canvas.bytes, before);
  ASSERT_EQ(diagnostics.messages.size(), 1u);
  EXPECT_EQ(diagnostics.messages[0].text, "an earlier line");

  EXPECT_EQ(rows.place(stream), stream.size());
  EXPECT_TRUE(rows.done());
  rows.finish();
  std::string printed;
  for (std::size_t i = 1; i < diagnostics.messages.size(); ++i)
    for (std::uint64_t left = diagnostics.messages[i].repeat; left > 0; --left)
      printed += diagnostics.messages[i].text + "\n";
  EXPECT_EQ(printed, expected_warnings);
  EXPECT_EQ(canvas.bytes, expected.bytes);
}

struct GeometryCase {
  const char* name;
  std::uint32_t canvas_width;
  std::uint32_t canvas_height;
  std::size_t canvas_size;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t x_offset;
  std::uint32_t y_offset;
  std::uint32_t bpp;
};

// Test logs show the case's name, not its bytes.
void PrintTo(const GeometryCase& c, std::ostream* os) {
  *os << c.name;
}

class MisfitGeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(MisfitGeometryTest, IsNotDrawn) {
  const GeometryCase& c = GetParam();
  Bytes canvas(c.canvas_size, 0x77);
  Bytes stream = {0x00};  // one kRowLeft record of two 4-byte pixels
  stream.resize(9, 0x01);
  Diagnostics diagnostics;
  reconstruct_rows("pic", stream, canvas, c.canvas_width, c.canvas_height, c.width, c.height,
                   c.x_offset, c.y_offset, c.bpp, 0, diagnostics);
  EXPECT_EQ(canvas, Bytes(c.canvas_size, 0x77));
  EXPECT_TRUE(diagnostics.messages.empty());
}

// Each case differs from a fitting 2x2 canvas of 3-byte pixels (stride 8, 16 bytes) in one
// respect.
INSTANTIATE_TEST_SUITE_P(
    Cases, MisfitGeometryTest,
    ::testing::Values(GeometryCase{"CanvasOneByteShort", 2, 2, 15, 2, 1, 0, 0, 3},
                      GeometryCase{"PictureWiderThanCanvas", 2, 2, 16, 2, 1, 1, 0, 3},
                      GeometryCase{"PictureLowerThanCanvas", 2, 2, 16, 2, 1, 0, 2, 3},
                      GeometryCase{"BppTwo", 2, 2, 16, 2, 1, 0, 0, 2},
                      GeometryCase{"BppFive", 2, 2, 16, 2, 1, 0, 0, 5},
                      // 0xFFFFFFFF + 2 wraps to 1 in 32 bits.
                      GeometryCase{"XOffsetWrapsIn32Bits", 2, 2, 16, 2, 1, 0xFFFFFFFF, 0, 3},
                      GeometryCase{"YOffsetWrapsIn32Bits", 2, 2, 16, 2, 1, 0, 0xFFFFFFFF, 3},
                      // Stride 2^33 times 2^31 rows wraps to 0 in 64 bits.
                      GeometryCase{"CanvasSizeWrapsIn64Bits", 0x80000000u, 0x80000000u, 16, 2, 1, 0,
                                   0, 4},
                      // Fits, but has no row to draw, and no top row one row above the canvas.
                      GeometryCase{"NoRowsBelowTheBottomRow", 2, 2, 16, 2, 0, 0, 2, 3}),
    case_name<GeometryCase>);

// ---------------------------------------------------------------------------------------
// Random streams against a pixel-by-pixel model of the row rules.

// A random stream of `rows` records, with the stored pixels each record stands for (for
// a planes record, its planes interleaved into stored order).
struct RandomStream {
  Bytes stream;
  std::vector<std::uint8_t> row_types;
  std::vector<Bytes> stored;
};

// One plane of `count` bytes, coded as literals and runs (some runs longer than the room).
void code_random_plane(std::mt19937& rng, std::size_t count, Bytes& plane, Bytes& out) {
  plane.clear();
  int last_literal = -1;  // a literal followed by its own value would start a run
  while (plane.size() < count) {
    auto v = static_cast<std::uint8_t>(rng() % 4);  // few values, so equal bytes are common
    if (v == last_literal) v = static_cast<std::uint8_t>(v + 1);
    // A run needs room for two bytes: a literal that fills the plane is never a run's.
    if (count - plane.size() >= 2 && rng() % 3 == 0) {
      const auto n = static_cast<std::uint8_t>(rng() % 6);
      out.insert(out.end(), {v, v, n});
      plane.insert(plane.end(), std::min<std::size_t>(n + 1u, count - plane.size()), v);
      last_literal = -1;
    } else {
      out.push_back(v);
      plane.push_back(v);
      last_literal = v;
    }
  }
}

RandomStream make_random_stream(std::mt19937& rng, std::uint32_t width, std::uint32_t rows,
                                std::uint32_t bpp) {
  RandomStream r;
  for (std::uint32_t i = 0; i < rows; ++i) {
    const std::uint8_t types[] = {0, 1, 2, 3, 4, 4, 6};
    const std::uint8_t t = types[rng() % std::size(types)];
    r.stream.push_back(t);
    r.row_types.push_back(t);
    Bytes stored(std::size_t{width} * bpp);
    if (t == 4) {
      Bytes plane;
      for (std::uint32_t p = 0; p < bpp; ++p) {  // stored order: (alpha,) blue, green, red
        code_random_plane(rng, width, plane, r.stream);
        for (std::uint32_t j = 0; j < width; ++j) stored[j * bpp + p] = plane[j];
      }
    } else {
      for (auto& b : stored) b = static_cast<std::uint8_t>(rng());
      r.stream.insert(r.stream.end(), stored.begin(), stored.end());
    }
    r.stored.push_back(std::move(stored));
  }
  return r;
}

// The rules one pixel at a time.
void model_rows(const RandomStream& r, TestCanvas& canvas, const Picture& p) {
  const std::uint32_t bpp = canvas.bpp;
  const bool invert = bpp == 4 && p.color_type != 2;
  std::string warnings;
  for (std::uint32_t i = 0; i < p.height; ++i) {
    const std::uint32_t y = p.y_offset + i;
    for (std::uint32_t j = 0; j < p.width; ++j) {
      const std::uint8_t* s = &r.stored[i][std::size_t{j} * bpp];
      int nx = -1;  // neighbour column, -1 for none
      int ny = static_cast<int>(y) - 1;
      const int x = static_cast<int>(p.x_offset + j);
      switch (r.row_types[i]) {
        case 0:
          nx = j > 0 ? x - 1 : -1, ny = static_cast<int>(y);
          break;
        case 1:
          nx = x;
          break;
        case 2:
          nx = j > 0 ? x - 1 : -1;
          break;
        case 3:
          nx = j + 1 < p.width ? x + 1 : -1;
          break;
        default:
          break;
      }
      Bytes n(bpp, 0);  // a neighbour off the canvas top is zero
      if (nx >= 0 && ny >= 0)
        n = canvas.pixel(static_cast<std::uint32_t>(nx), static_cast<std::uint32_t>(ny));
      const std::uint32_t colour = bpp == 4 ? 1 : 0;  // stored index of blue
      Bytes out(bpp);
      for (std::uint32_t k = 0; k < 3; ++k) out[k] = s[colour + k];
      if (bpp == 4) out[3] = s[0];
      if (nx >= 0) {
        for (std::uint32_t k = 0; k < 3; ++k) out[k] = static_cast<std::uint8_t>(out[k] + n[k]);
        if (bpp == 4) out[3] = static_cast<std::uint8_t>(out[3] + (invert ? 255 - n[3] : n[3]));
      }
      if (invert) out[3] = static_cast<std::uint8_t>(255 - out[3]);
      canvas.set_pixel(static_cast<std::uint32_t>(x), y, out);
    }
  }
}

TEST(ReconstructRows, MatchesPixelByPixelModelOnRandomStreams) {
  std::mt19937 rng(20240611);
  for (std::uint32_t bpp : {3u, 4u}) {
    for (std::uint16_t color_type : {0, 2}) {
      for (std::uint32_t width : {1u, 2u, 7u, 33u, 100u, 517u}) {
        for (const auto& [x_offset, y_offset] : {std::pair{0u, 0u}, std::pair{2u, 1u}}) {
          SCOPED_TRACE(testing::Message()
                       << "bpp " << bpp << ", color type " << color_type << ", width " << width
                       << ", offsets " << x_offset << "," << y_offset);
          const Picture p{width, 6, x_offset, y_offset, color_type};
          const RandomStream r = make_random_stream(rng, width, p.height, bpp);
          TestCanvas canvas(width + x_offset + 1, p.height + y_offset + 1, bpp);
          for (auto& b : canvas.bytes) b = static_cast<std::uint8_t>(rng());
          TestCanvas expected = canvas;
          model_rows(r, expected, p);
          (void)decode(r.stream, canvas, p);
          EXPECT_EQ(canvas.bytes, expected.bytes);
        }
      }
    }
  }
}

// A builder on a window hands on, strip by strip, exactly the rows a builder on a canvas
// places there, whatever the window's size, however the stream is cut into pieces, and after
// starting over; it never hands on a row above or below the picture, and a cut stream hands
// on only the rows it placed.
TEST(RowBuilder, AWindowHandsOnTheRowsACanvasWouldHold) {
  struct Strips {
    TestCanvas canvas;
    std::size_t handed_on = 0;
  };
  const StripSink sink{
      nullptr,
      [](void* context, std::uint64_t canvas_offset, std::span<const std::uint8_t> rows) {
        auto& strips = *static_cast<Strips*>(context);
        ASSERT_EQ(canvas_offset % strips.canvas.stride, 0u);
        ASSERT_EQ(rows.size() % strips.canvas.stride, 0u);
        ASSERT_LE(canvas_offset + rows.size(), strips.canvas.bytes.size());
        std::copy(rows.begin(), rows.end(),
                  strips.canvas.bytes.begin() + static_cast<std::ptrdiff_t>(canvas_offset));
        strips.handed_on += rows.size() / strips.canvas.stride;
      },
      [](void* context) {
        auto& strips = *static_cast<Strips*>(context);
        std::fill(strips.canvas.bytes.begin(), strips.canvas.bytes.end(), 0x5A);
        strips.handed_on = 0;
      }};
  std::mt19937 rng(2612);
  for (std::uint32_t bpp : {3u, 4u}) {
    for (std::uint32_t width : {1u, 7u, 33u}) {
      for (const auto& [x_offset, y_offset] : {std::pair{0u, 0u}, std::pair{2u, 3u}}) {
        for (std::size_t window_rows : {2u, 3u, 5u, 40u}) {
          for (const bool cut : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "bpp " << bpp << ", width " << width << ", offsets " << x_offset << ","
                         << y_offset << ", window " << window_rows << (cut ? ", cut" : ""));
            const Picture p{width, 11, x_offset, y_offset, 0};
            const RandomStream r = make_random_stream(rng, width, p.height, bpp);
            const std::span<const std::uint8_t> stream =
                std::span(r.stream).first(cut ? r.stream.size() * 2 / 3 : r.stream.size());
            const std::uint32_t canvas_width = width + x_offset + 2;
            const std::uint32_t canvas_height = p.height + y_offset + 2;
            TestCanvas expected(canvas_width, canvas_height, bpp);
            (void)decode(stream, expected, p);

            // Rows no strip reaches keep the fill; the picture's rows must all be handed on.
            Strips strips{TestCanvas(canvas_width, canvas_height, bpp, 0x5A)};
            Bytes window(window_rows * expected.stride, 0);
            Diagnostics diagnostics;
            StripSink to_strips = sink;
            to_strips.context = &strips;
            RowBuilder rows("pic", window, to_strips, canvas_width, canvas_height, width, p.height,
                            x_offset, y_offset, bpp, 0, diagnostics);
            // A first pass that starts over, then the stream in pieces of random sizes.
            (void)rows.place(stream.first(stream.size() / 2));
            rows.start_over();
            for (std::size_t used = 0;;) {
              const std::size_t end =
                  std::min(stream.size(), used + 1 + rng() % (3 * width * bpp + 8));
              const std::size_t taken = rows.place(stream.subspan(used, end - used));
              used += taken;
              if (end == stream.size() && taken == 0) break;
            }
            rows.flush();
            EXPECT_EQ(strips.handed_on, rows.rows_placed());
            for (std::uint32_t y = 0; y < canvas_height; ++y) {
              const bool drawn = y >= y_offset && y < y_offset + rows.rows_placed();
              for (std::uint32_t x = 0; x < canvas_width; ++x) {
                const Bytes got = strips.canvas.pixel(x, y);
                EXPECT_EQ(got, drawn ? expected.pixel(x, y) : Bytes(bpp, 0x5A))
                    << "pixel " << x << "," << y;
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace crx
