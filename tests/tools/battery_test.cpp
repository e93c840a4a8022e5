// Whole runs of the tools on damaged and hostile files: every run ends by itself with status
// 0 or 255, names the file in each message, writes nothing outside its input's directory, and
// extracts whatever the damage leaves intact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "testing/crx_encoder.h"
#include "testing/crxb_builder.h"
#include "testing/pck_builder.h"
#include "testing/sample_pictures.h"
#include "testing/temp_dir.h"
#include "tests/helpers/bmp_check.h"
#include "tests/helpers/run_tool.h"

namespace crx {
namespace {

using test::build_crxb;
using test::build_crxb_raw;
using test::build_crxg;
using test::build_pck;
using test::bytes_of;
using test::crxb_data_offset;
using test::CrxbItem;
using test::CrxbRecord;
using test::CrxgFields;
using test::DeltaFields;
using test::encode_crxg;
using test::make_crxd;
using test::make_crxj;
using test::PckItem;
using test::Picture;
using test::read_bytes;
using test::run_tool;
using test::sample_artwork;
using test::TempDir;
using test::ToolRun;
using test::write_bytes;

using Bytes = std::vector<std::uint8_t>;

// The caller keeps length within bytes.size(); nothing here checks it. A length of 0 gives an
// empty file.
Bytes prefix(const Bytes& bytes, std::size_t length) {
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)};
}

enum class Tool { kPictorn, kVessilk, kHoardrift };

// The paths are macros, so they must be defined when this file is compiled. Neither switch has a
// default case; the return after it covers values outside the enumeration.
const char* tool_path(Tool tool) {
  switch (tool) {
    case Tool::kPictorn:
      return PICTORN_PATH;
    case Tool::kVessilk:
      return VESSILK_PATH;
    case Tool::kHoardrift:
      return HOARDRIFT_PATH;
  }
  return "";
}

// The input's name, as each tool expects it; outputs are named "p.bmp" or "p+...".
const char* input_name(Tool tool) {
  switch (tool) {
    case Tool::kPictorn:
      return "p.crx";
    case Tool::kVessilk:
      return "p.crm";
    case Tool::kHoardrift:
      return "p.pck";
  }
  return "";
}

// A line names the file it is about: "p...: what is wrong", or "Could not open p... (...)".
bool names_its_file(std::string_view line) {
  // An opening needs only the first letter of the name, which works because each input is called
  // "p" plus an extension. Other lines need a name and then ": " somewhere after it: "p+a: entry
  // data cut short" passes, "entry data cut short" does not, and neither does a blank line.
  for (const std::string_view opening :
       {"Could not open p", "Could not read p", "Could not write p"})
    if (line.substr(0, opening.size()) == opening) return true;
  const bool starts_with_a_name = line.substr(0, 2) == "p." || line.substr(0, 2) == "p+";
  return starts_with_a_name && line.find(": ") != std::string_view::npos;
}

// Empty text has no lines and passes, and a final newline adds no blank line, since getline stops
// there.
void expect_messages_name_their_file(const std::string& text, const std::string& label) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    EXPECT_TRUE(names_its_file(line)) << label << ": message \"" << line << "\"";
}

// Holds the file contents rather than paths, because the directory they were written to is gone
// once run_on returns.
struct Outcome {
  ToolRun run;
  std::map<std::string, Bytes> outputs;  // every file beside the input, but the input
};

// Runs `tool` on `input` (a directory of that name when empty) from inside a directory of its
// own, in a parent directory that must hold nothing new afterwards. Checks what every run
// must do and returns what was written.
Outcome run_on(Tool tool, const std::optional<Bytes>& input, const std::string& label) {
  // The tool's directory lies one level down, so that a write through "../" lands in a place this
  // function can list. TempDir removes both levels at the end.
  const TempDir parent;
  const std::filesystem::path dir = parent.path / "in";
  std::filesystem::create_directory(dir);
  const std::string name = input_name(tool);
  // An optional without a value and an empty vector are different inputs: the first makes a
  // directory, the second a file of zero bytes.
  if (input)
    write_bytes((dir / name).string(), *input);
  else
    std::filesystem::create_directory(dir / name);

  // Only the bare name is passed, so messages start with "p" and not with a path that changes from
  // run to run.
  Outcome outcome{run_tool(tool_path(tool), {name}, dir.string(), 20), {}};
  const ToolRun& run = outcome.run;
  // These checks are EXPECT and not ASSERT: a fatal assertion returns without a value, which a
  // function returning Outcome cannot do. The caller gets its result even after a failure.
  EXPECT_FALSE(run.timed_out) << label;
  EXPECT_TRUE(run.exit_status == 0 || run.exit_status == 255)
      << label << ": exit status " << run.exit_status << "\n"
      << run.err;
  // Both streams follow the same rule, so ordinary progress lines must name a file as well.
  expect_messages_name_their_file(run.err, label);
  expect_messages_name_their_file(run.out, label);

  // Nothing outside the input's directory, and no directory created in it.
  std::vector<std::string> beside_parent;
  for (const auto& entry : std::filesystem::directory_iterator(parent.path))
    beside_parent.push_back(entry.path().filename().string());
  // The listing must hold "in" and nothing else, which also catches a tool that removes or renames
  // its own directory.
  EXPECT_EQ(beside_parent, std::vector<std::string>{"in"}) << label;
  // Listing one level is enough, since a directory found here is already a failure.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string file = entry.path().filename().string();
    if (file == name) continue;
    EXPECT_TRUE(entry.is_regular_file()) << label << ": " << file;
    // Read only if it is a regular file: a stray directory has been reported above and has no
    // bytes to read.
    if (entry.is_regular_file()) outcome.outputs[file] = read_bytes(entry.path().string());
  }
  return outcome;
}

// The names come out in the map's sorted order, so a list compared with them must be sorted too.
std::vector<std::string> names_of(const std::map<std::string, Bytes>& outputs) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : outputs) names.push_back(name);
  return names;
}

// A small picture with flat stretches, so that byte-run planes code it short.
Picture flat_picture(std::uint32_t width, std::uint32_t height, std::uint32_t bpp) {
  // Values depend on x / 4, so each row holds stretches of four equal pixels, while rows and
  // channels differ. The pixel at x = 5, y = 1 has 37 + 11 + 50 = 98 in channel 1. Larger sums
  // wrap to a byte.
  Picture picture = test::blank_picture(width, height, bpp);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (std::uint32_t c = 0; c < bpp; ++c)
        picture.pixels[(std::size_t{y} * width + x) * bpp + c] =
            static_cast<std::uint8_t>((x / 4) * 37 + y * 11 + c * 50);
  return picture;
}

// An empty row counts as zero as well.
bool all_zero(const Bytes& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// One image to be cut at every length, with the point from which a cut file must give a picture.
struct CutImage {
  const char* name;
  Bytes image;
  std::size_t headers_size;  // shorter blobs are not taken for CRX images
};

// The four images differ in payload mode, row types and header length, so the cuts fall into each
// layout. Both mode 3 images use the same picture and placement and differ in row type and
// sub-header.
std::vector<CutImage> cut_images() {
  const Picture placed = flat_picture(5, 4, 3);
  // The picture fits within its canvas: columns 3 to 7 of 9 and rows 2 to 5 of 7.
  const DeltaFields placement{.base_width = 9,
                              .base_height = 7,
                              .x_offset = 3,
                              .y_offset = 2,
                              .image_width = 5,
                              .image_height = 4};
  // The sizes at the end of each entry are the header lengths: 20 bytes in modes 0 and 2, and 24
  // more for the full sub-header of mode 3, or 20 more for the short one.
  return {
      {"mode 2, every row type", encode_crxg(flat_picture(7, 5, 4), {.row_types = {0, 1, 2, 3, 4}}),
       20},
      {"mode 3, placed",
       encode_crxg(placed, {.row_types = {1}, .payload_mode = 3, .delta = placement}), 44},
      {"mode 3, short sub-header",
       encode_crxg(placed,
                   {.row_types = {2}, .payload_mode = 3, .delta_variant = 1, .delta = placement}),
       40},
      {"stored", encode_crxg(flat_picture(6, 4, 3), {.row_types = {3, 0}, .payload_mode = 0}), 20},
  };
}

// A cut image still gives a picture of the whole canvas: the rows whose records the cut left
// whole come out exact, from the top, and every row after them is zero.
TEST(Battery, EveryPrefixOfACrxImage) {
  for (const CutImage& cut : cut_images()) {
    // The uncut image is decoded once and its rows serve as the reference for every cut. An image
    // that did not decode would make the comparisons below meaningless, hence the ASSERTs.
    const Outcome whole = run_on(Tool::kPictorn, cut.image, cut.name);
    ASSERT_EQ(names_of(whole.outputs), std::vector<std::string>{"p.bmp"}) << cut.name;
    const std::vector<Bytes> full_rows = test::bmp_rows(whole.outputs.at("p.bmp"));
    ASSERT_FALSE(full_rows.empty()) << cut.name;

    // Reset for each image, since the row count may only grow within one image.
    std::size_t intact_before = 0;
    // The full length is left out; that run is the reference above.
    for (std::size_t length = 0; length < cut.image.size(); ++length) {
      const std::string label = std::string(cut.name) + ", " + std::to_string(length) + " bytes";
      const Outcome outcome = run_on(Tool::kPictorn, prefix(cut.image, length), label);
      // A cut image is reported or decoded in part, but it is not a failed run: the status stays
      // 0.
      EXPECT_EQ(outcome.run.exit_status, 0) << label;
      if (length < cut.headers_size) {
        EXPECT_EQ(outcome.run.err, "p.crx: unsupported format?\n") << label;
        EXPECT_TRUE(outcome.outputs.empty()) << label;
        continue;
      }
      ASSERT_EQ(names_of(outcome.outputs), std::vector<std::string>{"p.bmp"}) << label;
      const std::vector<Bytes> rows = test::bmp_rows(outcome.outputs.at("p.bmp"));
      // The height must not shrink with the cut, and the row comparison below depends on equal
      // counts.
      ASSERT_EQ(rows.size(), full_rows.size()) << label;
      // Counts the leading rows that match the reference. The first row that differs ends the
      // intact part, and from there on only zeros are allowed, so a half-decoded row fails the
      // test.
      std::size_t intact = 0;
      while (intact < rows.size() && rows[intact] == full_rows[intact]) ++intact;
      for (std::size_t r = intact; r < rows.size(); ++r)
        EXPECT_TRUE(all_zero(rows[r])) << label << ": row " << r;
      // Comparing with the previous length catches a decoder that loses rows when it is given more
      // data, which a check of one cut alone would miss.
      EXPECT_GE(intact, intact_before) << label << ": a longer prefix gives fewer rows";
      intact_before = intact;
    }
  }
}

// The archive of the prefix test: a picture, a difference over it inline, the difference
// alone, a difference by reference to it, and text. Entry i lies wholly before a cut at
// `ends[i]`, and comes out exact when it and the entries it needs are whole.
struct CutArchive {
  // The expected results are kept beside the bytes, so the test can work out from a length alone
  // which entries must survive.
  Bytes bytes;
  std::size_t directory_end = 0;
  std::vector<std::string> outputs;             // per entry, in data order
  std::vector<std::size_t> ends;                // per entry
  // Holds indices into outputs and ends, not names. An entry does not list itself.
  std::vector<std::vector<std::size_t>> needs;  // per entry: the entries it is built on
};

// The five entries reach the same difference in three ways: inside "bg2", alone as "delta", and
// through an offset in "bg3".
CutArchive cut_crxb_archive() {
  const Picture bg = sample_artwork(8, 6, 3, 4);
  // A copy of the background with a disc painted on it, so that the difference is zero except
  // where the disc lies.
  Picture lit = bg;
  test::paint_disc(lit, 4, 3, 2, test::Bgra{250, 200, 20, 255});
  const Bytes bg_crx = encode_crxg(bg, {.row_types = {1}});
  const Bytes delta = encode_crxg(test::difference(bg, lit), {.row_types = {0}});
  // These lengths must match the entries built below, because the reference in "bg3" is computed
  // from them before the archive exists. 32 is the CRXD header and 12 a whole CRXJ body. Four
  // sizes serve five entries, as an offset needs only the sizes before it.
  const std::vector<std::size_t> sizes = {bg_crx.size(), 32 + delta.size(), delta.size(), 32 + 12};
  const std::vector<CrxbItem> items = {
      {"bg", bg_crx},
      {"bg2", make_crxd("bg", delta)},
      {"delta", delta},
      {"bg3", make_crxd("bg", make_crxj(crxb_data_offset(5, sizes, 2)))},
      {"notes.txt", bytes_of("the last entry runs to the end of the file")}};
  CutArchive archive;
  archive.bytes = build_crxb(items).bytes;
  // With five records the directory ends at 16 + 160 = 176.
  archive.directory_end = 16 + 32 * items.size();
  archive.outputs = {"p+bg.bmp", "p+bg2.bmp", "p+delta.bmp", "p+bg3.bmp", "p+notes.txt"};
  // CRXB records hold no length, so an entry ends where the next one begins. The last has no
  // successor and ends with the file.
  for (std::size_t i = 0; i + 1 < items.size(); ++i)
    archive.ends.push_back(crxb_data_offset(5, sizes, i + 1));
  archive.ends.push_back(archive.bytes.size());
  // "bg2" needs the background; "bg3" needs both the background and the entry it refers to.
  // "delta" is written as a picture of its own and depends on nothing.
  archive.needs = {{}, {0}, {}, {0, 2}, {}};
  return archive;
}

TEST(Battery, EveryPrefixOfACrxbArchive) {
  const CutArchive archive = cut_crxb_archive();
  const Outcome whole = run_on(Tool::kVessilk, archive.bytes, "whole archive");
  // The uncut archive must extract without a message, so that a message in the loop below can be
  // put down to the cut.
  ASSERT_EQ(whole.run.err, "");
  std::vector<std::string> all_outputs = archive.outputs;
  // names_of gives sorted names, while outputs is in data order.
  std::sort(all_outputs.begin(), all_outputs.end());
  ASSERT_EQ(names_of(whole.outputs), all_outputs);

  for (std::size_t length = 0; length < archive.bytes.size(); ++length) {
    const std::string label = "CRXB archive cut to " + std::to_string(length) + " bytes";
    const Outcome outcome = run_on(Tool::kVessilk, prefix(archive.bytes, length), label);
    // Without its 16-byte header the file is not taken for a CRXB archive, and the message points
    // to the other extractor.
    if (length < 16) {
      EXPECT_EQ(outcome.run.err, "p.crm: not a CRXB archive (try hoardrift)\n") << label;
      EXPECT_TRUE(outcome.outputs.empty()) << label;
      continue;
    }
    EXPECT_EQ(outcome.run.exit_status, 0) << label << "\n" << outcome.run.err;
    if (length < archive.directory_end) {
      EXPECT_NE(outcome.run.err.find("p.crm: directory cut short"), std::string::npos) << label;
      // Cuts inside the directory end before any entry's data, so there is no whole entry to look
      // for.
      continue;
    }
    // Only the last entry can be cut unnoticed: it runs to the end of the file by definition.
    if (length < archive.ends[archive.ends.size() - 2]) {
      EXPECT_NE(outcome.run.err, "") << label;
    }
    // Damaged entries are passed over here; the point is that they leave their neighbours alone.
    for (std::size_t i = 0; i < archive.outputs.size(); ++i) {
      // The end is exclusive: an entry ending at 300 is whole in a file of 300 bytes. An entry
      // built on others also needs those to be whole.
      bool whole_entry = archive.ends[i] <= length;
      for (const std::size_t needed : archive.needs[i])
        whole_entry = whole_entry && archive.ends[needed] <= length;
      if (!whole_entry) continue;
      const auto written = outcome.outputs.find(archive.outputs[i]);
      // Fatal, since the next line dereferences the iterator.
      ASSERT_NE(written, outcome.outputs.end()) << label << ": " << archive.outputs[i];
      EXPECT_EQ(written->second, whole.outputs.at(archive.outputs[i]))
          << label << ": " << archive.outputs[i];
    }
  }
}

// PCK records carry a size, so here a cut in the last entry has to be noticed too, unlike in CRXB.
// The contents are compared with the items themselves, because this tool writes entries unchanged,
// even the CRX image.
TEST(Battery, EveryPrefixOfAPckArchive) {
  const std::vector<PckItem> items = {
      {.name = "readme.txt", .bytes = bytes_of("read me first")},
      {.name = "title.crx", .bytes = encode_crxg(flat_picture(4, 3, 4))},
      {.name = "data.bin", .bytes = {0, 1, 2, 3, 0xFF, 0xFE}}};
  const Bytes archive = build_pck(items);
  // Each item has 8 skipped bytes and a 64-byte record, so the data starts at 4 + 3 * 72 = 220.
  const std::size_t table_end = 4 + 72 * items.size();
  std::vector<std::size_t> ends;
  std::size_t end = table_end;
  // The sum is stored after each addition, so ends[i] is the position just past item i: 233 for
  // the 13 bytes of the first.
  for (const PckItem& item : items) ends.push_back(end += item.bytes.size());

  // The uncut archive is included and must extract in full.
  for (std::size_t length = 0; length <= archive.size(); ++length) {
    const std::string label = "PCK archive cut to " + std::to_string(length) + " bytes";
    const Outcome outcome = run_on(Tool::kHoardrift, prefix(archive, length), label);
    EXPECT_EQ(outcome.run.exit_status, 0) << label << "\n" << outcome.run.err;
    // Silence is allowed only at the full length.
    if (length < archive.size()) {
      EXPECT_NE(outcome.run.err, "") << label;
    }
    // Three stages of damage: no complete count, an incomplete table, and a complete table with
    // missing data. The first two write no files.
    if (length < 4) {
      EXPECT_EQ(outcome.run.err, "p.pck: not a PCK archive (shorter than its 4-byte entry count)\n")
          << label;
    } else if (length < table_end) {
      EXPECT_NE(outcome.run.err.find("p.pck: directory cut short"), std::string::npos) << label;
    }
    if (length < table_end) {
      EXPECT_TRUE(outcome.outputs.empty()) << label;
      continue;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::string output = "p+" + items[i].name;
      // Every entry gets a file, even one whose data was cut off entirely. The fatal check comes
      // before at(), which throws for a missing name.
      ASSERT_EQ(outcome.outputs.count(output), 1u) << label << ": " << output;
      const Bytes& written = outcome.outputs.at(output);
      if (ends[i] <= length) {
        EXPECT_EQ(written, items[i].bytes) << label << ": " << output;
      } else {
        // The bytes the archive holds, and no more, and reported.
        const std::size_t start = ends[i] - items[i].bytes.size();
        // The test before the subtraction keeps the unsigned result from wrapping. At length 225
        // the first item, starting at 220, holds 5 bytes, and the second, starting at 233, holds
        // 0.
        const std::size_t held = length > start ? length - start : 0;
        EXPECT_EQ(written, prefix(items[i].bytes, held)) << label << ": " << output;
        EXPECT_NE(outcome.run.err.find(output + ": entry runs past the end"), std::string::npos)
            << label << ": " << output;
      }
    }
  }
}

// Hostile and misdirected inputs, each given to one tool.
struct HostileCase {
  // Also becomes the last part of the test's name, so it must be unique and made of letters and
  // digits.
  const char* name;
  Tool tool;
  std::optional<Bytes> input;  // empty: a directory stands where the input should be
  // Compared exactly, which is stricter than the 0 or 255 that run_on accepts.
  int exit_status;
  // Matched as parts of the text, so a case may leave out the end of a line. An empty list demands
  // that standard error be empty.
  std::vector<std::string> messages;     // each is found in standard error
  std::map<std::string, Bytes> outputs;  // exactly these files are written
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a failing parameter
// instead of the whole structure with its bytes.
void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.name;
}

// The file really holds one record and one data byte; only the count is false.
Bytes pck_with_count(std::uint32_t entry_count) {
  return build_pck(std::vector<PckItem>{{.name = "a", .bytes = bytes_of("a")}},
                   {.entry_count = entry_count});
}

// Records at fixed offsets after a directory of `record_count` records.
std::uint32_t data_at(std::size_t record_count) {
  // One record puts the data at 48, three put it at 112. Since an entry runs to the next higher
  // offset, a record at data_at(3) followed by one at data_at(3) + 100 claims 100 bytes, however
  // few the file holds.
  return 16 + 32 * record_count;
}

// Names that have a ".." component, at the start, in the middle and at the end, with either
// separator, and names that only look like it.
const std::vector<std::string> kUnsafeNames = {"..",    "../x",     "x/..",    "a/../b", "..\\x",
                                               "x\\..", "a\\..\\b", "a/..\\b", "/..",    "..\\"};
// Dots count only as a whole ".." component. The name "." is kept too, since its output is called
// "p+.".
const std::vector<std::string> kSafeNames = {"..x", "x..", "...", "a..b", "."};

// The name is part of the contents, so data written under the wrong name is noticed.
std::vector<CrxbItem> named_items(std::span<const std::string> names) {
  std::vector<CrxbItem> items;
  for (const std::string& name : names) items.push_back({name, bytes_of("data of " + name)});
  return items;
}

// The expected side of named_items: both must build the contents in the same way.
std::map<std::string, Bytes> outputs_of(std::span<const std::string> names) {
  std::map<std::string, Bytes> outputs;
  for (const std::string& name : names) outputs["p+" + name] = bytes_of("data of " + name);
  return outputs;
}

// Each case gives a name, a tool, an input, an exit status, the messages and the complete set of
// outputs. Inputs are built in memory here and reach the disk only in run_on.
std::vector<HostileCase> hostile_cases() {
  std::vector<HostileCase> cases;
  // These three well-formed files are handed to the wrong tools further down; the image also
  // serves as the body of the differences with bad base names.
  const Bytes crx = encode_crxg(flat_picture(4, 3, 3));
  const Bytes crxb = build_crxb(std::vector<CrxbItem>{{"a", bytes_of("abc")}}).bytes;
  const Bytes pck = build_pck(std::vector<PckItem>{{.name = "a", .bytes = bytes_of("abc")}});

  // Headers that claim enormous sizes.
  cases.push_back({"HugeCanvasToPictorn",
                   Tool::kPictorn,
                   test::huge_canvas_crxg(),
                   0,
                   {"p.crx: picture too large for a BMP file"},
                   {}});
  // A refused picture must not end the run: the entry after it is still extracted.
  cases.push_back({"HugeCanvasInAnArchive",
                   Tool::kVessilk,
                   build_crxb(std::vector<CrxbItem>{{"huge", test::huge_canvas_crxg()},
                                                    {"after", bytes_of("after")}})
                       .bytes,
                   0,
                   {"p+huge: picture too large for a BMP file"},
                   {{"p+after", bytes_of("after")}}});
  // At 64 bytes a record, 2^26 records take exactly 2^32 bytes, which would wrap to 0 in 32-bit
  // arithmetic.
  cases.push_back({"PckCountOf2To26",
                   Tool::kHoardrift,
                   pck_with_count(1u << 26),
                   0,
                   {"p.pck: not a PCK archive (entry count 67108864 is too large)"},
                   {}});
  // The largest count the four-byte field can hold.
  cases.push_back({"PckCountOf2To32Less1",
                   Tool::kHoardrift,
                   pck_with_count(0xFFFFFFFFu),
                   0,
                   {"p.pck: not a PCK archive (entry count 4294967295 is too large)"},
                   {}});
  // This count is not refused as a number; it fails because 1000 records need 4 + 72000 bytes and
  // the file has 77.
  cases.push_back({"PckCountPastTheTable",
                   Tool::kHoardrift,
                   pck_with_count(1000),
                   0,
                   {"p.pck: directory cut short"},
                   {}});
  // Here the CRXB tool differs from the PCK one: the record that is in the file is still used, and
  // its entry is extracted whole.
  cases.push_back(
      {"CrxbCountOf2To32Less1",
       Tool::kVessilk,
       build_crxb_raw(std::vector<CrxbRecord>{{data_at(1), "a"}}, bytes_of("abc"), 0xFFFFFFFFu),
       0,
       {"p.crm: directory cut short (1 of 4294967295 records are in the file)"},
       {{"p+a", bytes_of("abc")}}});

  // Offsets past the end of the file.
  cases.push_back({"CrxbOffsetsPastTheEnd",
                   Tool::kVessilk,
                   build_crxb_raw(
                       std::vector<CrxbRecord>{
                           {data_at(3), "a"}, {0xFFFFFF00u, "far"}, {data_at(3) + 100, "after"}},
                       bytes_of("abc")),
                   0,
                   {"p+a: entry data cut short (3 of 100 bytes are in the archive)\n",
                    "p+far: entry at offset 4294967040 lies past the end of the archive (115 "
                    "bytes); written empty\n",
                    "p+after: entry at offset 212 lies past the end of the archive (115 bytes); "
                    "written empty\n"},
                   {{"p+a", bytes_of("abc")}, {"p+after", {}}, {"p+far", {}}}});
  // Two ways past the end: 0xFFFFFFF0 + 8 still fits in 32 bits, while 0xFFFFFFF0 + 0x20 would
  // wrap to 0x10, a position inside the file. Both must be reported and give empty files, and the
  // entry before them is untouched.
  cases.push_back(
      {"PckOffsetsPastTheEnd",
       Tool::kHoardrift,
       build_pck(std::vector<PckItem>{{.name = "a", .bytes = bytes_of("abc")},
                                      {.name = "far", .offset = 0xFFFFFFF0u, .size = 8},
                                      {.name = "wraps", .offset = 0xFFFFFFF0u, .size = 0x20}}),
       0,
       {"p+far: entry runs past the end", "p+wraps: entry runs past the end"},
       {{"p+a", bytes_of("abc")}, {"p+far", {}}, {"p+wraps", {}}}});

  // Directory records that all share one offset.
  cases.push_back(
      {"CrxbRecordsShareOneOffset",
       Tool::kVessilk,
       build_crxb_raw(
           std::vector<CrxbRecord>{{data_at(3), "one"}, {data_at(3), "two"}, {data_at(3), "three"}},
           bytes_of("shared")),
       0,
       {},
       {{"p+three", bytes_of("shared")}}});
  {
    // The range is the archive's own skipped block: each record gets its own copy.
    const Bytes shared =
        build_pck(std::vector<PckItem>{{.name = "one", .offset = 4, .size = 16},
                                       {.name = "two", .offset = 4, .size = 16},
                                       {.name = "three", .offset = 4, .size = 16}});
    // The bytes from 4 to 20, the first 16 of the 24 skipped bytes that three items have. They are
    // taken from the built archive, so the expectation holds whatever the filler is.
    const Bytes range(shared.begin() + 4, shared.begin() + 20);
    // Each PCK record has its own offset and size, so sharing a range costs nothing. In the CRXB
    // case above, where the length depends on the other offsets, only the last of the three
    // records yields a file.
    cases.push_back({"PckRecordsShareOneRange",
                     Tool::kHoardrift,
                     shared,
                     0,
                     {},
                     {{"p+one", range}, {"p+three", range}, {"p+two", range}}});
  }

  // A chain of references that loops through three entries: each body is written raw.
  {
    // Each entry is a 32-byte CRXD header and a 12-byte CRXJ body, so the offsets are 112, 156 and
    // 200.
    const std::vector<std::size_t> sizes = {44, 44, 44};
    const std::uint32_t a = crxb_data_offset(3, sizes, 0);
    const std::uint32_t b = crxb_data_offset(3, sizes, 1);
    const std::uint32_t c = crxb_data_offset(3, sizes, 2);
    // The files hold the reference at which the chain closes, not the entry's own. From "a" it
    // leads to "b", then to "c", whose body points back to "a"; so "p+a" holds the reference to a,
    // although the body of "a" names b.
    cases.push_back({"CrxjLoopThroughThreeEntries",
                     Tool::kVessilk,
                     build_crxb(std::vector<CrxbItem>{{"a", make_crxd("bg", make_crxj(b))},
                                                      {"b", make_crxd("bg", make_crxj(c))},
                                                      {"c", make_crxd("bg", make_crxj(a))}})
                         .bytes,
                     0,
                     {},
                     {{"p+a", make_crxj(a)}, {"p+b", make_crxj(b)}, {"p+c", make_crxj(c)}}});
  }

  // Names that would lead out of the directory are skipped, look-alikes kept.
  {
    // Both groups go into one archive, with the skipped names first, so the kept ones also show
    // that extraction goes on after a skip.
    std::vector<std::string> names = kUnsafeNames;
    names.insert(names.end(), kSafeNames.begin(), kSafeNames.end());
    std::vector<std::string> messages;
    // The message quotes the name as stored, backslashes included.
    for (const std::string& name : kUnsafeNames)
      messages.push_back("entry \"" + name + "\" skipped as unsafe");
    cases.push_back({"CrxbNamesWithParentComponents", Tool::kVessilk,
                     build_crxb(named_items(names)).bytes, 0, messages, outputs_of(kSafeNames)});
    // The same names and the same expectations for the PCK tool, so the two extractors cannot
    // drift apart in what they skip.
    std::vector<PckItem> pck_items;
    for (const std::string& name : names)
      pck_items.push_back({.name = name, .bytes = bytes_of("data of " + name)});
    cases.push_back({"PckNamesWithParentComponents", Tool::kHoardrift, build_pck(pck_items), 0,
                     messages, outputs_of(kSafeNames)});
    // Here the entry's own name is harmless and the base name inside the CRXD header has the ".."
    // component.
    std::vector<CrxbItem> differences;
    std::vector<std::string> base_messages;
    std::map<std::string, Bytes> raw_bodies;
    for (std::size_t i = 0; i < kUnsafeNames.size(); ++i) {
      const std::string name = "d" + std::to_string(i);
      differences.push_back({name, make_crxd(kUnsafeNames[i], crx)});
      base_messages.push_back("p+" + name + ": unsafe base name");
      // The difference is not applied, but its body is not lost: it is written as it stands, under
      // the entry's name without ".bmp".
      raw_bodies["p+" + name] = crx;
    }
    cases.push_back({"CrxdBaseNamesWithParentComponents", Tool::kVessilk,
                     build_crxb(differences).bytes, 0, base_messages, raw_bodies});
  }

  // Files given to the wrong tool.
  cases.push_back({"CrxImageToHoardrift",
                   Tool::kHoardrift,
                   crx,
                   0,
                   {"p.pck: not a PCK archive (entry count"},
                   {}});
  // Hoardrift tells a CRXB archive from other files and names the right tool, while the plain
  // image before it is turned down for its entry count.
  cases.push_back({"CrxbArchiveToHoardrift",
                   Tool::kHoardrift,
                   crxb,
                   0,
                   {"p.pck: this is a CRXB archive (use vessilk)"},
                   {}});
  // The archive is longer than 16 bytes, so it is the contents and not the length that vessilk
  // turns down.
  cases.push_back({"PckArchiveToVessilk",
                   Tool::kVessilk,
                   pck,
                   0,
                   {"p.crm: not a CRXB archive (try hoardrift)"},
                   {}});
  cases.push_back(
      {"CrxbArchiveToPictorn", Tool::kPictorn, crxb, 0, {"p.crx: unsupported format?"}, {}});

  // An empty file, and a directory, given to each tool.
  cases.push_back(
      {"EmptyFileToPictorn", Tool::kPictorn, Bytes{}, 0, {"p.crx: unsupported format?"}, {}});
  // An empty file gets the same message as one cut inside its header, as in the prefix tests.
  cases.push_back({"EmptyFileToVessilk",
                   Tool::kVessilk,
                   Bytes{},
                   0,
                   {"p.crm: not a CRXB archive (try hoardrift)"},
                   {}});
  // Zero bytes cannot hold even the count, so this differs from an archive of no entries, which is
  // four bytes long.
  cases.push_back({"EmptyFileToHoardrift",
                   Tool::kHoardrift,
                   Bytes{},
                   0,
                   {"p.pck: not a PCK archive (shorter than its 4-byte entry count)"},
                   {}});
  // The three directory cases are the only ones in this list that expect 255: the input cannot be
  // read at all, whereas damaged contents still end with 0.
  cases.push_back({"DirectoryToPictorn",
                   Tool::kPictorn,
                   std::nullopt,
                   255,
                   {"Could not read p.crx (Is a directory)"},
                   {}});
  cases.push_back({"DirectoryToVessilk",
                   Tool::kVessilk,
                   std::nullopt,
                   255,
                   {"Could not read p.crm (Is a directory)"},
                   {}});
  cases.push_back({"DirectoryToHoardrift",
                   Tool::kHoardrift,
                   std::nullopt,
                   255,
                   {"Could not read p.pck (Is a directory)"},
                   {}});
  return cases;
}

// No state of its own; it only ties the tests to their parameter type.
class HostileInput : public testing::TestWithParam<HostileCase> {};

// The general rules on ending, messages and stray files are checked inside run_on; what is left
// here is what differs from case to case.
TEST_P(HostileInput, EndsCleanlyAndWritesOnlyWhatItShould) {
  const HostileCase& c = GetParam();
  const Outcome outcome = run_on(c.tool, c.input, c.name);
  EXPECT_EQ(outcome.run.exit_status, c.exit_status) << outcome.run.err;
  // Further messages beside the listed ones are allowed, as long as at least one is listed.
  for (const std::string& message : c.messages)
    EXPECT_NE(outcome.run.err.find(message), std::string::npos) << "\"" << message << "\" not in:\n"
                                                                << outcome.run.err;
  if (c.messages.empty()) {
    EXPECT_EQ(outcome.run.err, "");
  }
  // The whole maps are compared, so a missing file, an extra one or a changed byte each fail the
  // case.
  EXPECT_EQ(outcome.outputs, c.outputs);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileInput, testing::ValuesIn(hostile_cases()),
                         [](const testing::TestParamInfo<HostileCase>& param_info) {
                           // Without this function GoogleTest would number the cases, and a
                           // failure would show an index instead of a name.
                           return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace crx
