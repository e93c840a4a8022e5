// Whole runs whose file and entry names hold control bytes: every message of the four tools,
// on standard error and standard output, shows them as \x and two hex digits, other bytes
// as they are, and the files are still made under the names' exact bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/crx_encoder.h"
#include "testing/crxb_builder.h"
#include "testing/pck_builder.h"
#include "testing/sample_pictures.h"
#include "testing/temp_dir.h"
#include "tests/helpers/case_name.h"
#include "tests/helpers/run_tool.h"

namespace crx {
namespace {

using test::build_crxb;
using test::build_crxb_raw;
using test::build_crxg;
using test::build_pck;
using test::bytes_of;
using test::CrxbItem;
using test::CrxbRecord;
using test::DeltaFields;
using test::encode_crxg;
using test::make_crxd;
using test::PckItem;
using test::read_bytes;
using test::run_tool;
using test::sample_artwork;
using test::TempDir;
using test::ToolRun;
using test::write_bytes;

using Bytes = std::vector<std::uint8_t>;

// ESC (with the colour sequence it would start), BEL, newline, tab, DEL and the C1 CSI in
// UTF-8 (c2 9b, which some terminals take for ESC [), then a backslash, a two-byte UTF-8
// letter and a character in Shift-JIS, which are shown as they are.
const std::string kWild = std::string("n\x1b[31m") + '\a' + '\n' + '\t' + '\x7f' + "\xc2\x9b" +
                          '\\' + "\xc3\xa9" + "\x94\x77";
// Written out by hand and not computed from kWild, so the tests do not lean on an escaping routine
// of their own. An escaped byte takes four characters (newline becomes \x0a), and c2 9b becomes
// two escapes, one per byte. The plain backslash is not doubled. A change to kWild has to be
// repeated here and in in_table of crxtools_cases.
const std::string kShown =
    std::string("n\\x1b[31m\\x07\\x0a\\x09\\x7f\\xc2\\x9b") + '\\' + "\xc3\xa9" + "\x94\x77";

// A call here and a call of shown() with the same arguments give a matched pair: the name's real
// bytes and the text expected in a message. For example wild("w", ".crx") names the file and
// shown("w", ".crx") is how it is reported.
std::string wild(const std::string& before, const std::string& after = "") {
  return before + kWild + after;
}
// The text around kShown goes in as it is, so the arguments may also carry the rest of the
// message, as in shown("Could not open m", ".crx (No such file or directory)"). They must hold no
// control bytes themselves.
std::string shown(const std::string& before, const std::string& after = "") {
  return before + kShown + after;
}

// The last line gets its newline too. A newline inside a name is expected as \x0a, so one message
// stays one line here.
std::string lines(std::initializer_list<std::string> each) {
  std::string text;
  for (const std::string& line : each) text += line + "\n";
  return text;
}

// A picture that makes the decoder speak: an unusual colour type (standard output), a
// delta count of 2, and one row of type 7 (four pixels).
Bytes talkative_image() {
  // The three row types stand for the three rows, and the delta fields repeat the picture's 4x3
  // size. talkative_err and talkative_out are fixed to this picture: a wider one, or another row
  // of type 7, would change the number of warnings they must expect.
  return encode_crxg(sample_artwork(4, 3, 4, 1), {.row_types = {0, 7, 0},
                                                  .payload_mode = 3,
                                                  .color_type = 1,
                                                  .delta = DeltaFields{.delta_count = 2,
                                                                       .base_width = 4,
                                                                       .base_height = 3,
                                                                       .image_width = 4,
                                                                       .image_height = 3}});
}

// Takes the name as already shown, with whatever prefix the tool puts before it. The delta message
// comes first because it is expected ahead of the row warnings, of which there is one for each of
// the four pixels in the type 7 row.
std::string talkative_err(const std::string& name) {
  std::string err = name + ": file might have multiple deltas (tell dravock)\n";
  for (int i = 0; i < 4; ++i) err += name + ": WARNING: ignoring unexpected line type (7)\n";
  return err;
}

// Kept apart from talkative_err because this warning is expected on standard output, which the
// test compares separately.
std::string talkative_out(const std::string& name) {
  return name + ": warning, unusual color type 1 not well supported\n";
}

// The size reported for test::huge_canvas_crxg(), so the two must change together. It is far above
// 4294967295, the largest 32-bit value, so the cases that use it also notice a size that wrapped
// round.
const std::string kHugeBytes = "68717379600";

// Three channels give a 24-bit picture, which the "base of another size" case relies on in its
// expected text. Different seeds are for pictures that should differ at the same size.
Bytes crx_of(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  return encode_crxg(sample_artwork(width, height, 3, seed), {.row_types = {1}});
}

// One run of one tool: setup prepares the scratch directory, then the exit status and both output
// streams are compared with the values held here.
struct EscapeCase {
  const char* label;
  const char* tool;
  // Makes the files the run needs in the directory and returns the arguments.
  std::function<std::vector<std::string>(const TempDir&)> setup;
  // For pictorn, vessilk and hoardrift, 255 goes with a run that stops (usage, or a file that
  // cannot be opened, read, written or replaced), and 0 with a problem that is reported without
  // failing, even an input of unknown format. crxtools uses 2 for an unknown subcommand and 1 when
  // an input was not recognised.
  int exit_status;
  // Whole streams, compared exactly: one extra or missing line fails the case. Mind the order in
  // the tables, standard error before standard output.
  std::string err, out;
  // The usage text repeats the name the program was started by, so the usage cases need a program
  // whose own name holds the control bytes. Null runs the tool by its path.
  const char* through_link = nullptr;  // run the tool through a link of this name + kWild
};

// Test logs show the case's name, not its bytes.
void PrintTo(const EscapeCase& c, std::ostream* os) {
  *os << c.label;
}

// Returns the bare name and not the path in the scratch directory. The tool runs inside that
// directory, so its messages hold just this name and the expected text need not know the temporary
// path.
std::vector<std::string> write_and_name(const TempDir& dir, const std::string& name,
                                        const Bytes& bytes) {
  write_bytes(dir.file(name), bytes);
  return {name};
}

// The target is stored as given and need not exist; a relative one is resolved from the directory
// that holds the link.
void plant_link(const TempDir& dir, const std::string& at, const char* to) {
  // A throw leaves setup at once and fails the test. An ASSERT here would return from this
  // function alone, and the case would run on without its link.
  if (::symlink(to, dir.file(at).c_str()) != 0) throw std::runtime_error("symlink " + at);
}

std::vector<EscapeCase> pictorn_cases() {
  const std::string input = wild("w", ".crx");
  return {
      {"usage", PICTORN_PATH, [](const TempDir&) { return std::vector<std::string>{}; }, 255,
       lines({"pictorn 1.05", "", shown("usage: ./pic", " <input.crx> [output.bmp]")}), "", "pic"},
      {"missing input", PICTORN_PATH,
       [](const TempDir&) { return std::vector<std::string>{wild("m", ".crx")}; }, 255,
       lines({shown("Could not open m", ".crx (No such file or directory)")}), ""},
      {"directory input", PICTORN_PATH,
       [](const TempDir& dir) {
         // A directory can be opened for reading on Linux, and the failure comes with the first
         // read. That is why the expected message says "read" and not "open".
         std::filesystem::create_directory(dir.file(wild("d", ".crx")));
         return std::vector<std::string>{wild("d", ".crx")};
       },
       255, lines({shown("Could not read d", ".crx (Is a directory)")}), ""},
      {"not a CRX image", PICTORN_PATH,
       [](const TempDir& dir) { return write_and_name(dir, wild("u", ".crx"), bytes_of("nope")); },
       0, lines({shown("u", ".crx: unsupported format?")}), ""},
      {"decoder warnings", PICTORN_PATH,
       [input](const TempDir& dir) { return write_and_name(dir, input, talkative_image()); }, 0,
       talkative_err(shown("w", ".crx")), talkative_out(shown("w", ".crx"))},
      {"picture too large", PICTORN_PATH,
       [](const TempDir& dir) {
         return write_and_name(dir, wild("h", ".crx"), test::huge_canvas_crxg());
       },
       0,
       lines({shown(
           "h", ".crx: picture too large for a BMP file (" + kHugeBytes + " bytes), not written")}),
       ""},
      {"CRX file not replaced", PICTORN_PATH,
       [](const TempDir& dir) {
         // The input has a plain name and the wild one is on the output, which already holds a CRX
         // image. The name in the refusal can therefore come from the output alone.
         write_bytes(dir.file("a.crx"), crx_of(4, 4, 1));
         write_bytes(dir.file(wild("o", ".crx")), crx_of(4, 4, 2));
         return std::vector<std::string>{"a.crx", wild("o", ".crx")};
       },
       255, lines({shown("o", ".crx: is a CRX file; not replaced by the picture")}), ""},
      {"output link not followed", PICTORN_PATH,
       [](const TempDir& dir) {
         // The link sits at the default output, the input's name with .bmp in place of .crx. "Too
         // many levels of symbolic links" is the text of ELOOP, which open gives for a link it was
         // told not to follow. The target is not made, so a link that was followed would not give
         // this error.
         plant_link(dir, wild("l", ".bmp"), "target");
         return write_and_name(dir, wild("l", ".crx"), crx_of(4, 4, 1));
       },
       255, lines({shown("Could not open l", ".bmp (Too many levels of symbolic links)")}), ""},
      {"output cannot be written", PICTORN_PATH,
       [](const TempDir& dir) {
         write_bytes(dir.file("a.crx"), crx_of(4, 4, 1));
         // /dev/full opens normally and fails writes with "No space left on device", which reaches
         // the write message without filling a disk. The output is typed as an argument here
         // because such a link is followed, unlike the one at a default output.
         plant_link(dir, wild("f", ".bmp"), "/dev/full");
         return std::vector<std::string>{"a.crx", wild("f", ".bmp")};
       },
       255, lines({shown("Could not write f", ".bmp (No space left on device)")}), ""},
  };
}

// Offsets of data right after a CRXB directory of `records` records.
std::uint32_t data_at(std::size_t records) {
  // The directory is a 16-byte header and 32 bytes per record, so data starts at 48 after one
  // record and at 80 after two.
  return static_cast<std::uint32_t>(16 + 32 * records);
}

std::vector<EscapeCase> vessilk_cases() {
  const std::string archive = wild("p", ".crm");
  const std::string p = shown("p", "+");  // the prefix as shown
  // The archive name and the maker are captured by value, as the cases outlive this function. The
  // archive is built when setup runs, not when the table is made.
  auto with_archive = [archive](std::function<Bytes()> make) {
    return [archive, make](const TempDir& dir) { return write_and_name(dir, archive, make()); };
  };
  return {
      {"usage", VESSILK_PATH, [](const TempDir&) { return std::vector<std::string>{}; }, 255,
       lines({"vessilk 1.02", "", shown("usage: ./ves", " <input.crm>")}), "", "ves"},
      {"missing archive", VESSILK_PATH,
       [archive](const TempDir&) { return std::vector<std::string>{archive}; }, 255,
       lines({shown("Could not open p", ".crm (No such file or directory)")}), ""},
      {"directory", VESSILK_PATH,
       [archive](const TempDir& dir) {
         std::filesystem::create_directory(dir.file(archive));
         return std::vector<std::string>{archive};
       },
       255, lines({shown("Could not read p", ".crm (Is a directory)")}), ""},
      {"not a CRXB archive", VESSILK_PATH, with_archive([] { return bytes_of("PCK?"); }), 0,
       lines({shown("p", ".crm: not a CRXB archive (try hoardrift)")}), ""},
      {"directory cut short", VESSILK_PATH, with_archive([] {
         // The directory claims 3 records, which need 16 + 3 * 32 = 112 bytes, but the file ends
         // at 48 + 3 = 51. One whole record fits, hence "1 of 3".
         return build_crxb_raw(std::vector<CrxbRecord>{{data_at(1), "a"}}, bytes_of("abc"), 3);
       }),
       0, lines({shown("p", ".crm: directory cut short (1 of 3 records are in the file)")}), ""},
      {"unsafe entry name", VESSILK_PATH, with_archive([] {
         // The leading ../ is what makes the name unsafe; the wild part is there to be escaped.
         // The message holds two names, the archive's and the entry's, so kShown is added a second
         // time in the expected text.
         return build_crxb(std::vector<CrxbItem>{{wild("../"), bytes_of("x")}}).bytes;
       }),
       0,
       lines({shown("p", ".crm: entry \"../") + kShown +
              "\" skipped as unsafe (its name leads out of the archive's directory)"}),
       ""},
      {"unsafe base name", VESSILK_PATH, with_archive([] {
         // The entry's own name is harmless and the base name inside the difference is not, so the
         // entry is still written, but raw, and the run ends with 0.
         return build_crxb(
                    std::vector<CrxbItem>{{wild("d"), make_crxd(wild("../"), crx_of(4, 4, 1))}})
             .bytes;
       }),
       0,
       lines({p + shown("d", ": unsafe base name \"../") + kShown + "\", difference written raw"}),
       ""},
      {"entries cut short and past the end", VESSILK_PATH, with_archive([] {
         // Data starts at 80 and "abc" ends the archive at 83. The first entry reaches to the next
         // one's offset, 180, so 3 of its 100 bytes are there. The second starts at 180, past the
         // end, and is written empty.
         return build_crxb_raw(
             std::vector<CrxbRecord>{{data_at(2), wild("c")}, {data_at(2) + 100, wild("f")}},
             bytes_of("abc"));
       }),
       0,
       lines({p + shown("c", ": entry data cut short (3 of 100 bytes are in the archive)"),
              p + shown("f",
                        ": entry at offset 180 lies past the end of the archive (83 "
                        "bytes); written empty")}),
       ""},
      {"decoder warnings", VESSILK_PATH, with_archive([] {
         return build_crxb(std::vector<CrxbItem>{{wild("w"), talkative_image()}}).bytes;
       }),
       0, talkative_err(p + shown("w")), talkative_out(p + shown("w"))},
      {"picture too large", VESSILK_PATH, with_archive([] {
         return build_crxb(std::vector<CrxbItem>{{wild("h"), test::huge_canvas_crxg()}}).bytes;
       }),
       0,
       lines({p + shown("h", ": picture too large for a BMP file (" + kHugeBytes +
                                 " bytes), not written")}),
       ""},
      {"base of another size", VESSILK_PATH, with_archive([] {
         // Both pictures are 24-bit and 10 high, so the width alone, 10 against 12, makes the base
         // unfit. The message names two paths, and the escaping is checked in both.
         return build_crxb(
                    std::vector<CrxbItem>{{wild("b"), crx_of(10, 10, 1)},
                                          {wild("d"), make_crxd(wild("b"), crx_of(12, 10, 2))}})
             .bytes;
       }),
       0,
       lines({p + shown("d", ": base picture ") + p +
              shown("b",
                    ".bmp does not match (10x10, 24-bit; the difference is 12x10, "
                    "24-bit), written without it")}),
       ""},
      {"missing base", VESSILK_PATH, with_archive([] {
         // The order matters: the base is stored after the difference, so its BMP does not exist
         // yet when the difference asks for it. With the two swapped there would be no error.
         return build_crxb(
                    std::vector<CrxbItem>{{wild("d"), make_crxd(wild("lat"), crx_of(4, 4, 1))},
                                          {wild("lat"), crx_of(4, 4, 2)}})
             .bytes;
       }),
       255, lines({"Could not open " + p + shown("lat", ".bmp (No such file or directory)")}), ""},
      {"written again", VESSILK_PATH, with_archive([] {
         return build_crxb(
                    std::vector<CrxbItem>{{wild("a"), bytes_of("1")}, {wild("a"), bytes_of("2")}})
             .bytes;
       }),
       0, lines({p + shown("a", ": written again; the earlier output is replaced")}), ""},
      {"output link not followed", VESSILK_PATH,
       [archive](const TempDir& dir) {
         // The full output path is the archive's stem, a plus sign and the entry's name, so the
         // wild bytes occur in it twice. The link must have exactly this name to be in the way.
         plant_link(dir, wild("p", "+") + wild("a"), "target");
         return write_and_name(dir, archive,
                               build_crxb(std::vector<CrxbItem>{{wild("a"), bytes_of("1")}}).bytes);
       },
       255, lines({"Could not open " + p + shown("a", " (Too many levels of symbolic links)")}),
       ""},
  };
}

std::vector<EscapeCase> hoardrift_cases() {
  const std::string archive = wild("p", ".pck");
  const std::string p = shown("p", "+");
  const std::string a = shown("p", ".pck");  // the archive as shown
  auto with_archive = [archive](std::function<Bytes()> make) {
    return [archive, make](const TempDir& dir) { return write_and_name(dir, archive, make()); };
  };
  // Wraps the items in a maker of the kind with_archive takes. Spelling out the parameter type
  // lets the cases pass plain braced lists.
  auto pck = [](std::vector<PckItem> items) { return [items] { return build_pck(items); }; };
  return {
      {"usage", HOARDRIFT_PATH, [](const TempDir&) { return std::vector<std::string>{}; }, 255,
       lines({"hoardrift 1.0", "", shown("usage: ./hoa", " <input.pck>")}), "", "hoa"},
      {"missing archive", HOARDRIFT_PATH,
       [archive](const TempDir&) { return std::vector<std::string>{archive}; }, 255,
       lines({"Could not open " + a + " (No such file or directory)"}), ""},
      {"directory", HOARDRIFT_PATH,
       [archive](const TempDir& dir) {
         std::filesystem::create_directory(dir.file(archive));
         return std::vector<std::string>{archive};
       },
       255, lines({"Could not read " + a + " (Is a directory)"}), ""},
      {"too short", HOARDRIFT_PATH, with_archive([] {
         // One byte less than the 4-byte entry count.
         return Bytes{1, 0, 0};
       }),
       0, lines({a + ": not a PCK archive (shorter than its 4-byte entry count)"}), ""},
      {"a CRXB archive", HOARDRIFT_PATH, with_archive([] { return bytes_of("CRXB...."); }), 0,
       lines({a + ": this is a CRXB archive (use vessilk)"}), ""},
      {"count too large", HOARDRIFT_PATH, with_archive([] {
         // The count is little-endian: 4 in the highest byte is 4 * 16777216 = 67108864.
         return Bytes{0, 0, 0, 4};
       }),
       0, lines({a + ": not a PCK archive (entry count 67108864 is too large)"}), ""},
      {"directory cut short", HOARDRIFT_PATH, with_archive([] {
         // An entry takes 72 bytes in the directory, so 1000 of them need 4 + 1000 * 72 = 72004.
         // The file holds one entry and one byte of data: 4 + 72 + 1 = 77.
         return build_pck(std::vector<PckItem>{{.name = "a", .bytes = bytes_of("a")}},
                          {.entry_count = 1000});
       }),
       0, lines({a + ": directory cut short (1000 entries need 72004 bytes, the file has 77)"}),
       ""},
      {"unsafe entry name", HOARDRIFT_PATH,
       with_archive(pck({{.name = wild("../"), .bytes = bytes_of("x")}})), 0,
       lines({a + ": entry \"../" + kShown +
              "\" skipped as unsafe (its name leads out of the archive's directory)"}),
       ""},
      {"entry past the end", HOARDRIFT_PATH,
       with_archive(pck({{.name = wild("t"), .offset = 0xFFFFFF00u, .size = 3}})), 0,
       lines({p + shown("t",
                        ": entry runs past the end of the archive (0 of 3 bytes there, "
                        "only those written)")}),
       ""},
      {"written again", HOARDRIFT_PATH,
       with_archive(pck({{.name = wild("a"), .bytes = bytes_of("1")},
                         {.name = wild("a"), .bytes = bytes_of("2")}})),
       0, lines({p + shown("a", ": written again; the earlier output is replaced")}), ""},
      {"output link not followed", HOARDRIFT_PATH,
       [archive](const TempDir& dir) {
         plant_link(dir, wild("p", "+") + wild("a"), "target");
         return write_and_name(dir, archive,
                               build_pck(std::vector<PckItem>{{.name = wild("a"), .bytes = {1}}}));
       },
       255, lines({"Could not open " + p + shown("a", " (Too many levels of symbolic links)")}),
       ""},
      {"output in a missing directory", HOARDRIFT_PATH,
       with_archive(pck({{.name = wild("s", "/x"), .bytes = bytes_of("1")}})), 255,
       lines({"Could not open " + p + shown("s", "/x (No such file or directory)")}), ""},
  };
}

// crxtools follows the same rule in every message of every subcommand; only the table of
// list escapes the bytes of no UTF-8 character as well (here the Shift-JIS one).
std::vector<EscapeCase> crxtools_cases() {
  const std::string archive = wild("p", ".crm");
  const std::string p = shown("p", "+");
  // Differs from kShown at the end only. 94 belongs to no UTF-8 character and is escaped, while
  // the 77 after it is the ASCII letter w and stays; c3 a9 is a whole UTF-8 letter and stays too.
  const std::string in_table =
      std::string("n\\x1b[31m\\x07\\x0a\\x09\\x7f\\xc2\\x9b") + '\\' + "\xc3\xa9" + "\\x94w";
  // Appends the same two inputs to the arguments given, so extract and list are tried on the same
  // files.
  const auto with_archive = [archive](std::vector<std::string> args) {
    return [archive, args](const TempDir& dir) {
      // Two entries of one name bring out the "written again" notice in both subcommands. Each is
      // one byte long, which gives the offsets 80 and 81 and the lengths of 1 in the expected
      // table.
      write_bytes(dir.file(archive), build_crxb(std::vector<CrxbItem>{{wild("a"), bytes_of("1")},
                                                                      {wild("a"), bytes_of("2")}})
                                         .bytes);
      // An input of no known format, which accounts for the exit status of 1. It comes after the
      // archive on the command line, so its message is the last one expected.
      write_bytes(dir.file(wild("u", ".crm")), bytes_of("PCK?"));
      // The captured list is const inside the lambda, so the inputs are added to a copy.
      std::vector<std::string> all = args;
      all.push_back(archive);
      all.push_back(wild("u", ".crm"));
      return all;
    };
  };
  // With -v, extract prints the path of an output as it writes it, so the doubled name appears
  // twice on standard output while the notice goes to standard error.
  return {
      {"unknown subcommand", CRXTOOLS_PATH,
       [](const TempDir&) { return std::vector<std::string>{wild("x")}; }, 2,
       lines({shown("crxtools: unknown subcommand 'x", "' (extract, list or test)"),
              "Try 'crxtools --help' for more information."}),
       ""},
      {"extract", CRXTOOLS_PATH, with_archive({"extract", "-v"}), 1,
       lines({p + shown("a", ": written again; the earlier output is replaced"),
              shown("u", ".crm: not a CRX image, CRXB archive or PCK archive")}),
       lines({p + shown("a"), p + shown("a")})},
      {"list", CRXTOOLS_PATH, with_archive({"list"}), 1,
       lines({shown("u", ".crm: not a CRX image, CRXB archive or PCK archive")}),
       lines(
           {"p" + in_table + ".crm:", "  offset  length  kind  picture  name -> output",
            "      80       1  raw   -        a" + in_table + " -> p" + in_table + "+a" + in_table,
            "      81       1  raw   -        a" + in_table + " -> p" + in_table + "+a" + in_table +
                "  [written again; the earlier output is replaced]"})},
  };
}

class MessageEscaping : public testing::TestWithParam<EscapeCase> {};

TEST_P(MessageEscaping, ControlBytesOfNamesAreShownAsHex) {
  const EscapeCase& c = GetParam();
  TempDir dir;
  // Has to come before the run, since it makes the files that the arguments name.
  const std::vector<std::string> args = c.setup(dir);
  std::string program = c.tool;
  if (c.through_link != nullptr) {
    // The link holds c.tool as it stands, so that path must be absolute or it would be looked up
    // from the scratch directory. The program is then started as ./ and the link's name, which is
    // the form the usage text must show.
    plant_link(dir, wild(c.through_link), c.tool);
    program = "./" + wild(c.through_link);
  }
  // The scratch directory is the working directory: relative arguments, the link and the default
  // outputs are all found there.
  const ToolRun run = run_tool(program, args, dir.path.string());
  EXPECT_EQ(run.exit_status, c.exit_status);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(run.out, c.out);
}

// A case's place here becomes part of its test name: pictorn has nine cases, 0 to 8, so vessilk's
// usage case is number 9. A case added in the middle renumbers the later ones, so add at the end
// to keep names steady.
std::vector<EscapeCase> all_cases() {
  std::vector<EscapeCase> cases;
  // The four functions share one signature, so the list deduces to plain function pointers. The
  // vector from part() lives until the inner loop ends, so its cases can be moved out.
  for (auto part : {pictorn_cases, vessilk_cases, hoardrift_cases, crxtools_cases})
    for (EscapeCase& c : part()) cases.push_back(std::move(c));
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, MessageEscaping, testing::ValuesIn(all_cases()),
                         [](const testing::TestParamInfo<EscapeCase>& param_info) {
                           // Labels repeat from tool to tool: the place in the table keeps
                           // names unique.
                           return std::to_string(param_info.index) + "_" +
                                  test::gtest_name(param_info.param.label);
                         });

// The names are only escaped in messages: the files carry their exact bytes.
TEST(MessageEscapingFiles, OutputsKeepTheNamesExactBytes) {
  TempDir dir;
  // One entry is copied as it is and one is decoded, which covers both ways vessilk names an
  // output: the bare entry name, and the name with .bmp added.
  const std::vector<CrxbItem> items = {{wild("raw"), bytes_of("raw")},
                                       {wild("pic"), crx_of(4, 4, 1)}};
  // The two archives have the same stem, so both tools write under one prefix. Their entry names
  // differ, so neither replaces the other's output.
  write_bytes(dir.file(wild("p", ".crm")), build_crxb(items).bytes);
  write_bytes(dir.file(wild("p", ".pck")),
              build_pck(std::vector<PckItem>{{.name = wild("e"), .bytes = bytes_of("e")}}));
  write_bytes(dir.file(wild("q", ".crx")), crx_of(4, 4, 2));
  for (const auto& [tool, input] :
       {std::pair{VESSILK_PATH, wild("p", ".crm")}, std::pair{HOARDRIFT_PATH, wild("p", ".pck")},
        std::pair{PICTORN_PATH, wild("q", ".crx")}}) {
    const ToolRun run = run_tool(tool, {input}, dir.path.string());
    EXPECT_EQ(run.exit_status, 0) << run.err;
    // With nothing to report, standard error must be empty; a wild name by itself is no cause for
    // a message.
    EXPECT_EQ(run.err, "");
  }
  // Looked up by the raw bytes, so a file made under the escaped name would not be found.
  EXPECT_EQ(read_bytes(dir.file(wild("p", "+") + wild("raw"))), bytes_of("raw"));
  // The pixels are not compared here, as the point is the name.
  EXPECT_TRUE(std::filesystem::exists(dir.file(wild("p", "+") + wild("pic", ".bmp"))));
  EXPECT_EQ(read_bytes(dir.file(wild("p", "+") + wild("e"))), bytes_of("e"));
  EXPECT_TRUE(std::filesystem::exists(dir.file(wild("q", ".bmp"))));
}

}  // namespace
}  // namespace crx
