// Whole runs of vessilk on CRXB archives made by the test builders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/crx_encoder.h"
#include "testing/crxb_builder.h"
#include "testing/sample_pictures.h"
#include "testing/temp_dir.h"
#include "tests/helpers/bmp_check.h"
#include "tests/helpers/run_tool.h"
#include "tests/helpers/tool_fixtures.h"

namespace crx {
namespace {

using test::bmp_pixels;
using test::bottom_up_rows;
using test::build_crxb;
using test::build_crxb_raw;
using test::bytes_of;
using test::CrxbItem;
using test::CrxbOptions;
using test::CrxbRecord;
using test::encode_crxg;
using test::EncodeOptions;
using test::list_files;
using test::make_crxd;
using test::make_crxj;
using test::Picture;
using test::read_bytes;
using test::run_tool;
using test::sample_artwork;
using test::TempDir;
using test::ToolRun;
using test::write_bytes;

using Bytes = std::vector<std::uint8_t>;

// Stores the archive in `dir` and runs vessilk there with the bare file name, so messages and
// outputs carry relative names. Outputs take the archive name without `.crm` plus `+` as their
// prefix, `p+` by default. A second call in the same folder replaces the archive but leaves the
// outputs of the first run in place.
ToolRun extract(const TempDir& dir, std::span<const std::uint8_t> archive,
                const std::string& name = "p.crm") {
  write_bytes(dir.file(name), archive);
  return run_tool(VESSILK_PATH, {name}, dir.path.string());
}

// A base picture and a changed copy of it: a rectangle repainted, with alpha changed too.
struct ScenePair {
  Picture base;
  Picture changed;
};

// Both pictures keep the same size and depth, which a difference needs in order to be composed.
// The repainted rectangle covers rows height/4 up to height/2 and columns width/3 to the right
// edge: for 45 x 30, rows 7 to 14 and columns 15 to 44.
ScenePair scene_pair(std::uint32_t width, std::uint32_t height, std::uint32_t bpp) {
  ScenePair pair{sample_artwork(width, height, bpp, 3), {}};
  pair.changed = pair.base;
  for (std::uint32_t y = height / 4; y < height / 2; ++y) {
    for (std::uint32_t x = width / 3; x < width; ++x) {
      // Widening `y` first makes the whole index a `size_t` calculation, so it cannot wrap at 32
      // bits.
      std::uint8_t* pixel = &pair.changed.pixels[(std::size_t{y} * width + x) * bpp];
      // The loop covers every channel, so at 4 bytes per pixel the alpha byte changes as well.
      // Sums wrap at 256: a first channel of 100 in column 15 becomes 315, stored as 59.
      for (std::uint32_t c = 0; c < bpp; ++c)
        pixel[c] = static_cast<std::uint8_t>(pixel[c] * 3 + x + c);
    }
  }
  return pair;
}

using test::crxg_of;

// Exactly one argument is accepted. The folder is empty and neither name exists in it, yet the
// only message is the usage text, so the count is checked before any file is opened.
TEST(Vessilk, WrongArgumentCountPrintsBannerAndUsage) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"a.crm", "b.crm"}}) {
    TempDir dir;
    const ToolRun run = run_tool(VESSILK_PATH, args, dir.path.string());
    EXPECT_EQ(run.exit_status, 255);
    EXPECT_EQ(run.err, std::string("vessilk 1.02\n\nusage: ") + VESSILK_PATH + " <input.crm>\n");
    EXPECT_TRUE(list_files(dir.path.string()).empty());
  }
}

// Being the wrong kind of file is reported but is not a failure status: the run still ends with 0.
// The right four letters are not enough either, since an input that stops within the header gets
// the same message as a foreign format.
TEST(Vessilk, RefusesWhatIsNotACrxbArchive) {
  // A little-endian 1 followed by 72 filler bytes, 76 in all, so this input is refused for its
  // content and not for being too short.
  Bytes pck = {1, 0, 0, 0};
  pck.resize(4 + 72, 'x');
  for (const Bytes& input :
       {Bytes{}, bytes_of("CRXB"), bytes_of("CRXB\1"), pck, bytes_of("CRXGxxxxxxxxxxxxxxxxxxxx")}) {
    TempDir dir;
    const ToolRun run = extract(dir, input);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "p.crm: not a CRXB archive (try hoardrift)\n");
    EXPECT_EQ(list_files(dir.path.string()), std::vector<std::string>{"p.crm"});
  }
}

// The content of an entry decides how it is written, not its name. A CRXG picture becomes a BMP
// and a `.crx` ending gives way to `.bmp`; other data are copied unchanged under the full entry
// name, with or without an extension.
TEST(Vessilk, ExtractsPicturesAsBmpAndTheRestRaw) {
  TempDir dir;
  // 37 pixels of 3 bytes make 111 bytes, and BMP rows are padded to a multiple of 4, so each row
  // ends with one fill byte. The 16-pixel sprite at 4 bytes has 64-byte rows and needs none.
  const Picture bg = sample_artwork(37, 21, 3, 1);  // rows need fill bytes
  const Picture sprite = sample_artwork(16, 9, 4, 2);
  const std::vector<CrxbItem> items = {{"bg", crxg_of(bg)},
                                       {"notes", bytes_of("some notes")},
                                       {"sprite.crx", crxg_of(sprite, 4)},
                                       {"data.bin", bytes_of("\x01\x02\x03")}};
  const ToolRun run = extract(dir, build_crxb(items).bytes);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(bmp_pixels(dir.file("p+bg.bmp"), bg), bottom_up_rows(bg));
  EXPECT_EQ(bmp_pixels(dir.file("p+sprite.bmp"), sprite), bottom_up_rows(sprite));
  EXPECT_EQ(read_bytes(dir.file("p+notes")), bytes_of("some notes"));
  EXPECT_EQ(read_bytes(dir.file("p+data.bin")), bytes_of("\x01\x02\x03"));
  EXPECT_EQ(
      list_files(dir.path.string()),
      (std::vector<std::string>{"p+bg.bmp", "p+data.bin", "p+notes", "p+sprite.bmp", "p.crm"}));
}

// A record gives an offset but no length, so the length has to come from the other records, and
// for the highest offset from the end of the archive.
TEST(Vessilk, LengthsRunToTheNextHigherOffsetWhateverTheRecordOrder) {
  TempDir dir;
  const std::vector<CrxbItem> items = {
      {"a", bytes_of("first")}, {"b", bytes_of("second")}, {"c", bytes_of("third")}};
  CrxbOptions options;
  // Lists c first although its data lie last. Measuring c against the record that follows it in
  // the directory, a, would give a lower offset and no usable length; only sorting by offset
  // works. As the highest entry, c also takes in the trailing bytes.
  options.record_order = {2, 0, 1};
  options.trailing = bytes_of("+trailer");
  const ToolRun run = extract(dir, build_crxb(items, options).bytes);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(read_bytes(dir.file("p+a")), bytes_of("first"));
  EXPECT_EQ(read_bytes(dir.file("p+b")), bytes_of("second"));
  EXPECT_EQ(read_bytes(dir.file("p+c")), bytes_of("third+trailer"));
}

// Entries are keyed by offset, so two records with the same offset yield one output, under the
// later name.
TEST(Vessilk, OfRecordsSharingAnOffsetTheLaterOneIsKept) {
  TempDir dir;
  // A 16-byte header and three 32-byte records put the data at 112. "old" and "new" both point
  // there and "next" points to 116, so the shared entry is the 4 bytes "1234", not an empty range
  // between equal offsets.
  const std::uint32_t data = 16 + 3 * 32;
  const std::vector<CrxbRecord> records = {{data, "old"}, {data + 4, "next"}, {data, "new"}};
  const ToolRun run = extract(dir, build_crxb_raw(records, bytes_of("1234abcd")));
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(read_bytes(dir.file("p+new")), bytes_of("1234"));
  EXPECT_EQ(read_bytes(dir.file("p+next")), bytes_of("abcd"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("p+old")));
}

// The extension must be looked for in the entry name alone. Cutting the joined name `a.b+x` at its
// last dot would give `a.bmp` for both entries, and the second picture would overwrite the first.
TEST(Vessilk, EntriesWithoutDotKeepTheirNamesInADottedArchiveName) {
  TempDir dir;
  const Picture first = sample_artwork(8, 8, 3, 1);
  const Picture second = sample_artwork(8, 8, 3, 2);
  const std::vector<CrxbItem> items = {{"x", crxg_of(first)}, {"y", crxg_of(second)}};
  const ToolRun run = extract(dir, build_crxb(items).bytes, "a.b.crm");
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(list_files(dir.path.string()),
            (std::vector<std::string>{"a.b+x.bmp", "a.b+y.bmp", "a.b.crm"}));
  EXPECT_EQ(bmp_pixels(dir.file("a.b+x.bmp"), first), bottom_up_rows(first));
  EXPECT_EQ(bmp_pixels(dir.file("a.b+y.bmp"), second), bottom_up_rows(second));
}

// The parameter is the number of bytes per pixel.
class VessilkDifference : public testing::TestWithParam<std::uint32_t> {};

// A CRXD entry names a base and holds either the difference picture itself or a CRXJ reference to
// the archive offset where it lies. Both forms must give the same result.
TEST_P(VessilkDifference, InlineAndReferencedDifferencesGiveTheChangedPicture) {
  const std::uint32_t bpp = GetParam();
  const ScenePair scene = scene_pair(45, 30, bpp);  // width 45: 3-byte rows need fill
  const Bytes delta = crxg_of(test::difference(scene.base, scene.changed), 0);

  // bg, bg2 (inline difference), delta (the difference image alone), bg3 (a reference to it)
  const std::vector<std::size_t> sizes = {crxg_of(scene.base).size(), delta.size() + 32,
                                          delta.size(), 32 + 12};
  // The reference holds an absolute offset, which must be known before the archive is built. It is
  // worked out from the entry sizes, so `sizes` has to match `items` in order and length: a CRXD
  // header adds 32 bytes and a CRXJ body is 12.
  const std::uint32_t delta_offset = test::crxb_data_offset(4, sizes, 2);
  // "bg" comes first because a base is read from the BMP already written for it. "bg3" names its
  // base as "bg.crx", which must lead to the same `p+bg.bmp`.
  const std::vector<CrxbItem> items = {{"bg", crxg_of(scene.base)},
                                       {"bg2", make_crxd("bg", delta)},
                                       {"delta", delta},
                                       {"bg3", make_crxd("bg.crx", make_crxj(delta_offset))}};
  TempDir dir;
  const ToolRun run = extract(dir, build_crxb(items).bytes);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(bmp_pixels(dir.file("p+bg.bmp"), scene.base), bottom_up_rows(scene.base));
  EXPECT_EQ(bmp_pixels(dir.file("p+bg2.bmp"), scene.changed), bottom_up_rows(scene.changed));
  EXPECT_EQ(bmp_pixels(dir.file("p+bg3.bmp"), scene.changed), bottom_up_rows(scene.changed));
  // The entry "delta" has no CRXD header and so no base: its output is the plain difference, not
  // the changed picture.
  const Picture alone = test::difference(scene.base, scene.changed);
  EXPECT_EQ(bmp_pixels(dir.file("p+delta.bmp"), alone), bottom_up_rows(alone));
}

// At 45 pixels wide, depth 3 gives 135-byte rows that need a fill byte, while depth 4 gives
// 180-byte rows that need none and adds an alpha channel.
INSTANTIATE_TEST_SUITE_P(Depths, VessilkDifference, testing::Values(3u, 4u),
                         testing::PrintToStringParamName());

// "outer" reaches the difference through "inner", whose own base is "other". If the base named
// along the way replaced the first one, `p+outer.bmp` would be built on the wrong picture.
TEST(Vessilk, AReferenceChainKeepsTheOutermostBaseAndName) {
  const ScenePair scene = scene_pair(12, 10, 3);
  const Picture other = sample_artwork(12, 10, 3, 9);
  const Bytes delta = crxg_of(test::difference(scene.base, scene.changed));
  // base, other, delta image, inner (CRXD naming "other", referring to delta),
  // outer (CRXD naming "base", referring to inner)
  const std::vector<std::size_t> sizes = {crxg_of(scene.base).size(), crxg_of(other).size(),
                                          delta.size(), 44, 44};
  // The two 44s in `sizes` are a 32-byte CRXD header plus a 12-byte CRXJ body. Both offsets depend
  // on the sizes of the entries before them.
  const std::uint32_t delta_offset = test::crxb_data_offset(5, sizes, 2);
  const std::uint32_t inner_offset = test::crxb_data_offset(5, sizes, 3);
  const std::vector<CrxbItem> items = {{"base", crxg_of(scene.base)},
                                       {"other", crxg_of(other)},
                                       {"delta", delta},
                                       {"inner", make_crxd("other", make_crxj(delta_offset))},
                                       {"outer", make_crxd("base", make_crxj(inner_offset))}};
  TempDir dir;
  const ToolRun run = extract(dir, build_crxb(items).bytes);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(bmp_pixels(dir.file("p+outer.bmp"), scene.changed), bottom_up_rows(scene.changed));
  // inner is extracted on its own, over its own base
  Picture inner_expected = other;
  const Picture d = test::difference(scene.base, scene.changed);
  // Composing adds byte by byte and wraps at 256, so 200 plus 100 gives 44. The difference was
  // made for "base", but it can be added to any picture of the same size and depth.
  for (std::size_t i = 0; i < inner_expected.pixels.size(); ++i)
    inner_expected.pixels[i] = static_cast<std::uint8_t>(inner_expected.pixels[i] + d.pixels[i]);
  EXPECT_EQ(bmp_pixels(dir.file("p+inner.bmp"), inner_expected), bottom_up_rows(inner_expected));
}

// When no picture can be reached, the output is the entry's body without its 32-byte CRXD header,
// under the plain name without `.bmp`. None of these cases fails the run.
TEST(Vessilk, BodiesThatCannotBeDecodedAreWrittenRaw) {
  const Picture base = sample_artwork(6, 4, 3, 1);
  const Bytes raw_target = bytes_of("plain data");
  // base, raw, ref-to-raw, unknown body, short CRXJ, ref to nowhere, short CRXD, self-ref
  std::vector<std::size_t> sizes = {
      crxg_of(base).size(), raw_target.size(), 44, 32 + 5, 32 + 8, 44, 20, 44};
  const std::uint32_t raw_offset = test::crxb_data_offset(8, sizes, 1);
  // Entry 7 refers to its own offset, the shortest possible loop.
  const std::uint32_t self_offset = test::crxb_data_offset(8, sizes, 7);
  // "to_raw" finds its target, but that is no picture, so the 12 reference bytes are written and
  // not the target's data. "short_ref" has 8 of the 12 bytes a reference needs. "short_crxd" is 20
  // bytes long, less than the header itself, so nothing is stripped and the whole entry is
  // written.
  const std::vector<CrxbItem> items = {
      {"base", crxg_of(base)},
      {"raw", raw_target},
      {"to_raw", make_crxd("base", make_crxj(raw_offset))},
      {"unknown", make_crxd("base", bytes_of("hello"))},
      {"short_ref", make_crxd("base", bytes_of("CRXJ\1\2\3\4"))},
      {"nowhere", make_crxd("base", make_crxj(0xABCDEF))},
      {"short_crxd", bytes_of("CRXD 20 bytes long..")},
      {"self", make_crxd("base", make_crxj(self_offset))},
  };
  TempDir dir;
  const ToolRun run = extract(dir, build_crxb(items).bytes);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(read_bytes(dir.file("p+raw")), raw_target);
  EXPECT_EQ(read_bytes(dir.file("p+to_raw")), make_crxj(raw_offset));
  EXPECT_EQ(read_bytes(dir.file("p+unknown")), bytes_of("hello"));
  EXPECT_EQ(read_bytes(dir.file("p+short_ref")), bytes_of("CRXJ\1\2\3\4"));
  EXPECT_EQ(read_bytes(dir.file("p+nowhere")), make_crxj(0xABCDEF));
  EXPECT_EQ(read_bytes(dir.file("p+short_crxd")), bytes_of("CRXD 20 bytes long.."));
  EXPECT_EQ(read_bytes(dir.file("p+self")), make_crxj(self_offset));
}

// A walk stops when the next reference leads to an entry it has already visited, and the body of
// the last entry reached is written. From a it goes to b and then c, whose reference leads back to
// a, so `p+a` holds c's body and not its own.
TEST(Vessilk, AReferenceLoopThroughThreeEntriesEnds) {
  const Picture base = sample_artwork(6, 4, 3, 1);
  const std::vector<std::size_t> sizes = {crxg_of(base).size(), 44, 44, 44};
  const std::uint32_t a = test::crxb_data_offset(4, sizes, 1);
  const std::uint32_t b = test::crxb_data_offset(4, sizes, 2);
  const std::uint32_t c = test::crxb_data_offset(4, sizes, 3);
  const std::vector<CrxbItem> items = {{"base", crxg_of(base)},
                                       {"a", make_crxd("base", make_crxj(b))},
                                       {"b", make_crxd("base", make_crxj(c))},
                                       {"c", make_crxd("base", make_crxj(a))}};
  TempDir dir;
  const ToolRun run = extract(dir, build_crxb(items).bytes);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  // Each chain comes back to its own start from c's (or a's, b's) reference.
  EXPECT_EQ(read_bytes(dir.file("p+a")), make_crxj(a));
  EXPECT_EQ(read_bytes(dir.file("p+b")), make_crxj(b));
  EXPECT_EQ(read_bytes(dir.file("p+c")), make_crxj(c));
}

// Tails that run into a ring of references: from a ring entry the walk ends at the entry
// before it, from a tail at the entry before the one where the tail meets the ring. Each
// output is that entry's body, whichever entry's walk met the ring first.
TEST(Vessilk, TailsIntoAReferenceRingEndWhereTheirWalkComesBack) {
  // The order must match `items`, because these values are the indexes from which the offsets are
  // computed. Tails stand before, between and after the ring entries, so the ring is met first
  // from a tail in one case and is already known in others.
  enum : std::size_t { kS0, kR0, kT0, kT1, kR1, kR2, kT2, kCount };
  // Every entry is a 32-byte CRXD header with a 12-byte reference.
  const std::vector<std::size_t> sizes(kCount, 44);
  auto at = [&sizes](std::size_t i) { return test::crxb_data_offset(kCount, sizes, i); };
  // No entry is called "bg". That does no harm here, as no walk arrives at a picture and so no
  // base is opened, which the empty error output confirms.
  const std::vector<CrxbItem> items = {
      {"s0", make_crxd("bg", make_crxj(at(kR2)))}, {"r0", make_crxd("bg", make_crxj(at(kR1)))},
      {"t0", make_crxd("bg", make_crxj(at(kT1)))}, {"t1", make_crxd("bg", make_crxj(at(kR1)))},
      {"r1", make_crxd("bg", make_crxj(at(kR2)))}, {"r2", make_crxd("bg", make_crxj(at(kR0)))},
      {"t2", make_crxd("bg", make_crxj(at(kT0)))}};
  TempDir dir;
  const ToolRun run = extract(dir, build_crxb(items).bytes);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  // r0 -> r1 -> r2 -> r0: each ring entry ends at the one before it.
  EXPECT_EQ(read_bytes(dir.file("p+r0")), make_crxj(at(kR0)));  // r2's body
  EXPECT_EQ(read_bytes(dir.file("p+r1")), make_crxj(at(kR1)));  // r0's body
  EXPECT_EQ(read_bytes(dir.file("p+r2")), make_crxj(at(kR2)));  // r1's body
  // s0 meets the ring at r2, the t entries at r1.
  EXPECT_EQ(read_bytes(dir.file("p+s0")), make_crxj(at(kR2)));
  // From t2 the walk is t2, t0, t1, r1, r2, r0, and r0 refers back to r1. It ends at r0, whose
  // body is the reference to r1; t0 and t1 join the same path further on.
  for (const char* tail : {"p+t0", "p+t1", "p+t2"})
    EXPECT_EQ(read_bytes(dir.file(tail)), make_crxj(at(kR1))) << tail;
}

// Entries are written in archive order and a base is looked up among the files on disk, not in the
// archive. "late" is present but comes after "diff", so its BMP does not exist yet. The run stops
// there: "late" is not extracted, and no partial output for "diff" remains.
TEST(Vessilk, AMissingBaseEndsTheRunAfterTheEarlierOutputs) {
  const ScenePair scene = scene_pair(8, 8, 3);
  const std::vector<CrxbItem> items = {
      {"first", bytes_of("raw")},
      {"diff", make_crxd("late", crxg_of(test::difference(scene.base, scene.changed)))},
      {"late", crxg_of(scene.base)}};
  TempDir dir;
  const ToolRun run = extract(dir, build_crxb(items).bytes);
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.err, "Could not open p+late.bmp (No such file or directory)\n");
  EXPECT_EQ(list_files(dir.path.string()), (std::vector<std::string>{"p+first", "p.crm"}));
}

TEST(Vessilk, AnEmptyBaseNameUsesThePrefixAlone) {
  const ScenePair scene = scene_pair(8, 8, 3);
  TempDir dir;
  {
    // This first run only puts the base picture on disk. It is an ASSERT because the second run
    // has nothing to build on without it.
    const std::vector<CrxbItem> base_items = {{"", crxg_of(scene.base)}};
    ASSERT_EQ(extract(dir, build_crxb(base_items).bytes).exit_status, 0);
  }
  // This archive holds the difference alone, so its base can only be the file left by the first
  // run: a base may come from an earlier archive with the same prefix.
  const std::vector<CrxbItem> items = {
      {"diff", make_crxd("", crxg_of(test::difference(scene.base, scene.changed)))}};
  const ToolRun run = extract(dir, build_crxb(items).bytes);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(bmp_pixels(dir.file("p+diff.bmp"), scene.changed), bottom_up_rows(scene.changed));
}

// Only the width differs, 10 against 12. Unlike a missing base, a base that does not match is
// reported without ending the run, and the difference picture is written as it is.
TEST(Vessilk, ABaseOfAnotherSizeIsNotComposed) {
  const Picture base = sample_artwork(10, 10, 3, 1);
  const Picture diff = sample_artwork(12, 10, 3, 2);
  const std::vector<CrxbItem> items = {{"bg", crxg_of(base)},
                                       {"d", make_crxd("bg", crxg_of(diff))}};
  TempDir dir;
  const ToolRun run = extract(dir, build_crxb(items).bytes);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_NE(run.err.find("p+d: base picture p+bg.bmp does not match"), std::string::npos)
      << run.err;
  EXPECT_EQ(bmp_pixels(dir.file("p+d.bmp"), diff), bottom_up_rows(diff));
}

// A name with a `..` component is refused whether it is split by `/` or `\`, and also when `..`
// comes last. The entry is skipped whatever it holds, and the run goes on.
TEST(Vessilk, UnsafeNamesAreSkippedAndUnsafeBasesWrittenRaw) {
  const Picture pic = sample_artwork(4, 4, 3, 1);
  const std::vector<CrxbItem> items = {{"../up", bytes_of("1")},
                                       {"a\\..\\b", crxg_of(pic)},
                                       {"x/..", bytes_of("3")},
                                       {"ok", bytes_of("4")},
                                       {"diff", make_crxd("../up", crxg_of(pic))}};
  TempDir dir;
  const ToolRun run = extract(dir, build_crxb(items).bytes);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(list_files(dir.path.string()), (std::vector<std::string>{"p+diff", "p+ok", "p.crm"}));
  // Here the entry's own name is fine and only its base is refused. The data are kept, but as the
  // undecoded CRXG body, so the output has no `.bmp` ending.
  EXPECT_EQ(read_bytes(dir.file("p+diff")), crxg_of(pic));
  for (const char* name : {"\"../up\"", "\"a\\..\\b\"", "\"x/..\""})
    EXPECT_NE(run.err.find(name), std::string::npos) << name << " not in " << run.err;
  EXPECT_NE(run.err.find("p+diff: unsafe base name"), std::string::npos) << run.err;
}

// Names of 24 and 20 characters fill their fields in the record and in the CRXD header, leaving no
// zero byte to end them. Reading past the field, or giving up the last character for a terminator,
// would change the output name or miss the base.
TEST(Vessilk, FullLengthNamesAreUsedWhole) {
  const ScenePair scene = scene_pair(6, 6, 3);
  const std::string name24(24, 'n');
  const std::string base20(20, 'b');
  const std::vector<CrxbItem> items = {
      {base20, crxg_of(scene.base)},
      {name24, make_crxd(base20, crxg_of(test::difference(scene.base, scene.changed)))}};
  TempDir dir;
  const ToolRun run = extract(dir, build_crxb(items).bytes);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(bmp_pixels(dir.file("p+" + name24 + ".bmp"), scene.changed),
            bottom_up_rows(scene.changed));
}

// Damage is reported and extraction goes on with what the archive holds. Of 118 bytes, 102 follow
// the 16-byte header, room for three whole records of 32, so the claimed five are cut to three.
TEST(Vessilk, DamagedDirectoriesAndOffsetsAreCutToTheArchive) {
  const std::uint32_t data = 16 + 3 * 32;
  // Three records declared, five claimed; one offset lies past the end of the 118 bytes.
  const std::vector<CrxbRecord> records = {{data, "a"}, {data + 3, "b"}, {0x7FFFFFF0u, "far"}};
  TempDir dir;
  const ToolRun run = extract(dir, build_crxb_raw(records, bytes_of("abcdef"), 5));
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(read_bytes(dir.file("p+a")), bytes_of("abc"));
  EXPECT_EQ(read_bytes(dir.file("p+b")), bytes_of("def"));
  // An offset past the end still produces a file, an empty one, so the entry does not vanish from
  // the output.
  EXPECT_TRUE(read_bytes(dir.file("p+far")).empty());
  // b's data run to the next offset, far's, of which the archive holds 3 bytes.
  EXPECT_EQ(run.err,
            "p.crm: directory cut short (3 of 5 records are in the file)\n"
            "p+b: entry data cut short (3 of 2147483517 bytes are in the archive)\n"
            "p+far: entry at offset 2147483632 lies past the end of the archive (118 bytes); "
            "written empty\n");
}

// An entry that starts at the very end of the archive and has no bytes is not cut.
TEST(Vessilk, AnEmptyLastEntryAtTheEndIsNotReported) {
  // The data start at 80 and "end" at 83, which is also the size of the archive. An offset equal
  // to the size is still within bounds; only a greater one is reported as past the end.
  const std::uint32_t data = 16 + 2 * 32;
  const std::vector<CrxbRecord> records = {{data, "a"}, {data + 3, "end"}};
  TempDir dir;
  const ToolRun run = extract(dir, build_crxb_raw(records, bytes_of("abc")));
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_bytes(dir.file("p+a")), bytes_of("abc"));
  EXPECT_TRUE(read_bytes(dir.file("p+end")).empty());
}

// A link planted at an output is refused, whatever it points to, and the run ends there.
TEST(Vessilk, APlantedLinkEndsTheRunWithoutBeingFollowed) {
  TempDir dir;
  // The target makes the two outcomes distinct: had the link been followed, opening `/dev/full`
  // would succeed and the write would fail with "No space left on device". The message expected
  // below is the one for a link refused when the file is opened.
  ASSERT_EQ(::symlink("/dev/full", dir.file("p+full").c_str()), 0);
  const std::vector<CrxbItem> items = {{"full", bytes_of("data")}, {"later", bytes_of("x")}};
  const ToolRun run = extract(dir, build_crxb(items).bytes);
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.err, "Could not open p+full (Too many levels of symbolic links)\n");
  // "later" would be written without trouble, so its absence shows that the run ended at the
  // refused output and did not just skip it.
  EXPECT_FALSE(std::filesystem::exists(dir.file("p+later")));
}

}  // namespace
}  // namespace crx
