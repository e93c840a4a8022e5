// The "picture incomplete" warning: cut and damaged pictures through pictorn and vessilk,
// with the line where the rows or zlib's verdict call for it and without it elsewhere.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "inflate/inflate.h"
#include "inflate/uncompress.h"
#include "testing/crx_encoder.h"
#include "testing/crxb_builder.h"
#include "testing/sample_pictures.h"
#include "testing/temp_dir.h"
#include "tests/helpers/run_tool.h"

namespace crx {
namespace {

using test::build_crxg;
using test::CrxbItem;
using test::CrxgFields;
using test::encode_crxg;
using test::encode_row_stream;
using test::EncodeOptions;
using test::Picture;
using test::run_tool;
using test::TempDir;
using test::ToolRun;
using test::write_bytes;

using Bytes = std::vector<std::uint8_t>;

// A picture with its row stream of plain records (one row-type byte, then the pixels), so
// that a stream of n records' bytes holds exactly n rows.
struct Fixture {
  Picture picture;
  Bytes rows;
  std::size_t record = 0;
};

Fixture fixture(std::uint32_t width, std::uint32_t height, std::uint32_t bpp) {
  Fixture f;
  f.picture = test::sample_artwork(width, height, bpp, 7);
  const Bytes row_types = {1, 2, 3, 0};
  f.rows = encode_row_stream(f.picture, row_types, 0);
  f.record = std::size_t{width} * bpp + 1;
  return f;
}

Bytes head(const Bytes& bytes, std::size_t size) {
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)};
}

Bytes crxg(const Picture& picture, std::uint16_t payload_mode, const Bytes& payload) {
  CrxgFields fields;
  fields.width = static_cast<std::uint16_t>(picture.width);
  fields.height = static_cast<std::uint16_t>(picture.height);
  fields.payload_mode = payload_mode;
  fields.alpha = picture.bpp == 4 ? 1 : 0;
  return build_crxg(fields, std::nullopt, payload);
}

// The zlib stream of `data` flushed to a byte boundary, without its final block and
// trailer: a stream that ends early, every byte before its end valid.
Bytes unfinished_stream(const Bytes& data) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 6), Z_OK);
  Bytes out(deflateBound(&z, data.size()) + 64);
  z.next_in = const_cast<Bytef*>(data.data());  // zlib's interface lacks the const
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Planes records whose last run of each plane counts past the plane's end: the plane is
// full there, and the rest of the count is dropped.
Bytes overrunning_planes(const Fixture& f) {
  Bytes rows;
  const std::uint32_t planes = f.picture.bpp == 4 ? 4 : 3;
  for (std::uint32_t row = 0; row < f.picture.height; ++row) {
    rows.push_back(4);  // planes
    for (std::uint32_t plane = 0; plane < planes; ++plane) {
      const auto v = static_cast<std::uint8_t>(row + plane);
      for (std::uint32_t covered = 0; covered < f.picture.width; covered += 256)
        rows.insert(rows.end(), {v, v, 255});
    }
  }
  return rows;
}

// How many whole records zlib inflates from `stream`.
std::size_t records_inflated(const Fixture& f, const Bytes& stream) {
  Bytes out(f.rows.size());
  return zlib_uncompress(out, stream).length / f.record;
}

struct Case {
  std::string what;
  Bytes blob;
  std::string warning;       // after "<name>: "; empty: no line
  std::uint32_t height = 0;  // of the picture in the blob, when not the fixture's
};

std::string incomplete(std::size_t rows, std::uint32_t height, bool damaged = false) {
  return "picture incomplete: " + std::to_string(rows) + " of " + std::to_string(height) +
         " rows decoded" + (damaged ? " (compressed data damaged)" : "");
}

// Every case of the rules, for the picture of `f`.
std::vector<Case> cases(const Fixture& f) {
  const std::uint32_t height = f.picture.height;
  const std::size_t some = height / 3;  // rows a short stream holds
  const Bytes stream = test::zlib_compress(f.rows);
  // Half of a record after `some` whole ones: the stream cannot complete the next one.
  const Bytes short_rows = head(f.rows, some * f.record + f.record / 2);
  Bytes bad_checksum = stream;
  bad_checksum.back() ^= 0x01;
  // Valid blocks up to `some` rows, then a block of type 3 (BFINAL 1, BTYPE 11).
  Bytes invalid_block = unfinished_stream(head(f.rows, some * f.record));
  invalid_block.push_back(0x07);
  Bytes bad_header = stream;
  bad_header[1] ^= 0x01;  // FCHECK no longer checks
  const Bytes cut = head(stream, stream.size() / 2);
  EncodeOptions long_delta;
  long_delta.row_types = {1, 2, 3, 0};
  long_delta.payload_mode = 3;
  Bytes delta_bad_checksum = encode_crxg(f.picture, long_delta);
  delta_bad_checksum.back() ^= 0x80;
  EncodeOptions short_delta = long_delta;
  short_delta.delta_variant = 1;
  Bytes with_junk = stream;
  with_junk.insert(with_junk.end(), {0xDE, 0xAD, 0xBE, 0xEF, 0x00});
  Bytes stored_longer = f.rows;
  stored_longer.insert(stored_longer.end(), 100, 0x55);
  Picture empty = f.picture;
  empty.height = 0;

  return {
      // The line: fewer rows than the picture has, or zlib finds a data error.
      {"a stream of fewer rows", crxg(f.picture, 2, test::zlib_compress(short_rows)),
       incomplete(some, height)},
      {"a stream cut short", crxg(f.picture, 2, cut), incomplete(records_inflated(f, cut), height)},
      {"a stored payload cut short", crxg(f.picture, 0, short_rows), incomplete(some, height)},
      {"a wrong checksum", crxg(f.picture, 2, bad_checksum), incomplete(height, height, true)},
      {"a wrong checksum in mode 3", delta_bad_checksum, incomplete(height, height, true)},
      {"an invalid block", crxg(f.picture, 2, invalid_block), incomplete(some, height, true)},
      {"a bad zlib header", crxg(f.picture, 2, bad_header), incomplete(0, height, true)},
      {"no stream at all", crxg(f.picture, 2, {}), incomplete(0, height)},
      // No line: every row placed, and no data error.
      {"a whole stream", crxg(f.picture, 2, stream), ""},
      {"mode 3 without checksum", encode_crxg(f.picture, short_delta), ""},
      {"the checksum cut off", crxg(f.picture, 2, head(stream, stream.size() - 4)), ""},
      {"the checksum cut short", crxg(f.picture, 2, head(stream, stream.size() - 2)), ""},
      {"a stream ending early after the last row", crxg(f.picture, 2, unfinished_stream(f.rows)),
       ""},
      {"bytes after the stream", crxg(f.picture, 2, with_junk), ""},
      {"a stored payload longer than the stream", crxg(f.picture, 0, stored_longer), ""},
      {"run counts past the end of a plane",
       crxg(f.picture, 2, test::zlib_compress(overrunning_planes(f))), ""},
      {"no rows, a damaged stream", crxg(empty, 2, bad_header), ""},
  };
}

// Small pictures are inflated by zlib; from kFastPathBytes of row stream on, by the fast
// inflater, whose verdict must be the same.
const Fixture& small_fixture() {
  static const Fixture f = fixture(40, 30, 3);
  return f;
}
const Fixture& large_fixture() {
  static const Fixture f = fixture(300, 200, 4);
  return f;
}

std::string expected_err(const std::string& name, const std::string& warning) {
  return warning.empty() ? "" : name + ": " + warning + "\n";
}

TEST(PictureIncomplete, ThroughPictornNamedByThePathAsTyped) {
  for (const Fixture* f : {&small_fixture(), &large_fixture()}) {
    ASSERT_EQ(f->rows.size() >= kFastPathBytes, f == &large_fixture());
    for (const Case& c : cases(*f)) {
      SCOPED_TRACE(c.what + ", " + std::to_string(f->rows.size()) + " bytes of rows");
      TempDir dir;
      std::filesystem::create_directories(dir.path / "pics");
      write_bytes(dir.file("pics/title.crx"), c.blob);
      const ToolRun run = run_tool(PICTORN_PATH, {"pics/title.crx"}, dir.path.string());
      EXPECT_EQ(run.exit_status, 0);
      EXPECT_EQ(run.err, expected_err("pics/title.crx", c.warning));
      EXPECT_EQ(run.out, "");
      EXPECT_TRUE(std::filesystem::exists(dir.path / "pics/title.bmp"));
    }
  }
}

// In an archive the line names the entry's output; for a difference, the difference's.
TEST(PictureIncomplete, ThroughVessilkNamedByTheEntryOrTheDifference) {
  for (const Fixture* f : {&small_fixture(), &large_fixture()}) {
    for (const Case& c : cases(*f)) {
      SCOPED_TRACE(c.what + ", " + std::to_string(f->rows.size()) + " bytes of rows");
      // The difference's base has the picture's size (the height from its header, at
      // offset 10), so that it is composed.
      Picture base = f->picture;
      base.height = c.blob[10] | c.blob[11] << 8;
      base.pixels.resize(std::size_t{base.width} * base.height * base.bpp);
      const std::vector<CrxbItem> items = {
          {"bg", encode_crxg(base)}, {"pic", c.blob}, {"bg2", test::make_crxd("bg", c.blob)}};
      TempDir dir;
      write_bytes(dir.file("a.crm"), test::build_crxb(items).bytes);
      const ToolRun run = run_tool(VESSILK_PATH, {"a.crm"}, dir.path.string());
      EXPECT_EQ(run.exit_status, 0);
      EXPECT_EQ(run.err, expected_err("a+pic", c.warning) + expected_err("a+bg2", c.warning));
      EXPECT_EQ(run.out, "");
      EXPECT_TRUE(std::filesystem::exists(dir.path / "a+pic.bmp"));
      EXPECT_TRUE(std::filesystem::exists(dir.path / "a+bg2.bmp"));
    }
  }
}

// One line per picture, after the picture's other decoder messages, the count of row-type
// warnings not shown among them.
TEST(PictureIncomplete, ComesAfterThePicturesOtherMessages) {
  const Picture picture = test::sample_artwork(60, 6, 3, 1);
  const Bytes row_types = {9};  // stored without a neighbour, a warning per pixel
  const Bytes rows = encode_row_stream(picture, row_types, 0);
  CrxgFields fields;
  fields.width = 60;
  fields.height = 6;
  fields.color_type = 1;  // a warning on standard output
  // Five of the six records: 300 warnings, of which 100 are shown.
  const Bytes blob =
      build_crxg(fields, std::nullopt, test::zlib_compress(head(rows, 5 * (60 * 3 + 1))));
  TempDir dir;
  write_bytes(dir.file("r.crx"), blob);
  const ToolRun run = run_tool(PICTORN_PATH, {"r.crx"}, dir.path.string());
  EXPECT_EQ(run.exit_status, 0);
  std::string want;
  for (int i = 0; i < 100; ++i) want += "r.crx: WARNING: ignoring unexpected line type (9)\n";
  want += "r.crx: WARNING: 200 more unexpected line types not shown\n";
  want += "r.crx: picture incomplete: 5 of 6 rows decoded\n";
  EXPECT_EQ(run.err, want);
  EXPECT_EQ(run.out, "r.crx: warning, unusual color type 1 not well supported\n");
}

}  // namespace
}  // namespace crx
