// crxtools --format png: the PNG files of a run, read by Pillow and ImageMagick, hold exactly
// the pixels of the BMP files a run with --format bmp writes (read through the project's own
// BMP reader, as Pillow drops a 32-bit BMP's alpha); bases are found from the run and from
// disk under both names, and a base that cannot be used is said so.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/bmp_reader.h"
#include "common/bmp_writer.h"
#include "common/png_reader.h"
#include "crx/png_writer.h"
#include "testing/crx_encoder.h"
#include "testing/crxb_builder.h"
#include "testing/sample_pictures.h"
#include "testing/temp_dir.h"
#include "tests/helpers/outside_readers.h"
#include "tests/helpers/run_tool.h"

namespace crx {
namespace {

using test::hex_of;
using test::missing_reader_fails;
using test::Picture;
using test::read_bytes;
using test::run_tool;
using test::TempDir;
using test::ToolRun;
using test::write_bytes;
using Bytes = std::vector<std::uint8_t>;

// What the project's BMP reader gives for `bmp`, as an outside reader hands pixels out: top
// row first, red, green, blue (and alpha).
struct ReaderPixels {
  std::uint32_t width = 0, height = 0, bpp = 0;
  Bytes pixels;
};
ReaderPixels bmp_pixels(const std::string& bmp) {
  Result<PixelBuffer> read = read_bmp(bmp, 0);
  EXPECT_TRUE(read) << bmp;
  if (!read) return {};
  ReaderPixels out{read->width, read->height, read->bpp, {}};
  for (std::uint32_t y = read->height; y-- > 0;) {
    const std::uint8_t* row = read->pixels.data() + y * read->stride;
    for (std::uint32_t x = 0; x < read->width; ++x, row += read->bpp) {
      out.pixels.insert(out.pixels.end(), {row[2], row[1], row[0]});
      if (read->bpp == 4) out.pixels.push_back(row[3]);
    }
  }
  return out;
}

void write_png_file(const std::string& path, const Picture& picture) {
  PngEncoder encoder;
  Result<Buffer> file = encoder.encode(path, test::bottom_up_canvas(picture));
  ASSERT_TRUE(file);
  write_bytes(path, Bytes(file->data(), file->data() + file->size));
}

void write_bmp_file(const std::string& path, const Picture& picture) {
  const Bytes rows = test::bottom_up_rows(picture);
  ASSERT_FALSE(write_bmp(path, rows, picture.width, picture.height, picture.bpp, 0));
}

// The inputs of the runs, in dir/in: pictures of both depths, odd widths and one pixel, an
// archive whose difference is over a picture of its own, and two whose differences are over
// pictures that only the disk holds.
class PngOutput : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir_.file("in"));
    test::EncodeOptions mixed;
    mixed.row_types = {0, 1, 2, 3};
    const struct {
      const char* name;
      std::uint32_t width, height, bpp;
    } pictures[] = {{"rgb", 37, 21, 3},
                    {"rgba", 13, 9, 4},
                    {"dot", 1, 1, 3},
                    {"dot4", 1, 1, 4},
                    // Filtered rows of exactly one strip, of two, and of four strips
                    // (crx/png_writer.h): an IDAT chunk each, and one for the checksum.
                    {"one_strip", 1365, 64, 3},
                    {"two_strips", 1365, 128, 3},
                    {"four_strips", 700, 400, 4}};
    std::uint32_t seed = 20;
    for (const auto& p : pictures) {
      write_bytes(dir_.file(std::string("in/") + p.name + ".crx"),
                  test::encode_crxg(test::sample_artwork(p.width, p.height, p.bpp, seed++), mixed));
      names_.push_back(p.name);
    }
    base_ = test::sample_artwork(21, 11, 4, 14);
    Picture changed = base_;
    for (std::size_t i = 0; i < changed.pixels.size(); i += 7)
      changed.pixels[i] = static_cast<std::uint8_t>(changed.pixels[i] ^ 0x5A);
    test::EncodeOptions predicted;
    predicted.row_types = {0, 1, 2, 3};
    const Bytes difference =
        test::make_crxd("bg", test::encode_crxg(test::difference(base_, changed), predicted));
    write_bytes(dir_.file("in/scene.crm"),
                test::build_crxb(std::vector<test::CrxbItem>{
                                     {"bg", test::encode_crxg(base_, mixed)}, {"bg2", difference}})
                    .bytes);
    names_.insert(names_.end(), {"scene+bg", "scene+bg2"});
    // A difference whose base "bg" is not in the archive: only the disk has it.
    write_bytes(dir_.file("in/alone.crm"),
                test::build_crxb(std::vector<test::CrxbItem>{{"bg2", difference}}).bytes);
  }

  // crxtools SUBCOMMAND ARGS... in dir_.
  ToolRun crxtools(std::vector<std::string> args) const {
    return run_tool(CRXTOOLS_PATH, args, dir_.path.string());
  }

  TempDir dir_;
  std::vector<std::string> names_;  // the pictures of in/*.crx and in/scene.crm
  Picture base_;
};

TEST_F(PngOutput, PillowAndImageMagickReadTheBmpRunsPixels) {
  const bool have_pillow = run_tool("/usr/bin/python3", {"-c", "import PIL"}).exit_status == 0;
  const ToolRun version = run_tool("/usr/bin/convert", {"-version"});
  const bool have_magick =
      version.exit_status == 0 && version.out.find("Version: ImageMagick ") != std::string::npos;
  if (!have_pillow || !have_magick) {
    if (missing_reader_fails()) FAIL() << "Pillow (python3-pil) or ImageMagick is missing";
    GTEST_SKIP() << "Pillow (python3-pil) or ImageMagick (imagemagick) is not installed";
  }
  const std::vector<std::string> inputs{
      "in/rgb.crx",       "in/rgba.crx",       "in/dot.crx",         "in/dot4.crx",
      "in/one_strip.crx", "in/two_strips.crx", "in/four_strips.crx", "in/scene.crm"};
  for (const char* format : {"bmp", "png"}) {
    std::vector<std::string> args{"extract", "--format", format, "-C", format};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const ToolRun run = crxtools(args);
    ASSERT_EQ(run.exit_status, 0) << format << ": " << run.err;
  }
  // A test run finds every base among the pictures it holds, as extract composes them.
  std::vector<std::string> tested{"test", "--format", "png"};
  tested.insert(tested.end(), inputs.begin(), inputs.end());
  const ToolRun test_run = crxtools(tested);
  EXPECT_EQ(test_run.exit_status, 0) << test_run.err;
  EXPECT_NE(test_run.err.find("tested; no problems"), std::string::npos) << test_run.err;
  for (const std::string& name : names_) {
    SCOPED_TRACE(name);
    const ReaderPixels bmp = bmp_pixels(dir_.file("bmp/" + name + ".bmp"));
    const std::string png = dir_.file("png/" + name + ".png");
    const ToolRun pillow =
        run_tool("/usr/bin/python3",
                 {"-c",
                  "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                  "print(im.width, im.height, im.mode, sorted(im.info))\nprint(im.tobytes().hex())",
                  png});
    ASSERT_EQ(pillow.exit_status, 0) << pillow.err;
    EXPECT_EQ(pillow.out, std::to_string(bmp.width) + " " + std::to_string(bmp.height) +
                              (bmp.bpp == 4 ? " RGBA" : " RGB") + " []\n" + hex_of(bmp.pixels) +
                              "\n");
    const std::string raw = png + ".raw";
    const ToolRun magick =
        run_tool("/usr/bin/convert",
                 {png, "-depth", "8", std::string(bmp.bpp == 4 ? "rgba:" : "rgb:") + raw});
    ASSERT_EQ(magick.exit_status, 0) << magick.err;
    EXPECT_EQ(magick.err, "");
    EXPECT_EQ(hex_of(read_bytes(raw)), hex_of(bmp.pixels));
  }
}

// The pixels of the PNG file `png` in the order bmp_pixels gives, through the project's PNG
// reader (the outside readers are held to it above).
Bytes png_pixels(const std::string& png) {
  PixelBuffer read;
  const Bytes file = read_bytes(png);
  EXPECT_FALSE(decode_png(png, file, read)) << png;
  Bytes out;
  for (std::uint32_t y = read.height; y-- > 0;) {
    const std::uint8_t* row = read.pixels.data() + y * read.stride;
    for (std::uint32_t x = 0; x < read.width; ++x, row += read.bpp) {
      out.insert(out.end(), {row[2], row[1], row[0]});
      if (read.bpp == 4) out.push_back(row[3]);
    }
  }
  return out;
}

// A base only the disk holds, beside the archive: under its .png name first, then its .bmp
// name. extract composes as the BMP run does over the same base; test finds the same base.
TEST_F(PngOutput, BasesOnDiskAreFoundAsPngThenAsBmp) {
  std::filesystem::create_directory(dir_.file("bmp"));
  write_bmp_file(dir_.file("bmp/alone+bg.bmp"), base_);
  ASSERT_EQ(crxtools({"extract", "-C", "bmp", "in/alone.crm"}).exit_status, 0);
  const Bytes composed = bmp_pixels(dir_.file("bmp/alone+bg2.bmp")).pixels;
  const Picture other = test::sample_artwork(21, 11, 4, 99);
  const struct {
    const char* label;
    bool png;
    const Picture* bmp;  // none: no .bmp base
  } cases[] = {{"png", true, nullptr}, {"bmp", false, &base_}, {"both", true, &other}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string at = std::string("case_") + c.label;
    std::filesystem::create_directory(dir_.file(at));
    std::filesystem::copy_file(dir_.file("in/alone.crm"), dir_.file(at + "/alone.crm"));
    if (c.png) write_png_file(dir_.file(at + "/alone+bg.png"), base_);
    if (c.bmp != nullptr) write_bmp_file(dir_.file(at + "/alone+bg.bmp"), *c.bmp);
    const ToolRun tested = crxtools({"test", "--format", "png", at + "/alone.crm"});
    EXPECT_EQ(tested.exit_status, 0) << tested.err;
    const ToolRun listed = crxtools({"list", "--format", "png", at + "/alone.crm"});
    EXPECT_NE(listed.out.find("bg2 -> " + at + "/alone+bg2.png over " + at + "/alone+bg." +
                              (c.png ? "png" : "bmp")),
              std::string::npos)
        << listed.out;
    const ToolRun extracted = crxtools({"extract", "--format", "png", at + "/alone.crm"});
    ASSERT_EQ(extracted.exit_status, 0) << extracted.err;
    EXPECT_EQ(hex_of(png_pixels(dir_.file(at + "/alone+bg2.png"))), hex_of(composed));
  }
}

// A PNG file at the .png name that cannot be used: said, naming both pictures and what is
// wrong, and the difference written without it (exit status 1), as a BMP base of another
// size is; a .bmp beside it is not looked at. No base at all: the .png name is missing.
TEST_F(PngOutput, BasesThatCannotBeUsedAreSaidSo) {
  Bytes interlaced;
  {
    const Picture base = base_;
    write_png_file(dir_.file("good.png"), base);
    interlaced = read_bytes(dir_.file("good.png"));
    interlaced[28] = 1;  // IHDR's interlace method; its CRC follows the 13 header bytes
    const auto crc = static_cast<std::uint32_t>(crc32(0, interlaced.data() + 12, 17));
    for (int i = 0; i < 4; ++i) interlaced[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  }
  write_png_file(dir_.file("narrow.png"), test::sample_artwork(20, 11, 4, 14));
  const struct {
    const char* label;
    Bytes png;  // empty: no .png base
    int exit_status;
    std::string message;  // "$" stands for the case's directory
  } cases[] = {
      {"not a PNG", Bytes{'B', 'M', 1, 2, 3}, 1,
       "$/alone+bg2: base picture $/alone+bg.png cannot be used (not a PNG file), written without "
       "it"},
      {"interlaced", interlaced, 1,
       "$/alone+bg2: base picture $/alone+bg.png cannot be used (interlaced; only pictures without "
       "interlacing are read), written without it"},
      {"other size", read_bytes(dir_.file("narrow.png")), 1,
       "$/alone+bg2: base picture $/alone+bg.png does not match (20x11, 32-bit; the difference is "
       "21x11, "
       "32-bit), written without it"},
      {"missing", Bytes{}, 2,
       "$/alone+bg2.png: not written: its base $/alone+bg.png could not be opened (No such file or "
       "directory)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string at = std::string("bad_") + std::to_string(&c - cases);
    std::filesystem::create_directory(dir_.file(at));
    std::filesystem::copy_file(dir_.file("in/alone.crm"), dir_.file(at + "/alone.crm"));
    if (!c.png.empty()) write_bytes(dir_.file(at + "/alone+bg.png"), c.png);
    write_bmp_file(dir_.file(at + "/alone+bg.bmp"), base_);  // never used: the .png comes first
    if (c.png.empty()) std::filesystem::remove(dir_.file(at + "/alone+bg.bmp"));
    std::string message = c.message;
    for (std::size_t dollar; (dollar = message.find('$')) != std::string::npos;)
      message.replace(dollar, 1, at);
    for (const char* subcommand : {"test", "extract"}) {
      const ToolRun run = crxtools({subcommand, "--format", "png", at + "/alone.crm"});
      EXPECT_EQ(run.exit_status, c.exit_status) << subcommand;
      EXPECT_NE(run.err.find(message), std::string::npos) << subcommand << ": " << run.err;
    }
    EXPECT_EQ(std::filesystem::exists(dir_.file(at + "/alone+bg2.png")), c.exit_status == 1);
  }
}

// Under --format png a raw entry "bg.png" and the picture "bg" write one path: handled as a
// raw "bg.bmp" and the picture "bg" are under --format bmp.
TEST_F(PngOutput, ARawEntryNamedAsAPictureCollidesAsUnderBmp) {
  const Bytes picture = test::encode_crxg(test::sample_artwork(5, 4, 3, 3));
  for (const char* format : {"bmp", "png"}) {
    SCOPED_TRACE(format);
    const std::string at = std::string("clash_") + format;
    std::filesystem::create_directory(dir_.file(at));
    const std::string raw_name = std::string("bg.") + format;
    write_bytes(dir_.file(at + "/x.crm"),
                test::build_crxb(
                    std::vector<test::CrxbItem>{{"bg", picture}, {raw_name, Bytes{'r', 'a', 'w'}}})
                    .bytes);
    const ToolRun run = crxtools({"extract", "--format", format, at + "/x.crm"});
    EXPECT_EQ(run.exit_status, 1) << run.err;
    EXPECT_EQ(run.err, at + "/x+" + raw_name + ": written again; the earlier output is replaced\n");
    EXPECT_EQ(read_bytes(dir_.file(at + "/x+" + raw_name)), (Bytes{'r', 'a', 'w'}));
  }
}

// Under -k a picture whose path an earlier output of the run took is written at its turn,
// not by its worker: the file is kept whole for then, the encoder's blocks long used again.
TEST_F(PngOutput, APictureWrittenAtItsTurnIsTheWholeFile) {
  const Picture picture = test::sample_artwork(700, 400, 4, 5);  // several strips
  const Picture other = test::sample_artwork(300, 200, 3, 6);
  write_bytes(dir_.file("turn.crm"),
              test::build_crxb(std::vector<test::CrxbItem>{{"bg.png", Bytes{'r', 'a', 'w'}},
                                                           {"bg", test::encode_crxg(picture)},
                                                           {"next", test::encode_crxg(other)}})
                  .bytes);
  const ToolRun run = crxtools({"extract", "-k", "--format", "png", "turn.crm"});
  EXPECT_EQ(run.exit_status, 1) << run.err;
  EXPECT_EQ(run.err, "turn+bg.png: written again; the earlier output is replaced\n");
  write_bmp_file(dir_.file("bg.bmp"), picture);
  EXPECT_EQ(hex_of(png_pixels(dir_.file("turn+bg.png"))),
            hex_of(bmp_pixels(dir_.file("bg.bmp")).pixels));
}

}  // namespace
}  // namespace crx
