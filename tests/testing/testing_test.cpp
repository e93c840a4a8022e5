// Tests of the fixture makers where they carry logic that no decoding checks: the
// byte-run code, the archive layouts, the BMP-side views and the scratch directories.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/crx_encoder.h"
#include "testing/crxb_builder.h"
#include "testing/little_endian.h"
#include "testing/pck_builder.h"
#include "testing/sample_pictures.h"
#include "testing/temp_dir.h"

namespace crx::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The parentheses matter: with braces the vector would take its initializer-list constructor and
// read the two numbers as two elements.
Bytes repeated(std::size_t count, std::uint8_t value) {
  return Bytes(count, value);
}

// Parts are joined in the order given, and an empty part adds nothing.
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The range is not checked, so the caller must keep at + count within bytes.size(). The braces
// still pick the range constructor here, because iterators do not convert to bytes.
Bytes slice(const Bytes& bytes, std::size_t at, std::size_t count) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(at),
          bytes.begin() + static_cast<std::ptrdiff_t>(at + count)};
}

// --- Byte-run code -------------------------------------------------------------------

struct RleCase {
  // Passed to SCOPED_TRACE, so a failing row of the table is named in the output.
  const char* label;
  Bytes plane, coded;
};

// The code doubles as its own marker: two equal bytes in a row announce a run, and the byte after
// them is the run length minus one. A pair therefore grows to three bytes, as {2, 2} becomes {2,
// 2, 1}. One count reaches 255, hence 256 bytes at most; 513 bytes split into 256 + 256 + 1, and
// the leftover byte is a plain literal.
TEST(EncodeRlePlane, CodesRunsAsLiteralMarkerCount) {
  const std::vector<RleCase> cases = {
      {"empty plane", {}, {}},
      {"single byte", {0x42}, {0x42}},
      {"run of three, then literals", {7, 7, 7, 9, 5}, {7, 7, 2, 9, 5}},
      {"no equal neighbours", {4, 5, 4, 5}, {4, 5, 4, 5}},
      {"two equal bytes are a run", {1, 2, 2}, {1, 2, 2, 1}},
      {"run at the end of the plane", {4, 5, 5}, {4, 5, 5, 1}},
      {"zero bytes", {0, 0, 0, 0}, {0, 0, 3}},
      {"run of 256 fits one count", repeated(256, 9), {9, 9, 255}},
      {"run of 257 leaves a literal", repeated(257, 9), {9, 9, 255, 9}},
      {"run of 258 leaves a run of two", repeated(258, 9), {9, 9, 255, 9, 9, 1}},
      {"run of 513", concat({repeated(513, 3), {8}}), {3, 3, 255, 3, 3, 255, 3, 8}},
      {"runs of different values back to back", {1, 1, 2, 2, 2, 1}, {1, 1, 1, 2, 2, 2, 1}},
  };
  for (const RleCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(encode_rle_plane(c.plane), c.coded);
  }
}

TEST(EncodeCrxg, RefusesPlanesThatCodeLongerThanTheDecoderBuffers) {
  // Planes 02 01 | 00 01 | 02 02 code as 02 01 00 01 02 02 01: with the row-type byte 8
  // bytes, one more than the 7 of a plain 2-pixel row, so the decoder would cut it.
  const Picture picture = {.width = 2, .height = 1, .bpp = 3, .pixels = {2, 0, 2, 1, 1, 2}};
  const std::vector<std::uint8_t> planes = {4};
  // The growth comes from the last plane, whose pair 02 02 needs a count byte. The leading 4 is
  // the row type.
  EXPECT_EQ(encode_row_stream(picture, planes, 0), (Bytes{4, 2, 1, 0, 1, 2, 2, 1}));
  // One row-type byte plus 2 pixels of 3 bytes gives 7.
  EXPECT_EQ(row_stream_capacity(picture), 7u);
  EXPECT_THROW((void)encode_crxg(picture, {.row_types = {4}}), std::invalid_argument);
  // The same picture passes with row type 0, so the refusal depends on how the chosen row type
  // codes, not on the picture alone.
  EXPECT_NO_THROW((void)encode_crxg(picture, {.row_types = {0}}));
}

// --- CRXB archives -------------------------------------------------------------------

// The record at directory index `index`: data_offset, then the 24-byte name field.
struct RawRecord {
  // Counted from the start of the archive, not from the end of the directory.
  std::uint32_t data_offset;
  Bytes name_field;
};

// Records are 32 bytes long and start after the 16-byte header, so record 2 is at 80. The name
// sits at +8 because four filler bytes follow the offset. The header's count is not consulted,
// which lets tests read records of archives whose count is false.
RawRecord record_at(const Bytes& archive, std::size_t index) {
  const std::size_t at = 16 + 32 * index;
  return {read_le32(archive, at), slice(archive, at + 8, 24)};
}

// Zero padding brings the name to the field's full width. A longer name would be cut to 24 bytes
// without notice, so pass only names that fit.
Bytes name_field(std::string_view name) {
  Bytes field = bytes_of(name);
  field.resize(24, 0);
  return field;
}

// Two orders are kept apart here: data_offsets is indexed by item, while the directory follows
// record_order. Reversing neither of them by accident is what the mixed order {3, 0, 2, 1} shows.
TEST(BuildCrxb, LaysOutDataInItemOrderAndRecordsInRecordOrder) {
  const std::vector<CrxbItem> items = {{"first", bytes_of("abc")},
                                       {"second", bytes_of("defgh")},
                                       {"empty", {}},
                                       {"last", bytes_of("z")}};
  const CrxbArchive archive =
      build_crxb(items, {.record_order = {3, 0, 2, 1}, .trailing = bytes_of("TAIL")});
  const Bytes& bytes = archive.bytes;

  // Header: magic, count 4; the directory of 4 records ends at 16 + 128 = 144.
  EXPECT_EQ(slice(bytes, 0, 4), bytes_of("CRXB"));
  EXPECT_EQ(slice(bytes, 8, 4), le32_bytes(4));
  // The sizes 3, 5, 0 and 1 add up from 144: 147, 152, 152. The empty item takes no room, so it
  // shares its offset with the item after it.
  EXPECT_EQ(archive.data_offsets, (std::vector<std::uint32_t>{144, 147, 152, 152}));
  EXPECT_EQ(slice(bytes, 144, bytes.size() - 144), bytes_of("abcdefghzTAIL"));

  // Entry i belongs to item record_order[i]; record 0 is item 3, "last", at 152.
  const std::vector<std::pair<std::uint32_t, std::string>> expected = {
      {152, "last"}, {144, "first"}, {152, "empty"}, {147, "second"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const RawRecord record = record_at(bytes, i);
    EXPECT_EQ(record.data_offset, expected[i].first);
    EXPECT_EQ(record.name_field, name_field(expected[i].second));
  }
  // Fields the extractor does not interpret are filled, never zero.
  EXPECT_EQ(slice(bytes, 4, 4), repeated(4, kUnusedFill));
  EXPECT_EQ(slice(bytes, 12, 4), repeated(4, kUnusedFill));
  // These are the four bytes between the first record's offset and its name.
  EXPECT_EQ(slice(bytes, 16 + 4, 4), repeated(4, kUnusedFill));

  // The offsets can be known before the archive is built.
  const std::vector<std::size_t> sizes = {3, 5, 0, 1};
  // Being able to compute an offset from the sizes alone matters for entries that refer to one
  // another by offset, since such a reference has to be written before the archive exists.
  for (std::size_t i = 0; i < items.size(); ++i)
    EXPECT_EQ(crxb_data_offset(4, sizes, i), archive.data_offsets[i]) << i;
}

TEST(BuildCrxb, RecordsMayRepeatOrLeaveOutItemsAndTheCountCanLie) {
  const std::vector<CrxbItem> items = {
      {"a", bytes_of("1")}, {"b", bytes_of("22")}, {"c", bytes_of("3")}};
  // Item 1 gets two records, items 0 and 2 get none, and the header claims 9 records.
  const CrxbArchive archive = build_crxb(items, {.record_order = {1, 1}, .entry_count = 9});
  EXPECT_EQ(slice(archive.bytes, 8, 4), le32_bytes(9));
  // Two records, both for item 1: the data of all three items still follow them.
  EXPECT_EQ(archive.data_offsets, (std::vector<std::uint32_t>{80, 81, 83}));
  // The directory is sized by the two records really written, 16 + 2 * 32 = 80, and not by the
  // claimed 9 or by the three items. The data adds 1 + 2 + 1 bytes.
  EXPECT_EQ(archive.bytes.size(), 80u + 4);
  EXPECT_EQ(record_at(archive.bytes, 0).data_offset, 81u);
  EXPECT_EQ(record_at(archive.bytes, 1).data_offset, 81u);
  EXPECT_EQ(record_at(archive.bytes, 1).name_field, name_field("b"));
}

// Both limits of the builder are checked here: the width of a name and the range of the indices in
// record_order.
TEST(BuildCrxb, NamesFillUpTo24BytesAndLongerOnesAreRefused) {
  const std::string full(24, 'n');
  const CrxbArchive archive = build_crxb(std::vector<CrxbItem>{{full, bytes_of("x")}});
  // All 24 bytes are letters, so a name of full length has no terminating zero.
  EXPECT_EQ(record_at(archive.bytes, 0).name_field, bytes_of(full));
  EXPECT_THROW((void)build_crxb(std::vector<CrxbItem>{{full + "n", {}}}), std::invalid_argument);
  // With one item the only valid index is 0, so a record order naming item 1 is refused.
  EXPECT_THROW((void)build_crxb(std::vector<CrxbItem>{{"a", {}}}, {.record_order = {1}}),
               std::invalid_argument);
}

// Unlike build_crxb, this builder takes offsets as they come, even ones far beyond the file or
// ones that point into the directory: 80 is where record 2 itself begins.
TEST(BuildCrxbRaw, WritesRecordsExactlyAsGiven) {
  const std::vector<CrxbRecord> records = {{0xFFFFFFF0u, "far"}, {80, "shared"}, {80, "again"}};
  // The last argument replaces the count in the header; all three records are written all the
  // same.
  const Bytes archive = build_crxb_raw(records, bytes_of("data"), 1);
  EXPECT_EQ(archive.size(), 16u + 96 + 4);
  EXPECT_EQ(slice(archive, 8, 4), le32_bytes(1));
  EXPECT_EQ(record_at(archive, 0).data_offset, 0xFFFFFFF0u);
  EXPECT_EQ(record_at(archive, 1).data_offset, 80u);
  EXPECT_EQ(record_at(archive, 2).name_field, name_field("again"));
  // Three records end at 16 + 96 = 112, where the data begins.
  EXPECT_EQ(slice(archive, 112, 4), bytes_of("data"));
  // Without an explicit count the header holds the number of records.
  EXPECT_EQ(slice(build_crxb_raw(records, {}), 8, 4), le32_bytes(3));
}

TEST(MakeCrxd, HeaderNamesTheBaseAndTheBodyFollows) {
  // The header takes 4 + 8 + 20 = 32 bytes, the last 20 being the base name padded with zeros. The
  // body therefore starts at 32.
  const Bytes entry = make_crxd("bg", bytes_of("BODY"));
  EXPECT_EQ(entry, concat({bytes_of("CRXD"), repeated(8, kUnusedFill), bytes_of("bg"),
                           repeated(18, 0), bytes_of("BODY")}));
  const std::string full(20, 'b');
  // A base name of 20 letters fills its field from byte 12 on, leaving no terminating zero; one
  // letter more is refused.
  EXPECT_EQ(slice(make_crxd(full, {}), 12, 20), bytes_of(full));
  EXPECT_THROW((void)make_crxd(full + "b", {}), std::invalid_argument);
}

// The distinct digits of the offset show the byte order: the lowest byte, 4, comes first.
TEST(MakeCrxj, TwelveBytesEndingInTheTargetOffset) {
  EXPECT_EQ(make_crxj(0x01020304u),
            concat({bytes_of("CRXJ"), repeated(4, kUnusedFill), {4, 3, 2, 1}}));
}

// --- PCK archives --------------------------------------------------------------------

TEST(BuildPck, CountSkippedBlockRecordsThenStoredBytes) {
  // The items cover a plain entry, one that points elsewhere and stores nothing, a name that fills
  // its 56-byte field, and one that claims fewer bytes than it stores.
  const std::vector<PckItem> items = {
      {.name = "one.txt", .bytes = bytes_of("hello")},
      {.name = "pointer", .bytes = bytes_of("ignored"), .offset = 7, .size = 3},
      {.name = std::string(56, 'x'), .bytes = bytes_of("AB")},
      {.name = "short size", .bytes = bytes_of("CDEF"), .size = 1},
  };
  const Bytes pck = build_pck(items);
  // Each item costs 8 bytes in the skipped block and 64 in the record table, so the stored bytes
  // start at 4 + 288 = 292.
  const std::size_t data = 4 + 4 * (8 + 64);
  EXPECT_EQ(slice(pck, 0, 4), le32_bytes(4));
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(slice(pck, 4 + 8 * i, 8), bytes_of("skipped."));

  struct Expected {
    Bytes name;
    std::uint32_t offset, size;
  };
  // Stored items advance the offset by their real length: "hello" moves it from 292 to 297 and
  // "AB" to 299. "pointer" moves nothing, and the claimed size 1 of the last item changes only its
  // record.
  const std::vector<Expected> expected = {
      {concat({bytes_of("one.txt"), repeated(49, 0)}), static_cast<std::uint32_t>(data), 5},
      {concat({bytes_of("pointer"), repeated(49, 0)}), 7, 3},
      {bytes_of(std::string(56, 'x')), static_cast<std::uint32_t>(data + 5), 2},
      {concat({bytes_of("short size"), repeated(46, 0)}), static_cast<std::uint32_t>(data + 7), 1},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    // The table starts after the whole skipped block, at 36 for four items. In each record the
    // name takes 56 bytes, then come offset and size.
    const std::size_t at = 4 + 8 * 4 + 64 * i;
    EXPECT_EQ(slice(pck, at, 56), expected[i].name);
    EXPECT_EQ(slice(pck, at + 56, 4), le32_bytes(expected[i].offset));
    EXPECT_EQ(slice(pck, at + 60, 4), le32_bytes(expected[i].size));
  }
  // Only items without an explicit offset are stored, all of their bytes.
  EXPECT_EQ(slice(pck, data, pck.size() - data), bytes_of("helloABCDEF"));
}

// The count in the header may be false without moving a byte: one item still makes 4 + 72 + 1 = 77
// bytes.
TEST(BuildPck, CountOverrideLeavesTheLayoutAlone) {
  const Bytes pck = build_pck(std::vector<PckItem>{{.name = "a", .bytes = bytes_of("1")}},
                              {.entry_count = 0x04000000u});
  EXPECT_EQ(slice(pck, 0, 4), le32_bytes(0x04000000u));
  EXPECT_EQ(pck.size(), 4u + 72 + 1);
  // An empty archive is just its four-byte count.
  EXPECT_EQ(build_pck({}), le32_bytes(0));
  EXPECT_THROW((void)build_pck(std::vector<PckItem>{{.name = std::string(57, 'x')}}),
               std::invalid_argument);
}

// --- Pictures as BMP files hold them -------------------------------------------------

Picture picture_of(std::uint32_t width, std::uint32_t height, std::uint32_t bpp, Bytes pixels) {
  // The pixel buffer is taken as given; its length is not compared with width * height * bpp.
  return Picture{.width = width, .height = height, .bpp = bpp, .pixels = std::move(pixels)};
}

TEST(BottomUpRows, BottomRowFirstAndPaddedToFourBytes) {
  // 3 x 2 at 3 bytes: rows of 9 bytes, stride 12.
  Bytes pixels(18);
  // Numbering the bytes from 1 gives every byte a value of its own and keeps real pixels distinct
  // from the zero padding.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i + 1);
  EXPECT_EQ(
      bottom_up_rows(picture_of(3, 2, 3, pixels)),
      (Bytes{10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}));
  // 1 x 2 at 4 bytes: no padding.
  EXPECT_EQ(bottom_up_rows(picture_of(1, 2, 4, {1, 2, 3, 4, 5, 6, 7, 8})),
            (Bytes{5, 6, 7, 8, 1, 2, 3, 4}));
  // A width of zero gives no bytes at all, whatever the height.
  EXPECT_TRUE(bottom_up_rows(picture_of(0, 5, 3, {})).empty());
}

TEST(Difference, ColoursChangedMinusBaseAlphaBaseMinusChanged) {
  const Picture base = picture_of(2, 1, 4, {10, 20, 250, 200, 0, 0, 0, 10});
  const Picture changed = picture_of(2, 1, 4, {15, 20, 4, 150, 255, 1, 0, 30});
  // Subtraction wraps modulo 256. The third colour byte is 4 - 250 = -246, stored as 10; alpha
  // runs the other way, 200 - 150 = 50 and 10 - 30 = -20, stored as 236.
  EXPECT_EQ(difference(base, changed).pixels, (Bytes{5, 0, 10, 50, 255, 1, 0, 236}));
  // With 3 bytes per pixel every byte is a colour.
  EXPECT_EQ(difference(picture_of(1, 1, 3, {1, 2, 3}), picture_of(1, 1, 3, {0, 2, 4})).pixels,
            (Bytes{255, 0, 1}));
  // Both pictures hold 8 bytes, so it is their differing shape that is refused, not the buffer
  // length.
  EXPECT_THROW((void)difference(base, picture_of(1, 2, 4, Bytes(8))), std::invalid_argument);
}

TEST(PlaceOnCanvas, PutsThePictureAtItsOffsetsOnZeros) {
  // The canvas is 3 x 3; the picture's left column lands on column 2 and its top row on row 1.
  const Picture canvas = place_on_canvas(picture_of(1, 2, 3, {1, 2, 3, 4, 5, 6}), 3, 3, 2, 1);
  EXPECT_EQ(canvas.pixels, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                  0, 0, 0, 0, 0, 0, 1, 2, 3,  //
                                  0, 0, 0, 0, 0, 0, 4, 5, 6}));
  // Cropping at the same offsets gives the picture back, which ties the argument order of the two
  // functions together.
  EXPECT_EQ(crop(canvas, 2, 1, 1, 2).pixels, (Bytes{1, 2, 3, 4, 5, 6}));
}

// A BMP file laid out by hand: 54 header bytes, then the pixels.
Bytes hand_made_bmp(std::int32_t width, std::int32_t height, std::uint16_t bit_count,
                    std::uint32_t pixel_offset, const Bytes& pixels) {
  // The pixel offset is written as passed while the pixels always start at 54, so a test can make
  // the two disagree. A negative height keeps its bit pattern through the cast.
  Bytes file = concat({bytes_of("BM"), le32_bytes(static_cast<std::uint32_t>(54 + pixels.size())),
                       le32_bytes(0), le32_bytes(pixel_offset), le32_bytes(40),
                       le32_bytes(static_cast<std::uint32_t>(width)),
                       le32_bytes(static_cast<std::uint32_t>(height)), le16_bytes(1),
                       le16_bytes(bit_count), Bytes(24, 0), pixels});
  return file;
}

TEST(ParseBmp, ReadsTheHeaderFieldsAndThePixelBytes) {
  // Four pixel bytes are too few for 3 x 2 pixels, yet parsing succeeds: the parser hands over
  // what is there without measuring it against the dimensions.
  const Bytes file = hand_made_bmp(3, -2, 24, 54, Bytes{1, 2, 3, 4});
  const std::optional<BmpFile> bmp = parse_bmp(file);
  ASSERT_TRUE(bmp.has_value());
  EXPECT_EQ(bmp->width, 3);
  EXPECT_EQ(bmp->height, -2);
  EXPECT_EQ(bmp->bit_count, 24);
  EXPECT_EQ(bmp->file_size_field, 58u);
  EXPECT_EQ(bmp->pixel_offset, 54u);
  EXPECT_EQ(bmp->pixel_bytes, (Bytes{1, 2, 3, 4}));

  const std::optional<BmpFile> later = parse_bmp(hand_made_bmp(1, 1, 32, 56, Bytes{1, 2, 3, 4}));
  ASSERT_TRUE(later.has_value());
  // The offset 56 lies two bytes into the pixels, so the first two are left out.
  EXPECT_EQ(later->pixel_bytes, (Bytes{3, 4}));
}

TEST(ParseBmp, RefusesWhatIsNoBmpFile) {
  Bytes wrong_magic = hand_made_bmp(1, 1, 24, 54, {});
  wrong_magic[1] = 'A';
  // One byte short of the 54 header bytes.
  const Bytes cut = slice(hand_made_bmp(1, 1, 24, 54, {}), 0, 53);
  EXPECT_FALSE(parse_bmp(wrong_magic).has_value());
  EXPECT_FALSE(parse_bmp(cut).has_value());
  EXPECT_FALSE(parse_bmp({}).has_value());
  // The file is 54 + 4 = 58 bytes long. An offset of 59 lies beyond it, while 58, exactly the end,
  // is accepted and leaves no pixel bytes.
  EXPECT_FALSE(parse_bmp(hand_made_bmp(1, 1, 24, 59, Bytes{1, 2, 3, 4})).has_value());
  EXPECT_TRUE(parse_bmp(hand_made_bmp(1, 1, 24, 58, Bytes{1, 2, 3, 4})).has_value());
}

// --- Sample pictures -----------------------------------------------------------------

TEST(SampleArtwork, IsDeterministicAndCompressesLikeArtwork) {
  for (const std::uint32_t bpp : {3u, 4u}) {
    SCOPED_TRACE(bpp);
    const Picture picture = sample_artwork(320, 200, bpp, 5);
    // The last argument is the seed: the same seed repeats the picture, another one changes it.
    EXPECT_EQ(picture.pixels, sample_artwork(320, 200, bpp, 5).pixels);
    EXPECT_NE(picture.pixels, sample_artwork(320, 200, bpp, 6).pixels);
    const std::vector<std::uint8_t> types = {0, 1, 2, 3, 4};
    const Bytes stream = encode_row_stream(picture, types, 0);
    const double ratio =
        static_cast<double>(stream.size()) / static_cast<double>(zlib_compress(stream).size());
    // The bounds rule out both extremes: noise would hardly shrink under zlib, and flat areas
    // would shrink far more than eightfold.
    EXPECT_GT(ratio, 1.5);
    EXPECT_LT(ratio, 8.0);
  }
}

TEST(SampleArtwork, FadesAlphaFromAnOpaqueCentreToTransparentCorners) {
  const Picture picture = sample_artwork(64, 40, 4);
  // Alpha is the fourth byte of each pixel; 64 is the picture's width.
  const auto alpha = [&](std::uint32_t x, std::uint32_t y) {
    return picture.pixels[(std::size_t{y} * 64 + x) * 4 + 3];
  };
  EXPECT_EQ(alpha(32, 20), 255);
  EXPECT_EQ(alpha(0, 0), 0);
  // The point lies near the middle of the left edge, where the fade is partly done.
  EXPECT_GT(alpha(2, 20), 0);
  EXPECT_LT(alpha(2, 20), 255);
}

// --- Scratch directories -------------------------------------------------------------

TEST(TempDir, IsFreshAndRemovedWithEverythingInIt) {
  // Declared outside the block so that the path outlives the directory it names.
  std::filesystem::path kept;
  {
    TempDir dir;
    TempDir other;
    EXPECT_NE(dir.path, other.path);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
    std::filesystem::create_directories(dir.path / "sub" / "deeper");
    write_bytes(dir.file("sub/deeper/z"), bytes_of("1"));
    write_bytes(dir.file("b"), bytes_of("22"));
    write_bytes(dir.file("a"), {});
    std::filesystem::create_directory(dir.path / "empty");
    // The files were made in the order z, b, a, so the listing is sorted. It holds paths relative
    // to the directory and leaves out directories, even the empty one.
    EXPECT_EQ(list_files(dir.path), (std::vector<std::string>{"a", "b", "sub/deeper/z"}));
    EXPECT_EQ(read_bytes(dir.file("b")), bytes_of("22"));
    EXPECT_TRUE(read_bytes(dir.file("a")).empty());
    kept = dir.path;
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

// If a missing file read as empty, a test could not tell an output that was never written from one
// of zero bytes.
TEST(TempDir, MissingFilesAreErrorsNotEmptyContent) {
  TempDir dir;
  EXPECT_THROW((void)read_bytes(dir.file("missing")), std::runtime_error);
  // Writing does not create parent directories, so the path fails on its missing parent.
  EXPECT_THROW(write_bytes(dir.file("no/such/dir"), bytes_of("x")), std::runtime_error);
}

}  // namespace
}  // namespace crx::test
