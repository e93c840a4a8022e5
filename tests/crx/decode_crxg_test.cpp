// Tests of the CRX image decoder: headers, payload forms, canvas sizing and placement.
#include "crx/decode_crxg.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "common/pixel_buffer.h"
#include "crx/crxg_header.h"
#include "crx/row_reconstruction.h"
#include "inflate/slice_window.h"
#include "inflate/uncompress.h"
#include "inflate/zlib_inflate.h"
#include "testing/crx_encoder.h"
#include "testing/sample_pictures.h"
#include "testing/temp_dir.h"
#include "tests/helpers/bmp_check.h"
#include "tests/helpers/case_name.h"

namespace crx {
namespace {

using test::bottom_up_rows;
using test::build_crxg;
using test::CrxgFields;
using test::DeltaFields;
using test::encode_crxg;
using test::EncodeOptions;
using test::Picture;
using test::sample_artwork;

using Bytes = std::vector<std::uint8_t>;

// Encodes pictures, or builds blobs field by field, and compares what the CRX decoder makes of
// them with bottom-up canvases worked out separately. decode goes through decode_crxg_canvas and
// decode_by_strips through decode_crxg_strips, whose sink lays the rows on a byte vector, so both
// ways can be held against the same bytes. The small blobs try headers, sizes, placement and
// warnings. The large streams, intact or damaged, are checked against reference_decode, which
// inflates the whole payload before it places a row.
Bytes canvas_bytes(const PixelBuffer& canvas) {
  const auto span = canvas.pixels.span();
  return {span.begin(), span.end()};
}

// The messages on one channel as the tools print them, each line with its newline.
std::string printed(const Diagnostics& diagnostics, Channel channel) {
  std::string lines;
  // A message stands for `repeat` equal lines: with repeat 3 its text is added three times, with 0
  // not at all.
  for (const Message& message : diagnostics.messages)
    if (message.channel == channel)
      for (std::uint64_t left = message.repeat; left > 0; --left) lines += message.text + "\n";
  return lines;
}

// Decodes `blob`, expecting success.
PixelBuffer decode(const Bytes& blob, Diagnostics& diagnostics) {
  PixelBuffer canvas;
  const CrxgDecodeResult result = decode_crxg_canvas("test.crx", blob, canvas, diagnostics);
  EXPECT_EQ(result.status, CrxgStatus::kDecoded);
  return canvas;
}
// For tests that do not look at the warnings: they are collected and dropped.
PixelBuffer decode(const Bytes& blob) {
  Diagnostics diagnostics;
  return decode(blob, diagnostics);
}

// decode_crxg_strips' rows laid where they belong on a zero canvas of the layout's size, as
// the file they are written into holds them.
CrxgDecodeResult decode_by_strips(const Bytes& blob, Bytes& canvas, Diagnostics& diagnostics) {
  const auto layout = parse_crxg(blob);
  // A blob that parse_crxg declines leaves the canvas empty, and the decoder is still run so that
  // its status reaches the caller.
  canvas.assign(layout ? layout->canvas_size : 0, 0);
  const StripSink sink{
      &canvas,
      [](void* context, std::uint64_t canvas_offset, std::span<const std::uint8_t> rows) {
        auto& bytes = *static_cast<Bytes*>(context);
        // A failed ASSERT returns from this lambda alone: the strip that does not fit is not
        // copied, but decoding goes on and the test is marked failed.
        ASSERT_LE(canvas_offset + rows.size(), bytes.size());
        std::copy(rows.begin(), rows.end(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(canvas_offset));
      },
      [](void* context) {
        // Wipes the strips laid so far, so that rows handed on afterwards meet a zero canvas
        // again.
        auto& bytes = *static_cast<Bytes*>(context);
        std::fill(bytes.begin(), bytes.end(), 0);
      }};
  Buffer window;
  return decode_crxg_strips("test.crx", blob, window, sink, diagnostics);
}

// The canvas expected for `picture` placed at (x, y) from the top-left of a zero canvas.
Bytes placed(const Picture& picture, std::uint32_t canvas_width, std::uint32_t canvas_height,
             std::uint32_t x, std::uint32_t y) {
  const std::uint64_t stride = row_stride(canvas_width, picture.bpp);
  Bytes canvas(stride * canvas_height, 0);
  for (std::uint32_t row = 0; row < picture.height; ++row) {
    // Canvas rows run bottom-up and picture rows top-down: on a canvas 48 high with y = 2, picture
    // row 0 lands in canvas row 45 and row 29 in row 16. y plus the picture's height must not pass
    // canvas_height, or the unsigned subtraction wraps.
    const std::uint64_t canvas_row = canvas_height - y - 1 - row;
    std::copy_n(picture.pixels.begin() + std::size_t{row} * picture.width * picture.bpp,
                std::size_t{picture.width} * picture.bpp,
                canvas.begin() + canvas_row * stride + std::size_t{x} * picture.bpp);
  }
  return canvas;
}

TEST(DecodeCrxg, DeclinesWhatIsNotACrxImage) {
  CrxgFields mode3;
  mode3.payload_mode = 3;
  CrxgFields mode3_short = mode3;
  mode3_short.delta_variant = 1;
  Bytes m3 = build_crxg(mode3, DeltaFields{}, {});
  // Mode 3 needs 44 bytes of headers, or 40 in variant 1, so 43 here and 39 below are each one
  // byte short. The all-zero CRXG literal in the loop has 19 bytes, one less than the main
  // header's 20.
  m3.resize(43);
  Bytes m3s = build_crxg(mode3_short, DeltaFields{}, {});
  m3s.resize(39);
  for (const Bytes& blob :
       {Bytes{}, Bytes{'C'}, Bytes{'C', 'R', 'X'}, Bytes{'C', 'R', 'X', 'B'},
        Bytes{'C', 'R', 'X', 'D', 0}, Bytes{'C', 'R', 'X', 'J', 0, 0},
        Bytes{'C', 'R', 'X', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, m3, m3s}) {
    PixelBuffer canvas;
    Diagnostics diagnostics;
    EXPECT_EQ(decode_crxg_canvas("x", blob, canvas, diagnostics).status, CrxgStatus::kNotCrxg)
        << blob.size();
    // A declined blob must leave no trace, neither pixels nor a message.
    EXPECT_EQ(canvas.pixels.data(), nullptr);
    EXPECT_TRUE(diagnostics.messages.empty());
  }
}

// One way to encode the sample picture; the test copies each field but bpp, which sets the
// picture's depth, into EncodeOptions.
struct RoundTripCase {
  std::uint32_t bpp;
  std::vector<std::uint8_t> row_types;
  std::uint16_t color_type;
  std::uint16_t payload_mode;
  std::uint16_t delta_variant;
};

// "bpp4_rows_1_4_color2_mode3_variant1": the fields the picture is encoded with.
std::string round_trip_name(const RoundTripCase& c) {
  // gtest takes only letters, digits and underscores in a parameter's name and wants the names
  // distinct, so each field that varies goes in. Variant 0 adds nothing, which still tells it from
  // variant 1.
  std::string name = "bpp" + std::to_string(c.bpp) + "_rows";
  for (const std::uint8_t type : c.row_types) name += "_" + std::to_string(type);
  name += "_color" + std::to_string(c.color_type) + "_mode" + std::to_string(c.payload_mode);
  if (c.delta_variant != 0) name += "_variant" + std::to_string(c.delta_variant);
  return name;
}

// Test logs show the case's name, not its bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) {
  *os << round_trip_name(c);
}

class DecodeRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(DecodeRoundTrip, GivesBackTheEncodedPicture) {
  const RoundTripCase& c = GetParam();
  // At 3 bytes per pixel 67 pixels take 201 bytes and the stride is 204, so the comparison below
  // covers fill bytes as well; at 4 bytes the 268 need none.
  const Picture picture = sample_artwork(67, 41, c.bpp, 7);
  EncodeOptions options;
  options.row_types = c.row_types;
  options.color_type = c.color_type;
  options.payload_mode = c.payload_mode;
  options.delta_variant = c.delta_variant;
  const PixelBuffer canvas = decode(encode_crxg(picture, options));
  EXPECT_EQ(canvas.width, 67u);
  EXPECT_EQ(canvas.height, 41u);
  EXPECT_EQ(canvas.bpp, c.bpp);
  EXPECT_EQ(canvas.stride, row_stride(67, c.bpp));
  EXPECT_EQ(canvas_bytes(canvas), bottom_up_rows(picture));
}

// Gives 16 cases for each depth: five row types under two colour types, then six mixed ones.
std::vector<RoundTripCase> round_trip_cases() {
  std::vector<RoundTripCase> cases;
  for (std::uint32_t bpp : {3u, 4u}) {
    for (std::uint8_t type = 0; type <= 4; ++type) {
      for (std::uint16_t color_type : {0, 2}) cases.push_back({bpp, {type}, color_type, 2, 0});
    }
    // Row type 9 lies outside the 0 to 4 tried singly above; a picture holding it must come back
    // like the others.
    cases.push_back({bpp, {0, 1, 2, 3, 4, 9}, 0, 2, 0});
    // Mode 3 has a second header before the payload, and this case and the next take its long and
    // short variants.
    cases.push_back({bpp, {4, 3, 2, 1, 0}, 0, 3, 0});
    cases.push_back({bpp, {1, 4}, 2, 3, 1});
    cases.push_back({bpp, {2, 3}, 0, 0, 0});  // stored
    cases.push_back({bpp, {0}, 0, 1, 0});
    cases.push_back({bpp, {4}, 0, 4, 0});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeRoundTrip, testing::ValuesIn(round_trip_cases()),
                         [](const testing::TestParamInfo<RoundTripCase>& case_info) {
                           // RoundTripCase has no label of its own, so its name is put together
                           // from its fields.
                           return round_trip_name(case_info.param);
                         });

TEST(DecodeCrxg, AlphaFieldSelectsTheDepth) {
  // 1 and 255 must act alike: any difference from 0 gives 4 bytes per pixel. Five pixels then take
  // 20 bytes, while at 3 bytes each they take 15, padded to 16.
  for (std::uint16_t alpha : {0, 1, 255}) {
    const Picture picture = sample_artwork(5, 2, alpha ? 4 : 3, 1);
    EncodeOptions options;
    options.alpha = alpha;
    const PixelBuffer canvas = decode(encode_crxg(picture, options));
    EXPECT_EQ(canvas.bpp, alpha ? 4u : 3u);
    EXPECT_EQ(canvas.stride, alpha ? 20u : 16u);
    EXPECT_EQ(canvas_bytes(canvas), bottom_up_rows(picture));
  }
}

TEST(DecodeCrxg, HeaderOffsetsPlayNoPartOutsideMode3) {
  const Picture picture = sample_artwork(9, 5, 3, 2);
  EncodeOptions options;
  // Were these offsets counted as in mode 3, the canvas would grow to 109 by 55 instead of staying
  // 9 by 5.
  options.header_x_offset = 100;
  options.header_y_offset = 50;
  const PixelBuffer canvas = decode(encode_crxg(picture, options));
  EXPECT_EQ(canvas.width, 9u);
  EXPECT_EQ(canvas.height, 5u);
  EXPECT_EQ(canvas_bytes(canvas), bottom_up_rows(picture));
}

// The inputs are the delta header and the main header's offsets; the canvas size and x, y,
// measured from the top-left, are what the decoder must arrive at.
struct PlacementCase {
  const char* label;
  DeltaFields delta;
  std::uint16_t header_x, header_y;
  std::uint32_t canvas_width, canvas_height, x, y;
};

void PrintTo(const PlacementCase& c, std::ostream* os) {
  *os << c.label;
}

class DecodePlacement : public testing::TestWithParam<PlacementCase> {};

TEST_P(DecodePlacement, SizesTheCanvasAndPlacesThePicture) {
  const PlacementCase& c = GetParam();
  // The main header carries this size, 40 by 30. A delta whose image_width or image_height differs
  // from it has the matching offset replaced by the main header's.
  const Picture picture = sample_artwork(40, 30, 3, 4);
  EncodeOptions options;
  options.payload_mode = 3;
  options.delta = c.delta;
  options.header_x_offset = c.header_x;
  options.header_y_offset = c.header_y;
  const PixelBuffer canvas = decode(encode_crxg(picture, options));
  EXPECT_EQ(canvas.width, c.canvas_width);
  EXPECT_EQ(canvas.height, c.canvas_height);
  EXPECT_EQ(canvas.stride, row_stride(c.canvas_width, 3));
  EXPECT_EQ(canvas_bytes(canvas), placed(picture, c.canvas_width, c.canvas_height, c.x, c.y));
  // The same blob again through the strip decoder, whose rows must add up to the very same canvas.
  Bytes strips;
  Diagnostics diagnostics;
  ASSERT_EQ(decode_by_strips(encode_crxg(picture, options), strips, diagnostics).status,
            CrxgStatus::kDecoded);
  EXPECT_EQ(strips, canvas_bytes(canvas));
}

// Members not named here keep their defaults. The image size is given apart from the picture's so
// that a case can make the two disagree.
DeltaFields delta_fields(std::uint16_t base_width, std::uint16_t base_height, std::uint16_t x,
                         std::uint16_t y, std::uint16_t image_width, std::uint16_t image_height) {
  DeltaFields d;
  d.base_width = base_width;
  d.base_height = base_height;
  d.x_offset = x;
  d.y_offset = y;
  d.image_width = image_width;
  d.image_height = image_height;
  return d;
}

// Each side is the larger of the base's and offset plus picture. "taller" gives max(10, 0 + 40) =
// 40 by max(10, 5 + 30) = 35. In "header y" the image height 31 is not 30, so y becomes 99, and 99
// + 30 = 129 still fits the base's 150.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodePlacement,
    testing::Values(
        // The canvas grows to 180 + 40 = 220 columns and keeps the base height.
        PlacementCase{"sticks out", delta_fields(200, 150, 180, 10, 40, 30), 0, 0, 220, 150, 180,
                      10},
        // image_width differs: the main header's x offset counts, the y offset stays.
        PlacementCase{"header x", delta_fields(200, 150, 180, 10, 50, 30), 7, 99, 200, 150, 7, 10},
        PlacementCase{"header y", delta_fields(200, 150, 180, 10, 40, 31), 7, 99, 220, 150, 180,
                      99},
        PlacementCase{"inside", delta_fields(64, 48, 3, 2, 40, 30), 0, 0, 64, 48, 3, 2},
        PlacementCase{"taller", delta_fields(10, 10, 0, 5, 40, 30), 0, 0, 40, 35, 0, 5}),
    test::case_name<PlacementCase>);

TEST(DecodeCrxg, WarnsAboutColourTypeAndMultipleDeltas) {
  const Picture picture = sample_artwork(3, 2, 4, 1);
  EncodeOptions options;
  options.payload_mode = 3;
  options.color_type = 5;
  options.delta = delta_fields(3, 2, 0, 0, 3, 2);
  // Only the count is raised: the blob still holds one picture, which must decode as usual after
  // the warning.
  options.delta->delta_count = 2;
  Diagnostics diagnostics;
  const PixelBuffer canvas = decode(encode_crxg(picture, options), diagnostics);
  // Checked before the index below is used; the colour type is reported first, on standard output,
  // and the deltas on standard error.
  ASSERT_EQ(diagnostics.messages.size(), 2u);  // in this order
  EXPECT_EQ(diagnostics.messages[0].channel, Channel::kStandardOutput);
  EXPECT_EQ(printed(diagnostics, Channel::kStandardOutput),
            "test.crx: warning, unusual color type 5 not well supported\n");
  EXPECT_EQ(printed(diagnostics, Channel::kStandardError),
            "test.crx: file might have multiple deltas (tell dravock)\n");
  EXPECT_EQ(canvas_bytes(canvas), bottom_up_rows(picture));  // colour type 5 codes like 0
}

TEST(DecodeCrxg, EmptyPicturesDecodeToEmptyCanvases) {
  for (auto [width, height] : {std::pair{0, 5}, std::pair{7, 0}, std::pair{0, 0}}) {
    CrxgFields fields;
    fields.width = static_cast<std::uint16_t>(width);
    fields.height = static_cast<std::uint16_t>(height);
    // The payload is a valid zlib stream of no bytes, so nothing here counts as damage.
    const PixelBuffer canvas = decode(build_crxg(fields, std::nullopt, test::zlib_compress({})));
    EXPECT_EQ(canvas.width, static_cast<std::uint32_t>(width));
    EXPECT_EQ(canvas.height, static_cast<std::uint32_t>(height));
    // With either side 0 the product is 0, even for 7 by 0, where the stride itself is not.
    EXPECT_EQ(canvas.pixels.size, row_stride(width, 3) * height);
  }
}

TEST(DecodeCrxg, StreamLengthPastTheBlobIsCutToWhatIsThere) {
  const Picture picture = sample_artwork(20, 10, 4, 3);
  EncodeOptions options;
  options.payload_mode = 3;
  options.delta = delta_fields(20, 10, 0, 0, 20, 10);
  // The length claimed is close to 4 GiB while the blob is tiny; the decoder must stop at the
  // blob's end and still find the whole picture.
  options.delta->stream_length = 0xFFFFFFF0u;
  EXPECT_EQ(canvas_bytes(decode(encode_crxg(picture, options))), bottom_up_rows(picture));
}

TEST(DecodeCrxg, ShortVariantOfOnlyItsHeadersInflatesNothing) {
  CrxgFields fields;
  fields.width = 4;
  fields.height = 3;
  fields.payload_mode = 3;
  fields.delta_variant = 1;
  // 40 bytes are just the headers of variant 1, so 0, 1 or 3 bytes are left as payload, too few
  // for a zlib stream. The blob still counts as decoded, with a zero canvas.
  for (std::size_t extra : {0, 1, 3}) {
    Bytes blob = build_crxg(fields, delta_fields(4, 3, 0, 0, 4, 3), {});
    blob.resize(40 + extra, 0x78);
    const PixelBuffer canvas = decode(blob);
    EXPECT_EQ(canvas_bytes(canvas), Bytes(row_stride(4, 3) * 3, 0));
  }
}

TEST(DecodeCrxg, StoredPayloadIsCutToTheStreamSize) {
  const Picture picture = sample_artwork(6, 4, 3, 2);
  EncodeOptions options;
  options.payload_mode = 0;
  Bytes blob = encode_crxg(picture, options);
  // A stored payload has no end mark of its own, so only the size worked out from the header keeps
  // these bytes out of the picture.
  blob.insert(blob.end(), 1000, 0xEE);  // surplus after the last row
  EXPECT_EQ(canvas_bytes(decode(blob)), bottom_up_rows(picture));
}

TEST(DecodeCrxg, DamagedStreamsDecodeTheRowsBeforeTheDamage) {
  const Picture picture = sample_artwork(32, 32, 3, 6);
  EncodeOptions options;
  options.row_types = {1};
  // At level 0 deflate copies the bytes as they are, so cutting the blob in half loses about the
  // lower half of the rows and nothing above them.
  options.zlib_level = 0;  // stored deflate blocks: the damage point is exact
  Bytes blob = encode_crxg(picture, options);
  blob.resize(blob.size() / 2);
  // Decoded twice into separate canvases: bytes that depended on old memory contents, where the
  // stream gave none, could differ between the two.
  const PixelBuffer first = decode(blob);
  const PixelBuffer second = decode(blob);
  EXPECT_EQ(canvas_bytes(first), canvas_bytes(second));
  const Bytes expected = bottom_up_rows(picture);
  const Bytes got = canvas_bytes(first);
  // A row of 32 pixels takes 96 bytes with no fill. The checks look at four rows from each end,
  // well away from the cut near the middle.
  const std::size_t stride = row_stride(32, 3);
  // The top rows (the end of the bottom-up buffer) came through; the bottom ones are zero.
  EXPECT_TRUE(std::equal(got.end() - 4 * stride, got.end(), expected.end() - 4 * stride));
  EXPECT_TRUE(std::all_of(got.begin(), got.begin() + 4 * stride, [](auto b) { return b == 0; }));
}

TEST(DecodeCrxg, CanvasesTooLargeForABmpFileAreRefusedBeforeAllocating) {
  CrxgFields fields;
  fields.width = 65535;
  fields.height = 65535;
  fields.alpha = 1;
  fields.payload_mode = 3;
  fields.x_offset = 65535;
  fields.y_offset = 65535;
  // An image of 1 by 1 differs from the header's 65535 both ways, so the main header's offsets
  // apply and each side comes to 65535 + 65535 = 131070.
  DeltaFields delta = delta_fields(65535, 65535, 0, 0, 1, 1);  // header offsets count
  PixelBuffer canvas;
  Diagnostics diagnostics;
  const CrxgDecodeResult result =
      decode_crxg_canvas("huge", build_crxg(fields, delta, {}), canvas, diagnostics);
  EXPECT_EQ(result.status, CrxgStatus::kTooLarge);
  // The first factor is 64 bits wide so that the product does not wrap: 68,717,379,600 bytes, far
  // past what 32 bits can count.
  EXPECT_EQ(result.bytes_needed, std::uint64_t{131070} * 4 * 131070);
  // The headers alone are in order and parse_crxg accepts them; refusing the size is the decoder's
  // part.
  const auto layout = parse_crxg(build_crxg(fields, delta, {}));
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->canvas_width, 131070u);
  EXPECT_EQ(layout->canvas_height, 131070u);
}

}  // namespace
}  // namespace crx

namespace crx {
namespace {

// What one uncompress of the whole payload into a zeroed stream, then one pass of the rows
// onto a zeroed canvas, give: the decoder must match it whatever way it takes. The last
// warning says how many rows were placed, and whether zlib found the data damaged.
struct Reference {
  // Bottom-up and padded to the stride, with zeros wherever no row was placed.
  Bytes canvas;
  // The lines of standard error only, in the order they were reported.
  std::string warnings;
};

// Needs a blob whose headers parse, since the layout is used straight after the check; the damage
// cases therefore change or cut the payload and leave the headers whole.
Reference reference_decode(const Bytes& blob) {
  const auto layout = parse_crxg(blob);
  EXPECT_TRUE(layout);
  Bytes stream(layout->stream_size, 0);
  // This value stands for a stored payload: as many bytes as both the stream and the blob have.
  // For a compressed one the inflated length replaces it.
  std::size_t produced = std::min<std::size_t>(stream.size(), layout->payload.size());
  bool damaged = false;
  if (layout->compressed) {
    produced = zlib_uncompress(stream, layout->payload).length;
    // The first inflation is used for its bytes and length, so a second one into a scratch block
    // tells whether the data was damaged. The window spans the whole stream, so it need not be
    // emptied part way.
    Bytes again(stream.size(), 0);
    SliceWindow whole{again, SliceSink{}};
    damaged = inflate_with_zlib(layout->payload, again.size(), whole).value().damaged;
  } else {
    std::copy_n(layout->payload.begin(), produced, stream.begin());
  }
  Reference reference{Bytes(layout->canvas_size, 0), {}};
  Diagnostics diagnostics;
  RowBuilder rows("test.crx", reference.canvas, layout->canvas_width, layout->canvas_height,
                  layout->header.width, layout->header.height, layout->x_offset, layout->y_offset,
                  layout->bpp, layout->header.color_type, diagnostics);
  (void)rows.place(std::span(stream).first(produced));
  // Must come before the warnings are read, so that what finish reports is among them.
  rows.finish();
  reference.warnings = printed(diagnostics, Channel::kStandardError);
  // Either condition is enough. A wrong checksum after the last row reads "300 of 300 rows decoded
  // (compressed data damaged)", while a stored payload cut short gives a smaller count without the
  // bracket.
  if (rows.rows_placed() < layout->header.height || damaged) {
    reference.warnings += "test.crx: picture incomplete: " + std::to_string(rows.rows_placed()) +
                          " of " + std::to_string(layout->header.height) + " rows decoded" +
                          (damaged ? " (compressed data damaged)" : "") + "\n";
  }
  return reference;
}

// One way to spoil an encoded blob. The test applies the flips first, then the checksum change,
// then the cut, so cut_at is a fraction of the full blob.
struct DamageCase {
  const char* label;
  std::uint16_t payload_mode;
  std::uint16_t delta_variant;
  double cut_at;                     // keep this fraction of the blob (1: all of it)
  std::vector<std::size_t> flipped;  // bits flipped, counted from the payload's start
  // Flips one bit in the blob's last byte, which in a zlib stream belongs to the closing checksum:
  // the rows are intact, yet the data counts as damaged.
  bool bad_checksum;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
  *os << c.label;
}

class LargeStreamDecode : public testing::TestWithParam<DamageCase> {};

// Streams of hundreds of KiB are decoded slice by slice while they are inflated; intact or
// damaged, the canvas and the warnings must be those of one inflation of the whole stream.
TEST_P(LargeStreamDecode, EqualsOneInflationOfTheWholeStream) {
  const DamageCase& c = GetParam();
  // 300 rows of 517 * 4 = 2068 bytes make 620,400 before anything the stream adds to each row.
  const Picture picture = sample_artwork(517, 300, 4, 21);  // stream of about 620 KB
  EncodeOptions options;
  options.row_types = {0, 1, 2, 3, 4, 1, 1, 9, 2};
  options.payload_mode = c.payload_mode;
  options.delta_variant = c.delta_variant;
  Bytes blob = encode_crxg(picture, options);
  // The main header takes 20 bytes; mode 3 adds 24 more, or 20 in variant 1.
  const std::size_t payload_start = c.payload_mode == 3 ? (c.delta_variant == 1 ? 40 : 44) : 20;
  for (std::size_t bit : c.flipped) {
    // Bit 900 is bit 4 of payload byte 112. A position past the end of the blob is passed over, as
    // the compressed length depends on the encoder.
    const std::size_t at = payload_start + bit / 8;
    if (at < blob.size()) blob[at] = static_cast<std::uint8_t>(blob[at] ^ (1u << (bit % 8)));
  }
  if (c.bad_checksum) blob.back() = static_cast<std::uint8_t>(blob.back() ^ 0x40);
  // The product is rounded down: a blob of 250,000 bytes at 0.99999 keeps 249,997 and loses 3 of
  // the 4 checksum bytes.
  if (c.cut_at < 1)
    blob.resize(static_cast<std::size_t>(static_cast<double>(blob.size()) * c.cut_at));

  // Worked out from the blob after its damage, so the decoder is held to what zlib recovers from
  // the very same bytes.
  const Reference reference = reference_decode(blob);
  PixelBuffer canvas;
  Diagnostics diagnostics;
  const CrxgDecodeResult result = decode_crxg_canvas("test.crx", blob, canvas, diagnostics);
  const std::string warnings = printed(diagnostics, Channel::kStandardError);
  // Damage is no failure status: a spoiled stream also counts as decoded and is told only through
  // the warnings.
  ASSERT_EQ(result.status, CrxgStatus::kDecoded);
  EXPECT_TRUE(canvas_bytes(canvas) == reference.canvas) << "canvas differs";
  EXPECT_EQ(warnings, reference.warnings);
  // Blobs left as encoded, "trailer_cut" among them, are compared with the source picture too, so
  // a mistake shared by decoder and reference would not pass.
  if (c.cut_at == 1 && c.flipped.empty() && !c.bad_checksum) {
    EXPECT_EQ(canvas_bytes(canvas), bottom_up_rows(picture));
  }
  // Rebuilt in a window and handed on in strips (several: the stream is 620 KB), the same.
  Bytes strips;
  // A fresh list, since adding to the first would count the canvas decoder's warnings a second
  // time.
  Diagnostics strip_diagnostics;
  ASSERT_EQ(decode_by_strips(blob, strips, strip_diagnostics).status, CrxgStatus::kDecoded);
  EXPECT_TRUE(strips == reference.canvas) << "strips differ";
  EXPECT_EQ(printed(strip_diagnostics, Channel::kStandardError), reference.warnings);
}

// The positions run from the zlib header to the checksum. "flip_in_header" flips bit 3 of payload
// byte 0, where the low four bits name the method: 8, deflate, becomes 0, and zlib refuses the
// stream before the first row. "stored_cut" has no compressed data to damage and only comes up
// short of rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, LargeStreamDecode,
    testing::Values(
        DamageCase{"intact", 2, 0, 1, {}, false}, DamageCase{"intact_mode3", 3, 0, 1, {}, false},
        DamageCase{"stored", 0, 0, 1, {}, false}, DamageCase{"stored_cut", 0, 0, 0.6, {}, false},
        DamageCase{"trailer_cut", 3, 1, 1, {}, false},
        DamageCase{"bad_checksum", 2, 0, 1, {}, true},
        DamageCase{"cut_early", 2, 0, 0.1, {}, false}, DamageCase{"cut_half", 2, 0, 0.5, {}, false},
        DamageCase{"cut_late", 2, 0, 0.97, {}, false},
        DamageCase{"cut_in_trailer", 2, 0, 0.99999, {}, false},
        DamageCase{"flip_in_header", 2, 0, 1, {3}, false},
        DamageCase{"flip_early", 2, 0, 1, {900}, false},
        DamageCase{"flip_middle", 2, 0, 1, {1'000'000}, false},
        DamageCase{"flip_late", 2, 0, 1, {2'500'000}, false},
        DamageCase{"flips_many", 3, 1, 1, {5000, 77777, 1'500'000}, false}),
    test::case_name<DamageCase>);

}  // namespace
}  // namespace crx
