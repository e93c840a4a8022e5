// Whole runs that check where the tools write: outputs keep to the archive's prefix, planted
// links are not followed, CRX files are not replaced by pictures, a file written twice in
// one run is announced, and a write that fails ends the run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "testing/crx_encoder.h"
#include "testing/crxb_builder.h"
#include "testing/pck_builder.h"
#include "testing/sample_pictures.h"
#include "testing/temp_dir.h"
#include "tests/helpers/bmp_check.h"
#include "tests/helpers/case_name.h"
#include "tests/helpers/run_tool.h"
#include "tests/helpers/tool_fixtures.h"

namespace crx {
namespace {

using test::bmp_pixels;
using test::bottom_up_rows;
using test::build_crxb;
using test::build_pck;
using test::bytes_of;
using test::crxb_data_offset;
using test::CrxbItem;
using test::encode_crxg;
using test::list_files;
using test::make_crxd;
using test::make_crxj;
using test::parse_bmp;
using test::PckItem;
using test::Picture;
using test::read_bytes;
using test::run_tool;
using test::run_tool_with_file_size_limit;
using test::sample_artwork;
using test::TempDir;
using test::ToolRun;
using test::write_bytes;

using Bytes = std::vector<std::uint8_t>;
using Names = std::vector<std::string>;

using test::crxg_of;

// A picture and its difference against a changed copy of it.
struct Scene {
  Picture base, changed;
  Bytes base_crx, delta_crx;
};

Scene make_scene(std::uint32_t seed) {
  Scene scene;
  scene.base = sample_artwork(10, 6, 3, seed);
  scene.changed = sample_artwork(10, 6, 3, seed + 10);
  scene.base_crx = crxg_of(scene.base);
  scene.delta_crx = crxg_of(test::difference(scene.base, scene.changed));
  return scene;
}

ToolRun run_in(const TempDir& dir, const char* tool, const std::vector<std::string>& args) {
  return run_tool(tool, args, dir.path.string());
}

// --- Outputs keep to the archive's prefix -----------------------------------------------

struct PrefixCase {
  const char* label;
  const char* archive;  // path of the archive, inside the scratch directory
  const char* prefix;   // what every output name starts with
};

// Test logs show the case's name, not its bytes.
void PrintTo(const PrefixCase& c, std::ostream* os) {
  *os << c.label;
}

class DottedArchiveStem : public testing::TestWithParam<PrefixCase> {};

// In an archive whose stem holds a dot, pictures and differences are named from the prefix
// and their own names, never from a cut inside the archive's name; a user's file of the
// name such a cut would give stays as it was.
TEST_P(DottedArchiveStem, PicturesAndDifferencesAreNamedFromThePrefix) {
  const PrefixCase& c = GetParam();
  TempDir dir;
  std::filesystem::create_directories(dir.path / "v.1");
  const Scene scene = make_scene(1);
  const Picture other = sample_artwork(7, 5, 4, 2);
  // bg, cg.crx, notes, bg2 (inline over "bg"), delta, bg3 (by reference, over "bg.crx")
  const std::vector<std::size_t> sizes = {scene.base_crx.size(),       crxg_of(other).size(),  5,
                                          32 + scene.delta_crx.size(), scene.delta_crx.size(), 44};
  const std::vector<CrxbItem> items = {
      {"bg", scene.base_crx},
      {"cg.crx", crxg_of(other)},
      {"notes", bytes_of("notes")},
      {"bg2", make_crxd("bg", scene.delta_crx)},
      {"delta", scene.delta_crx},
      {"bg3", make_crxd("bg.crx", make_crxj(crxb_data_offset(6, sizes, 4)))}};
  write_bytes(dir.file(c.archive), build_crxb(items).bytes);
  const std::string directory = std::filesystem::path(c.archive).parent_path().string();
  const std::string beside = directory.empty() ? "" : directory + "/";
  write_bytes(dir.file(beside + "scene.bmp"), bytes_of("the user's own file"));

  const ToolRun run = run_in(dir, VESSILK_PATH, {c.archive});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  const std::string p = dir.file(c.prefix);
  EXPECT_EQ(bmp_pixels(p + "bg.bmp", scene.base), bottom_up_rows(scene.base));
  EXPECT_EQ(bmp_pixels(p + "cg.bmp", other), bottom_up_rows(other));
  EXPECT_EQ(read_bytes(p + "notes"), bytes_of("notes"));
  EXPECT_EQ(bmp_pixels(p + "bg2.bmp", scene.changed), bottom_up_rows(scene.changed));
  EXPECT_EQ(bmp_pixels(p + "bg3.bmp", scene.changed), bottom_up_rows(scene.changed));
  EXPECT_EQ(read_bytes(dir.file(beside + "scene.bmp")), bytes_of("the user's own file"));
  EXPECT_EQ(list_files(dir.path).size(), 8u);  // archive, user's file, six outputs
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DottedArchiveStem,
    testing::Values(PrefixCase{"dotted stem", "scene.v2.crm", "scene.v2+"},
                    PrefixCase{"dotted stem and directory", "v.1/scene.v2.crm", "v.1/scene.v2+"},
                    PrefixCase{"stem without a dot", "scene.crm", "scene+"},
                    PrefixCase{"no extension at all", "v.1/scene", "v.1/scene+"}),
    test::case_name<PrefixCase>);

// --- Planted links ----------------------------------------------------------------------

struct LinkCase {
  const char* label;
  const char* tool;
  const char* input;
  Bytes input_bytes;
  std::vector<std::string> args;
  const char* link;  // a symbolic link planted at this output, to "target"
};

std::vector<LinkCase> link_cases() {
  const Scene scene = make_scene(3);
  const std::vector<CrxbItem> raw = {{"notes", bytes_of("text")}};
  const std::vector<CrxbItem> picture = {{"bg", scene.base_crx}};
  const std::vector<CrxbItem> difference = {{"bg", scene.base_crx},
                                            {"bg2", make_crxd("bg", scene.delta_crx)}};
  const std::vector<PckItem> entry = {{.name = "notes", .bytes = bytes_of("text")}};
  return {
      {"vessilk raw entry", VESSILK_PATH, "p.crm", build_crxb(raw).bytes, {"p.crm"}, "p+notes"},
      {"vessilk picture", VESSILK_PATH, "p.crm", build_crxb(picture).bytes, {"p.crm"}, "p+bg.bmp"},
      {"vessilk difference",
       VESSILK_PATH,
       "p.crm",
       build_crxb(difference).bytes,
       {"p.crm"},
       "p+bg2.bmp"},
      {"hoardrift entry", HOARDRIFT_PATH, "p.pck", build_pck(entry), {"p.pck"}, "p+notes"},
      {"pictorn default output", PICTORN_PATH, "p.crx", scene.base_crx, {"p.crx"}, "p.bmp"},
  };
}

// An output named from the input is not opened through a link: the run ends at it as at
// any file that cannot be opened, and the link's target keeps its bytes.
TEST(PlantedLinks, AreNotFollowedAtOutputsNamedFromTheInput) {
  for (const LinkCase& c : link_cases()) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    write_bytes(dir.file(c.input), c.input_bytes);
    write_bytes(dir.file("target"), bytes_of("keep me"));
    ASSERT_EQ(::symlink("target", dir.file(c.link).c_str()), 0);
    const ToolRun run = run_in(dir, c.tool, c.args);
    EXPECT_EQ(run.exit_status, 255);
    EXPECT_EQ(run.err,
              std::string("Could not open ") + c.link + " (Too many levels of symbolic links)\n");
    EXPECT_EQ(read_bytes(dir.file("target")), bytes_of("keep me"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file(c.link)));
  }
}

TEST(PlantedLinks, ALinkToNowhereIsNotFollowedEither) {
  TempDir dir;
  write_bytes(dir.file("p.pck"), build_pck(std::vector<PckItem>{{.name = "a", .bytes = {1}}}));
  ASSERT_EQ(::symlink("made", dir.file("p+a").c_str()), 0);
  const ToolRun run = run_in(dir, HOARDRIFT_PATH, {"p.pck"});
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.err, "Could not open p+a (Too many levels of symbolic links)\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("made")));
}

TEST(PlantedLinks, ATypedPictornOutputIsOpenedAsGiven) {
  const Scene scene = make_scene(4);
  TempDir dir;
  write_bytes(dir.file("a.crx"), scene.base_crx);
  write_bytes(dir.file("target.bmp"), bytes_of("old"));
  ASSERT_EQ(::symlink("target.bmp", dir.file("link.bmp").c_str()), 0);
  ToolRun run = run_in(dir, PICTORN_PATH, {"a.crx", "link.bmp"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(bmp_pixels(dir.file("target.bmp"), scene.base), bottom_up_rows(scene.base));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.bmp")));

  run = run_in(dir, PICTORN_PATH, {"a.crx", "/dev/stdout"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  const Bytes written = read_bytes(dir.file("target.bmp"));
  EXPECT_EQ(run.out, std::string(written.begin(), written.end()));
}

// --- pictorn does not replace CRX files -------------------------------------------------

struct OverwriteCase {
  const char* label;
  std::vector<std::string> args;  // always converting a.crx (or photo.bmp)
  const char* existing;           // the file the output names, made before the run
  Bytes existing_bytes;
  bool replaced;
};

std::vector<OverwriteCase> overwrite_cases(const Bytes& image) {
  Bytes archive = build_crxb(std::vector<CrxbItem>{{"a", bytes_of("abc")}}).bytes;
  return {
      {"onto its own input", {"a.crx", "a.crx"}, "a.crx", image, false},
      {"a CRX image named .bmp, default output", {"photo.bmp"}, "photo.bmp", image, false},
      {"another CRX image", {"a.crx", "b.crx"}, "b.crx", bytes_of("CRXG and the rest"), false},
      {"a CRXB archive", {"a.crx", "p.crm"}, "p.crm", archive, false},
      {"the bare magic", {"a.crx", "b.crx"}, "b.crx", bytes_of("CRXB"), false},
      {"a file starting CRXD", {"a.crx", "d.bin"}, "d.bin", bytes_of("CRXD difference"), true},
      {"a file of three bytes", {"a.crx", "d.bin"}, "d.bin", bytes_of("CRX"), true},
      {"an empty file", {"a.crx", "d.bin"}, "d.bin", {}, true},
      {"an older BMP file", {"a.crx"}, "a.bmp", bytes_of("BM an old picture"), true},
  };
}

TEST(PictornOverwrite, ReplacesNoCrxFileAndAnyOtherFile) {
  const Scene scene = make_scene(5);
  for (const OverwriteCase& c : overwrite_cases(scene.base_crx)) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    write_bytes(dir.file("a.crx"), scene.base_crx);
    write_bytes(dir.file(c.existing), c.existing_bytes);
    const ToolRun run = run_in(dir, PICTORN_PATH, c.args);
    if (c.replaced) {
      EXPECT_EQ(run.exit_status, 0);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(bmp_pixels(dir.file(c.existing), scene.base), bottom_up_rows(scene.base));
    } else {
      EXPECT_EQ(run.exit_status, 255);
      EXPECT_EQ(run.err,
                std::string(c.existing) + ": is a CRX file; not replaced by the picture\n");
      EXPECT_EQ(read_bytes(dir.file(c.existing)), c.existing_bytes);
    }
  }
}

// The check is made when the output is opened: the decoder's messages come first, and a
// typed output that links to a CRX file is refused at the link's target.
TEST(PictornOverwrite, TheRefusalFollowsTheDecodersMessages) {
  TempDir dir;
  const Bytes odd =
      encode_crxg(sample_artwork(4, 3, 4, 1), {.row_types = {0, 7, 0}, .color_type = 1});
  write_bytes(dir.file("odd.crx"), odd);
  ASSERT_EQ(::symlink("odd.crx", dir.file("link").c_str()), 0);
  const ToolRun run = run_in(dir, PICTORN_PATH, {"odd.crx", "link"});
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.out, "odd.crx: warning, unusual color type 1 not well supported\n");
  std::string expected;
  for (int i = 0; i < 4; ++i) expected += "odd.crx: WARNING: ignoring unexpected line type (7)\n";
  expected += "link: is a CRX file; not replaced by the picture\n";
  EXPECT_EQ(run.err, expected);
  EXPECT_EQ(read_bytes(dir.file("odd.crx")), odd);
}

// --- Files written twice in one run ------------------------------------------------------

std::string again(const std::string& path) {
  return path + ": written again; the earlier output is replaced\n";
}

TEST(Collisions, EachRewriteOfAnOutputIsAnnouncedAndTheLastOneStays) {
  const Scene scene = make_scene(6);
  const Picture first = sample_artwork(5, 4, 3, 7);
  const Picture second = sample_artwork(6, 4, 3, 8);
  struct Case {
    const char* label;
    std::vector<CrxbItem> items;
    std::string err;
    const char* output;
    Bytes final_bytes;  // pixel rows for a BMP output, else the file's bytes
  };
  const std::vector<Case> cases = {
      {"a, a.x and a.bmp",
       {{"a", crxg_of(first)}, {"a.x", crxg_of(second)}, {"a.bmp", bytes_of("raw")}},
       again("p+a.bmp") + again("p+a.bmp"),
       "p+a.bmp",
       bytes_of("raw")},
      {"a raw bg.bmp after a picture bg",
       {{"bg", crxg_of(first)}, {"bg.bmp", bytes_of("raw")}},
       again("p+bg.bmp"),
       "p+bg.bmp",
       bytes_of("raw")},
      {"a difference bg.v2 over its base bg",
       {{"bg", scene.base_crx}, {"bg.v2", make_crxd("bg", scene.delta_crx)}},
       again("p+bg.bmp"),
       "p+bg.bmp",
       bottom_up_rows(scene.changed)},
      {"one name at two offsets",
       {{"a", bytes_of("one")}, {"a", bytes_of("two")}},
       again("p+a"),
       "p+a",
       bytes_of("two")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    write_bytes(dir.file("p.crm"), build_crxb(c.items).bytes);
    const ToolRun run = run_in(dir, VESSILK_PATH, {"p.crm"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, c.err);
    const std::string output = dir.file(c.output);
    const auto bmp = parse_bmp(read_bytes(output));
    EXPECT_EQ(bmp ? bmp->pixel_bytes : read_bytes(output), c.final_bytes);
  }
}

TEST(Collisions, APckNameGivenTwiceIsAnnounced) {
  TempDir dir;
  const std::vector<PckItem> items = {{.name = "twice", .bytes = bytes_of("first")},
                                      {.name = "once", .bytes = bytes_of("1")},
                                      {.name = "twice", .bytes = bytes_of("second")},
                                      {.name = "twice", .bytes = bytes_of("third")}};
  write_bytes(dir.file("sys.pck"), build_pck(items));
  const ToolRun run = run_in(dir, HOARDRIFT_PATH, {"sys.pck"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, again("sys+twice") + again("sys+twice"));
  EXPECT_EQ(read_bytes(dir.file("sys+twice")), bytes_of("third"));
  EXPECT_EQ(read_bytes(dir.file("sys+once")), bytes_of("1"));
}

// Only this run's outputs count: a file left from before is replaced without a word.
TEST(Collisions, FilesFromAnEarlierRunAreNotAnnounced) {
  TempDir dir;
  write_bytes(dir.file("p.crm"), build_crxb(std::vector<CrxbItem>{{"a", bytes_of("one")}}).bytes);
  write_bytes(dir.file("p+a"), bytes_of("from before"));
  const ToolRun run = run_in(dir, VESSILK_PATH, {"p.crm"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_bytes(dir.file("p+a")), bytes_of("one"));
}

// --- A write that fails ends the run ----------------------------------------------------

// What the tools may write per file in these runs: more than every output but one.
constexpr std::uint64_t kFileSizeLimit = 4096;

struct FailedWriteCase {
  const char* label;
  const char* tool;
  Names args;         // the run's arguments before the input
  const char* input;  // also the run's last argument
  Bytes input_bytes;
  Names earlier;       // the outputs before the one that fails
  const char* failed;  // the output larger than the limit; more follow it in an archive
  int exit_status;     // the tool's status for a fatal error
};

std::vector<FailedWriteCase> failed_write_cases() {
  Bytes large(kFileSizeLimit + 1000);
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const Bytes small_picture = crxg_of(sample_artwork(8, 8, 3, 11));
  const Bytes late_picture = crxg_of(sample_artwork(9, 5, 4, 12));
  // Its BMP holds 54 + 40 * 40 * 4 = 6454 bytes.
  const Bytes large_picture = crxg_of(sample_artwork(40, 40, 4, 13));
  auto crxb_around = [&](const Bytes& failing) {
    return build_crxb(std::vector<CrxbItem>{{"first", bytes_of("raw")},
                                            {"small", small_picture},
                                            {"large", failing},
                                            {"after", bytes_of("later")},
                                            {"late", late_picture}})
        .bytes;
  };
  const std::vector<PckItem> entries = {{.name = "first", .bytes = bytes_of("one")},
                                        {.name = "second", .bytes = Bytes(300, 2)},
                                        {.name = "large", .bytes = large},
                                        {.name = "after", .bytes = bytes_of("later")},
                                        {.name = "late", .bytes = Bytes(20, 3)}};
  return {
      {"vessilk raw entry",
       VESSILK_PATH,
       {},
       "p.crm",
       crxb_around(large),
       Names{"p+first", "p+small.bmp"},
       "p+large",
       255},
      {"vessilk picture",
       VESSILK_PATH,
       {},
       "p.crm",
       crxb_around(large_picture),
       Names{"p+first", "p+small.bmp"},
       "p+large.bmp",
       255},
      {"hoardrift entry",
       HOARDRIFT_PATH,
       {},
       "p.pck",
       build_pck(entries),
       Names{"p+first", "p+second"},
       "p+large",
       255},
      {"pictorn picture", PICTORN_PATH, {}, "p.crx", large_picture, Names{}, "p.bmp", 255},
      {"crxtools extract",
       CRXTOOLS_PATH,
       {"extract"},
       "p.crm",
       crxb_around(large_picture),
       Names{"p+first", "p+small.bmp"},
       "p+large.bmp",
       2},
  };
}

// A file too large for the limit is a write that fails part-way, as on a full disk: its
// message, the tool's failure status, the earlier outputs as a run without the limit
// writes them, and nothing after it, however far ahead the decoding had gone. The output
// that failed is never left cut: the file that was at its path stays byte for byte, or,
// where none was, none is. The tools are started as a shell starts them, SIGXFSZ at its
// default: they ignore it themselves rather than be killed by it without a word.
TEST(FailedWrites, EndTheRunAtTheOutputThatCannotBeWritten) {
  const Bytes from_before = bytes_of("the file from an earlier run");
  for (const FailedWriteCase& c : failed_write_cases()) {
    for (const bool file_there : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (file_there ? ", over an earlier file" : ""));
      TempDir whole, limited;
      write_bytes(whole.file(c.input), c.input_bytes);
      write_bytes(limited.file(c.input), c.input_bytes);
      if (file_there) write_bytes(limited.file(c.failed), from_before);
      Names args = c.args;
      args.push_back(c.input);
      const ToolRun unlimited = run_in(whole, c.tool, args);
      ASSERT_EQ(unlimited.exit_status, 0) << unlimited.err;
      ASSERT_GT(std::filesystem::file_size(whole.file(c.failed)), kFileSizeLimit);

      const ToolRun run =
          run_tool_with_file_size_limit(kFileSizeLimit, c.tool, args, limited.path.string());
      EXPECT_EQ(run.exit_status, c.exit_status);
      EXPECT_EQ(run.err, std::string("Could not write ") + c.failed + " (File too large)\n");
      Names written = c.earlier;
      written.push_back(c.input);
      if (file_there) written.push_back(c.failed);
      std::sort(written.begin(), written.end());
      EXPECT_EQ(list_files(limited.path), written);
      if (file_there) {
        EXPECT_EQ(read_bytes(limited.file(c.failed)), from_before);
      }
      // In an archive there were later outputs.
      if (!c.earlier.empty()) {
        EXPECT_GT(list_files(whole.path).size(), written.size());
      }
      for (const std::string& name : c.earlier)
        EXPECT_EQ(read_bytes(limited.file(name)), read_bytes(whole.file(name))) << name;
    }
  }
}

}  // namespace
}  // namespace crx
