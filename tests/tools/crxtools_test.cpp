// Whole runs of crxtools: list against what the tools write, its JSON and its table.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/crx_encoder.h"
#include "testing/crxb_builder.h"
#include "testing/pck_builder.h"
#include "testing/sample_pictures.h"
#include "testing/temp_dir.h"
#include "tests/helpers/run_tool.h"

namespace crx {
namespace {

using test::build_crxb;
using test::build_crxb_raw;
using test::bytes_of;
using test::CrxbItem;
using test::CrxbRecord;
using test::encode_crxg;
using test::list_files;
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
using Json = nlohmann::json;

// Runs with dir as the working directory, so relative arguments work and messages show the same
// relative names. A test that could hang passes a shorter limit of its own.
ToolRun crxtools(const TempDir& dir, const std::vector<std::string>& args,
                 int timeout_seconds = 60) {
  return run_tool(CRXTOOLS_PATH, args, dir.path.string(), timeout_seconds);
}

// A folder as a game leaves it: a CRXB archive with pictures, differences over a base
// (inline and through a reference), raw entries, a record sharing an offset and an
// unsafe name; a PCK archive; a CRX image. Names carry bytes above 127 (a legacy
// Japanese encoding) and control characters.
const std::string kLegacyName = "\x94\x77\x8c\x69.crx";        // not UTF-8
// Control characters are valid UTF-8, so this name and the next need no _hex twin in the JSON, but
// the table has to escape them.
const std::string kControlName = "ctl\x1b[31m\a\tx";           // escape, bell, tab
const std::string kNewlineName = "line\nbreak\x7f";            // newline and DEL
const std::string kUtf8Name = "\xe8\x83\x8c\xe6\x99\xaf.txt";  // valid UTF-8
const std::string kPckLegacyName = "\x83\x65\x83\x4c\x83\x58\x83\x67.txt";

// Writes four inputs into dir and returns their relative names, ready to be passed as arguments.
// Tests below count rows and look up entries from this folder, so an entry added here changes what
// they expect.
std::vector<std::string> make_mixed_folder(const TempDir& dir) {
  const Picture base = sample_artwork(13, 7, 3, 1);
  const Picture changed = sample_artwork(13, 7, 3, 2);
  const Bytes delta = encode_crxg(test::difference(base, changed));
  const Bytes icon = encode_crxg(sample_artwork(5, 4, 4, 3));
  // bg, bg2 (inline difference), delta, bg3 (reference to delta), then the rest.
  const std::vector<std::size_t> sizes = {encode_crxg(base).size(), delta.size() + 32, delta.size(),
                                          32 + 12};
  // Ten records for nine items, as record_order lists item 4 twice. Stored bytes follow the
  // directory, so a wrong count would shift delta_offset.
  const std::size_t records = 10;
  // Offset of item 2, behind bg and bg2. The sizes must agree with what is stored: make_crxd adds
  // 32 bytes to its payload and a make_crxj reference takes 12. A wrong size for bg or bg2 would
  // make bg3 point away from delta.
  const std::uint32_t delta_offset = test::crxb_data_offset(records, sizes, 2);
  const std::vector<CrxbItem> items = {{"bg", encode_crxg(base)},
                                       {"bg2", make_crxd("bg", delta)},
                                       {"delta", delta},
                                       {"bg3", make_crxd("bg", make_crxj(delta_offset))},
                                       {"notes.txt", bytes_of("some notes")},
                                       {kLegacyName, icon},
                                       {kControlName, bytes_of("raw bytes")},
                                       {kNewlineName, icon},
                                       {"../up", bytes_of("outside")}};
  test::CrxbOptions options;
  options.record_order = {0, 1, 2, 3, 4, 4, 5, 6, 7, 8};  // notes.txt twice: one offset
  write_bytes(dir.file("p.crm"), build_crxb(items, options).bytes);

  // The two empty fields at the end leave offset and size to build_pck. The second readme.txt has
  // the same output name as the first, so five records make four files.
  const std::vector<PckItem> pck_items = {{"readme.txt", bytes_of("read me"), {}, {}},
                                          {kPckLegacyName, bytes_of("legacy"), {}, {}},
                                          {kUtf8Name, bytes_of("utf-8"), {}, {}},
                                          {"esc\x1b]0;title\a", bytes_of("osc"), {}, {}},
                                          {"readme.txt", bytes_of("again"), {}, {}}};
  write_bytes(dir.file("s.pck"), test::build_pck(pck_items));
  write_bytes(dir.file("t.crx"), encode_crxg(sample_artwork(9, 3, 4, 4)));
  // A dot in the archive's stem: every output stays inside its prefix (scene.v2+bg.bmp).
  const std::vector<CrxbItem> dotted = {
      {"bg", encode_crxg(base)}, {"bg2", make_crxd("bg", delta)}, {"notes", bytes_of("notes")}};
  write_bytes(dir.file("scene.v2.crm"), build_crxb(dotted).bytes);
  return {"p.crm", "s.pck", "t.crx", "scene.v2.crm"};
}

// Turns two hex digits at a time into one byte, so "702b" becomes "p+". A last unpaired digit is
// ignored, and a pair such as "zz" makes std::stoi throw.
std::string from_hex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// The exact bytes of a string field: its _hex twin when there is one.
std::string field_bytes(const Json& row, const std::string& key) {
  if (row.contains(key + "_hex")) return from_hex(row.at(key + "_hex").get<std::string>());
  return row.at(key).get<std::string>();
}

// dump checks the text and by default throws type_error on bytes that are not UTF-8, while
// building the value does not check. The exception is the answer here, not a failure.
bool valid_utf8(const std::string& text) {
  try {
    (void)Json(text).dump();
    return true;
  } catch (const Json::type_error&) {
    return false;
  }
}

// Collects names as raw bytes, to be compared with names on disk. Rows with a null output add
// nothing, and two rows with one output, such as the readme.txt records, count once.
std::set<std::string> outputs_of(const Json& rows) {
  std::set<std::string> outputs;
  for (const Json& row : rows)
    if (!row.at("output").is_null()) outputs.insert(field_bytes(row, "output"));
  return outputs;
}

std::set<std::string> files_in(const TempDir& dir) {
  const std::vector<std::string> files = list_files(dir.path);
  return {files.begin(), files.end()};
}

std::set<std::string> without(std::set<std::string> files, const std::vector<std::string>& some) {
  for (const std::string& file : some) files.erase(file);
  return files;
}

// Puts list --json before the caller's options and files. The status check is an EXPECT, so a
// wrong status is reported with the tool's messages and the output is still parsed.
Json listed_json(const TempDir& dir, std::vector<std::string> args, int expected_status = 0) {
  args.insert(args.begin(), {"list", "--json"});
  const ToolRun run = crxtools(dir, args);
  EXPECT_EQ(run.exit_status, expected_status) << run.err;
  return Json::parse(run.out);  // throws, failing the test, unless it is one JSON value
}

TEST(CrxtoolsList, OutputsAreExactlyTheFilesTheToolsWrite) {
  TempDir dir;
  const std::vector<std::string> inputs = make_mixed_folder(dir);
  const std::set<std::string> before = files_in(dir);
  // list runs while no output exists, so its answer is a prediction from the inputs. The tools
  // write afterwards, and the two sets must be equal.
  const Json rows = listed_json(dir, inputs, 1);  // the unsafe name and the repeat are problems
  EXPECT_EQ(files_in(dir), before) << "list wrote something";

  for (const auto& [tool, input] : {std::pair{VESSILK_PATH, "p.crm"},
                                    {HOARDRIFT_PATH, "s.pck"},
                                    {PICTORN_PATH, "t.crx"},
                                    {VESSILK_PATH, "scene.v2.crm"}}) {
    const ToolRun run = run_tool(tool, {input}, dir.path.string());
    // The single tools end with 0 even for p.crm and its refused name, where list ends with 1.
    EXPECT_EQ(run.exit_status, 0) << tool << ": " << run.err;
  }
  EXPECT_EQ(without(files_in(dir), inputs), outputs_of(rows));
  const std::set<std::string> listed = outputs_of(rows);
  // Equal sets could still both lack a name, so the awkward ones are looked up outright.
  // kNewlineName has 11 bytes: its first 10 and then \x7f.bmp give the whole name with .bmp added,
  // as it has no extension to replace.
  for (const std::string& name :
       {"p+" + kControlName, "p+" + kNewlineName.substr(0, 10) + "\x7f.bmp",
        std::string("p+\x94\x77\x8c\x69.bmp"), "s+" + kPckLegacyName})
    EXPECT_TRUE(listed.contains(name)) << name;
}

TEST(CrxtoolsList, OutputsAreExactlyTheFilesCrxtoolsExtractWrites) {
  for (const bool into_directory : {false, true}) {
    TempDir dir;
    std::vector<std::string> args = make_mixed_folder(dir);
    const std::vector<std::string> inputs = args;
    if (into_directory) args.insert(args.begin(), "--directory=out");
    const Json rows = listed_json(dir, args, 1);
    args.insert(args.begin(), "extract");
    const ToolRun run = crxtools(dir, args);
    // Status 1 is acceptable, since the refused name is a problem. 2 is what an unreadable file or
    // a usage error gives.
    EXPECT_NE(run.exit_status, 2) << run.err;
    EXPECT_EQ(without(files_in(dir), inputs), outputs_of(rows)) << run.err;
  }
}

TEST(CrxtoolsList, RowsFollowExtractionAndCarryTheExactBytesOfEveryName) {
  TempDir dir;
  const Json rows = listed_json(dir, make_mixed_folder(dir), 1);
  ASSERT_TRUE(rows.is_array());
  // p.crm: nine distinct offsets (notes.txt's two records are one entry); s.pck: five
  // records; t.crx: one row; scene.v2.crm: three.
  ASSERT_EQ(rows.size(), 9u + 5u + 1u + 3u);
  for (const Json& row : rows) {
    for (const std::string key : {"name", "output", "archive"}) {
      if (row.at(key).is_null()) continue;
      const std::string bytes = field_bytes(row, key);
      // The twin must be there exactly when the bytes are not valid UTF-8: the row of kLegacyName
      // has one, the row of kControlName has none.
      EXPECT_EQ(row.contains(key + "_hex"), !valid_utf8(bytes)) << row.dump();
    }
    for (const char* key : {"offset", "length", "kind", "problems"})
      EXPECT_TRUE(row.contains(key)) << row.dump();
  }

  // Returns a copy of the first matching row. On a miss it records a failure and returns a null
  // value, on which the caller's next at() throws and ends the test.
  const auto row_named = [&rows](const std::string& archive, const std::string& name) {
    for (const Json& row : rows)
      if (row.at("archive") == archive && field_bytes(row, "name") == name) return row;
    ADD_FAILURE() << "no row " << name;
    return Json();
  };
  const Json bg = row_named("p.crm", "bg");
  EXPECT_EQ(bg.at("kind"), "image");
  EXPECT_EQ(bg.at("output"), "p+bg.bmp");
  EXPECT_EQ(bg.at("width"), 13);
  EXPECT_EQ(bg.at("height"), 7);
  EXPECT_EQ(bg.at("bpp"), 3);
  EXPECT_FALSE(bg.contains("base"));
  // bg2 holds its delta and bg3 refers to it; the fields checked here must come out the same way
  // for both.
  for (const char* difference : {"bg2", "bg3"}) {
    const Json row = row_named("p.crm", difference);
    EXPECT_EQ(row.at("kind"), "difference");
    EXPECT_EQ(row.at("base"), "p+bg.bmp");
    EXPECT_EQ(row.at("output"), std::string("p+") + difference + ".bmp");
    EXPECT_EQ(row.at("width"), 13);  // the referenced picture's geometry, for bg3
    EXPECT_EQ(row.at("canvas_height"), 7);
    EXPECT_EQ(row.at("problems"), Json::array());
  }
  const Json legacy = row_named("p.crm", kLegacyName);
  // 94 77 8c 69 are the legacy bytes and 2e 63 72 78 is .crx. In the output, 70 2b is p+ and the
  // extension has become 2e 62 6d 70, .bmp.
  EXPECT_EQ(legacy.at("name_hex"), "94778c692e637278");
  EXPECT_EQ(legacy.at("output_hex"), "702b94778c692e626d70");
  EXPECT_EQ(legacy.at("bpp"), 4);
  const Json notes = row_named("p.crm", "notes.txt");
  EXPECT_EQ(notes.at("kind"), "raw");
  EXPECT_EQ(notes.at("length"), 10);
  EXPECT_FALSE(notes.contains("width"));
  const Json up = row_named("p.crm", "../up");
  EXPECT_TRUE(up.at("output").is_null());
  ASSERT_EQ(up.at("problems").size(), 1u);
  EXPECT_NE(up.at("problems")[0].get<std::string>().find("unsafe"), std::string::npos);
  const Json utf8 = row_named("s.pck", kUtf8Name);
  EXPECT_EQ(utf8.at("name"), kUtf8Name);
  EXPECT_FALSE(utf8.contains("name_hex"));
  const Json dotted = row_named("scene.v2.crm", "bg2");
  // Just the last extension is dropped from scene.v2.crm; cutting at the first dot would give
  // scene+bg2.bmp.
  EXPECT_EQ(dotted.at("output"), "scene.v2+bg2.bmp");
  EXPECT_EQ(dotted.at("base"), "scene.v2+bg.bmp");
  const Json image = row_named("t.crx", "t.crx");
  EXPECT_EQ(image.at("output"), "t.bmp");
  EXPECT_EQ(image.at("offset"), 0);
  EXPECT_EQ(image.at("canvas_width"), 9);
}

TEST(CrxtoolsList, IntoADirectoryNamesTheOutputsThereAndCreatesNothing) {
  TempDir dir;
  const std::vector<std::string> inputs = make_mixed_folder(dir);
  std::filesystem::create_directory(dir.file("sub"));
  std::filesystem::rename(dir.file("p.crm"), dir.file("sub/p.crm"));
  const std::set<std::string> before = files_in(dir);
  const Json beside = listed_json(dir, {"sub/p.crm", "s.pck", "t.crx"}, 1);
  const Json into = listed_json(dir, {"-Cout/new", "sub/p.crm", "s.pck", "t.crx"}, 1);
  EXPECT_EQ(files_in(dir), before);
  EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
  std::set<std::string> expected;
  // filename() drops the directory, so sub/p+bg.bmp beside its archive is expected as
  // out/new/p+bg.bmp.
  for (const std::string& output : outputs_of(beside))
    expected.insert("out/new/" + std::filesystem::path(output).filename().string());
  EXPECT_EQ(outputs_of(into), expected);
}

TEST(CrxtoolsList, TheTableEscapesEveryNameAndShowsProblems) {
  TempDir dir;
  const std::vector<std::string> inputs = make_mixed_folder(dir);
  const ToolRun run = crxtools(dir, {"list", "p.crm", "s.pck", "t.crx"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "");
  // Valid UTF-8 is shown as it is; every other byte is printable ASCII.
  std::string rest = run.out;
  // Erases the six bytes above 127 and leaves .txt. What remains no longer matches the name, so
  // the search moves on to the next one and ends.
  for (std::size_t at; (at = rest.find(kUtf8Name)) != std::string::npos;) rest.erase(at, 6);
  EXPECT_EQ(rest.size(), run.out.size() - 2 * 6) << "the UTF-8 name, as name and in output";
  for (const char c : rest) {
    // Where char is signed, a byte such as 0x94 would be negative; the cast keeps the range test
    // and the number in the failure message right.
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(c == '\n' || (byte >= 0x20 && byte != 0x7f && byte < 0x80))
        << "byte " << int{byte} << " in\n"
        << run.out;
  }
  // 0x77 and 0x69 in the legacy name are the letters w and i, so just 0x94 and 0x8c are escaped
  // there.
  for (const char* shown : {"ctl\\x1b[31m\\x07\\x09x -> p+ctl\\x1b[31m\\x07\\x09x",
                            "\\x94w\\x8ci.crx -> p+\\x94w\\x8ci.bmp", "esc\\x1b]0;title\\x07",
                            "bg3 -> p+bg3.bmp over p+bg.bmp", "../up -> (nothing written)"})
    EXPECT_NE(run.out.find(shown), std::string::npos) << shown << " in\n" << run.out;
}

TEST(CrxtoolsList, ReportsWhatExtractionWouldStumbleOver) {
  TempDir dir;
  const Picture picture = sample_artwork(4, 4, 3, 1);
  const Bytes image = encode_crxg(picture);
  // A difference before its base, an image cut short, an entry past the end.
  const Bytes difference = make_crxd("late", image);
  // A 16-byte header and four records of 32 bytes put the first stored byte at 144. The offsets
  // are worked out by hand because build_crxb_raw takes records with their offsets.
  const std::uint32_t data = 16 + 4 * 32;
  // Where the difference ends and the image of late starts. Going image.size() further reaches the
  // second copy, of which 30 bytes are kept.
  const std::uint32_t image_end = data + static_cast<std::uint32_t>(difference.size());
  Bytes after = difference;
  after.insert(after.end(), image.begin(), image.end());
  after.insert(after.end(), image.begin(), image.begin() + 30);
  const std::vector<CrxbRecord> records = {
      {data, "early"},
      {image_end, "late"},
      {image_end + static_cast<std::uint32_t>(image.size()), "cut"},
      {1000000, "far"}};
  write_bytes(dir.file("q.crm"), build_crxb_raw(records, after));
  // The first four bytes are neither CRXB nor CRXG, and as a PCK entry count they would be
  // 4294967295.
  write_bytes(dir.file("junk.bin"), bytes_of("\xff\xff\xff\xff not an archive"));

  const ToolRun run = crxtools(dir, {"list", "--json", "q.crm", "junk.bin"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.err.find("junk.bin: not a CRX image, CRXB archive or PCK archive"),
            std::string::npos)
      << run.err;
  const Json rows = Json::parse(run.out);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].at("kind"), "difference");
  EXPECT_TRUE(rows[0].at("output").is_null());
  // late is in the same archive but comes after early, so its picture does not exist yet when the
  // difference needs it.
  EXPECT_NE(rows[0].at("problems")[0].get<std::string>().find("base missing: q+late.bmp"),
            std::string::npos);
  EXPECT_EQ(rows[1].at("output"), "q+late.bmp");
  EXPECT_EQ(rows[1].at("problems"), Json::array());
  EXPECT_NE(rows[2].at("problems")[0].get<std::string>().find("cut short"), std::string::npos);
  // A cut image has the length of what is there, 30 bytes, while the entry at 1000000, past the
  // end, has length 0.
  EXPECT_EQ(rows[2].at("length"), 30);
  EXPECT_NE(rows[3].at("problems")[0].get<std::string>().find("past the end"), std::string::npos);
  EXPECT_EQ(rows[3].at("length"), 0);
  EXPECT_EQ(files_in(dir), (std::set<std::string>{"junk.bin", "q.crm"}));
}

TEST(CrxtoolsList, APictureWouldNotReplaceACrxFile) {
  TempDir dir;
  const Bytes image = encode_crxg(sample_artwork(2, 2, 3, 1));
  write_bytes(dir.file("t.crx"), image);
  write_bytes(dir.file("t.bmp"), image);  // a CRX image that happens to be named .bmp
  // The file already at the output's path decides this, so list has to look at that file as well
  // as at its input.
  const Json rows = listed_json(dir, {"t.crx"}, 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].at("output").is_null());
  EXPECT_EQ(rows[0].at("problems"),
            Json::array({"t.bmp is a CRX file; not replaced by the picture"}));
  std::filesystem::remove(dir.file("t.bmp"));
  // With that file gone, the same input gives an output and status 0.
  EXPECT_EQ(listed_json(dir, {"t.crx"}, 0)[0].at("output"), "t.bmp");
}

TEST(CrxtoolsList, AFileThatCannotBeReadEndsWithStatus2AfterTheRest) {
  TempDir dir;
  write_bytes(dir.file("t.crx"), encode_crxg(sample_artwork(2, 2, 3, 1)));
  const ToolRun run = crxtools(dir, {"list", "--json", "missing.crm", "t.crx"});
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.err, "Could not open missing.crm (No such file or directory)\n");
  EXPECT_EQ(Json::parse(run.out).size(), 1u);
}

TEST(CrxtoolsList, RefusesFilesWhoseOutputsWouldMeetAsExtractDoes) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("a"));
  std::filesystem::create_directory(dir.file("b"));
  const Bytes archive = test::build_pck(std::vector<PckItem>{{"x", bytes_of("x"), {}, {}}});
  write_bytes(dir.file("a/x.pck"), archive);
  write_bytes(dir.file("b/x.pck"), archive);
  const std::set<std::string> before = files_in(dir);
  // In the first case both files would write out/x+x. In the second, one file is spelled in two
  // ways, which comparing the arguments as text would miss.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-C", "out", "a/x.pck", "b/x.pck"},
        std::vector<std::string>{"a/x.pck", "./a/x.pck"}}) {
    for (const char* subcommand : {"list", "extract"}) {
      std::vector<std::string> words = args;
      words.insert(words.begin(), subcommand);
      const ToolRun run = crxtools(dir, words);
      EXPECT_EQ(run.exit_status, 2) << subcommand;
      EXPECT_EQ(run.out, "");
      EXPECT_NE(run.err.find("x.pck: its outputs would share "), std::string::npos) << run.err;
      EXPECT_EQ(files_in(dir), before) << subcommand;
    }
  }
  // Without -C the outputs are a/x+x and b/x+x, which do not meet, so the same two files are
  // accepted.
  EXPECT_EQ(crxtools(dir, {"list", "a/x.pck", "b/x.pck"}).exit_status, 0);
}

TEST(Crxtools, ACrxbArchiveWithoutEntriesEndsAndWritesNothing) {
  // An empty directory: the walk's place in it must not outlive the walk being moved.
  TempDir dir;
  write_bytes(dir.file("e.crm"), build_crxb_raw(std::vector<CrxbRecord>{}, {}));
  write_bytes(dir.file("t.crx"), encode_crxg(sample_artwork(2, 2, 3, 1)));
  for (const char* subcommand : {"test", "extract"}) {
    for (const char* jobs : {"1", "4"}) {
      const ToolRun run = crxtools(dir, {subcommand, "-q", "-j", jobs, "e.crm", "t.crx"}, 20);
      EXPECT_EQ(run.exit_status, 0) << subcommand << " -j " << jobs << ": " << run.err;
      EXPECT_EQ(run.err, "");
    }
  }
  // The four runs share one folder: the first extract makes t.bmp, and the second meets it there
  // and must still say nothing.
  EXPECT_EQ(list_files(dir.path.string()), (std::vector<std::string>{"e.crm", "t.bmp", "t.crx"}));
}

TEST(Crxtools, AFileNotRecognisedHasNoOutputsToShare) {
  // A readme beside its archive (x.txt, x.pck: both would be "x+"), or given twice: each
  // gets its message, and the rest of the run goes on.
  TempDir dir;
  write_bytes(dir.file("x.pck"),
              test::build_pck(std::vector<PckItem>{{"e", bytes_of("e"), {}, {}}}));
  write_bytes(dir.file("x.txt"), bytes_of("read me\n"));
  const std::string unrecognised = "x.txt: not a CRX image, CRXB archive or PCK archive\n";
  for (const char* subcommand : {"list", "test", "extract"}) {
    const ToolRun run = crxtools(dir, {subcommand, "x.pck", "x.txt", "x.txt"});
    EXPECT_EQ(run.exit_status, 1) << subcommand << ": " << run.err;
    EXPECT_EQ(run.err.find("would share"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(unrecognised + unrecognised), std::string::npos) << run.err;
  }
  EXPECT_EQ(read_bytes(dir.file("x+e")), bytes_of("e"));
}

TEST(CrxtoolsCommandLine, AUsageErrorOpensNothing) {
  TempDir dir;
  write_bytes(dir.file("t.crx"), encode_crxg(sample_artwork(2, 2, 3, 1)));
  // An unknown option, -C without its directory, an option that list does not take, and no file at
  // all. The first and third name a file that exists, so nothing but the usage error stops them.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"extract", "--bogus", "t.crx"},
        std::vector<std::string>{"extract", "-C"}, std::vector<std::string>{"list", "-j2", "t.crx"},
        std::vector<std::string>{"test"}}) {
    const ToolRun run = crxtools(dir, args);
    EXPECT_EQ(run.exit_status, 2) << args[0];
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
    EXPECT_EQ(files_in(dir), std::set<std::string>{"t.crx"});
  }
  const ToolRun help = crxtools(dir, {"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_NE(help.out.find("usage: crxtools extract"), std::string::npos);
}

// A -C naming a link to nothing is refused before anything is written, saying what it is;
// FILEs after -- are FILEs, whatever came before.
TEST(CrxtoolsCommandLine, ADanglingLinkAsTheDirectoryIsNamedAndNothingIsWritten) {
  TempDir dir;
  write_bytes(dir.file("t.crx"), encode_crxg(sample_artwork(2, 2, 3, 1)));
  // Starts with a dash, so it would be read as an option if it did not come after --.
  write_bytes(dir.file("-u.crx"), encode_crxg(sample_artwork(2, 2, 3, 2)));
  std::filesystem::create_symlink("missing", dir.file("out"));
  const ToolRun run = crxtools(dir, {"extract", "t.crx", "-C", "out", "--", "-u.crx"});
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.err,
            "Could not create out (it is a symbolic link to missing, which does not exist)\n");
  EXPECT_EQ(files_in(dir), (std::set<std::string>{"-u.crx", "out", "t.crx"}));
}

// Runs `program` with `args` in `dir`, its standard error a terminal (a pseudo-terminal
// whose other side is read here) and its standard output `out_fd` (/dev/null when it is
// -1); returns what it wrote on standard error, or throws. With `status`, also how it
// ended, as the shell shows it.
std::string standard_error_on_a_terminal(const std::string& program,
                                         const std::vector<std::string>& args,
                                         const std::string& dir, int out_fd = -1,
                                         int* status = nullptr) {
  int terminal = -1, side = -1;
  if (::openpty(&terminal, &side, nullptr, nullptr, nullptr) != 0)
    throw std::runtime_error("openpty failed");
  // argv will point into these strings, so words must be complete before argv is filled and stay
  // unchanged until execv; adding a word later could move them.
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  // The child either becomes the program or leaves by _exit, which skips the exit handlers and
  // buffered output copied from the test process. 127 is the shell's status for a command that
  // could not be run.
  if (child == 0) {
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0 || ::dup2(null_fd, STDIN_FILENO) < 0 ||
        ::dup2(out_fd >= 0 ? out_fd : null_fd, STDOUT_FILENO) < 0 ||
        ::dup2(side, STDERR_FILENO) < 0 || ::chdir(dir.c_str()) != 0)
      ::_exit(127);
    ::close(terminal);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(side);
  std::string seen;
  char chunk[4096];
  // Reading lasts until no process holds the child's side. The parent has just closed its own
  // copy; with that one open, the read would go on waiting after the child had ended.
  for (;;) {
    const ssize_t n = ::read(terminal, chunk, sizeof chunk);
    if (n > 0) {
      seen.append(chunk, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed its side
    }
  }
  ::close(terminal);
  // Collected after the terminal is drained. Waiting first could hang, with the child blocked on a
  // full terminal and the parent blocked on the child.
  int wait_status = 0;
  ::waitpid(child, &wait_status, 0);
  // A signal gives 128 plus its number, so SIGPIPE, 13 on Linux, gives 141.
  if (status != nullptr)
    *status = WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status) : WEXITSTATUS(wait_status);
  return seen;
}

// What a terminal showed, less the status line: each "\r...\x1b[K" (a draw, then its
// erasure) removed, and the terminal's \r before each \n dropped.
std::string without_status_lines(const std::string& shown) {
  // For "\rfiles 1\x1b[K\r\x1b[Kok\r\n", the first \r is skipped up to the end of the first \x1b[K
  // and the second \r likewise. ok is copied, the \r before \n is dropped, and the result is
  // "ok\n".
  std::string lines;
  std::size_t at = 0;
  while (at < shown.size()) {
    if (shown[at] == '\r' && at + 1 < shown.size() && shown[at + 1] == '\n') {
      ++at;
      continue;
    }
    if (shown[at] == '\r') {
      const std::size_t erase = shown.find("\x1b[K", at);
      const std::size_t line_end = shown.find_first_of("\r\n", at + 1);
      // The erasure must come before the next \r or \n. Otherwise this \r starts no status line
      // and is copied like any other character, so whole messages are not swallowed.
      if (erase != std::string::npos && (line_end == std::string::npos || erase < line_end)) {
        at = erase + 3;
        continue;
      }
    }
    lines += shown[at++];
  }
  return lines;
}

TEST(CrxtoolsProgress, ALineOnATerminalErasedAtTheEndAndNoneElsewhere) {
  TempDir dir;
  const std::vector<std::string> inputs = make_mixed_folder(dir);
  std::vector<std::string> args = {"test"};
  args.insert(args.end(), inputs.begin(), inputs.end());

  // Standard error a pipe: messages and the summary, no status line.
  const ToolRun piped = crxtools(dir, args);
  EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
  EXPECT_EQ(piped.err.find("\x1b["), std::string::npos) << piped.err;
  EXPECT_NE(piped.err.find(" tested; "), std::string::npos) << piped.err;

  // A terminal: the status line is drawn, then erased before the summary.
  const std::string shown = standard_error_on_a_terminal(CRXTOOLS_PATH, args, dir.path.string());
  EXPECT_NE(shown.find("\rfiles "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" entries "), std::string::npos) << shown;
  // The last erasure splits the output: no draw may come after it, and the summary must.
  const std::size_t erased = shown.rfind("\r\x1b[K");
  ASSERT_NE(erased, std::string::npos) << shown;
  EXPECT_EQ(shown.find("\rfiles ", erased), std::string::npos) << "drawn again after erasing";
  EXPECT_NE(shown.find(" tested; ", erased), std::string::npos) << shown;
  // Without the status line's draws and erasures (and the terminal's \r before each \n),
  // the same whole lines as through the pipe, in the same order.
  EXPECT_EQ(without_status_lines(shown), piped.err);

  // -q: nothing but the messages.
  args.insert(args.begin() + 1, "-q");
  const std::string quiet = standard_error_on_a_terminal(CRXTOOLS_PATH, args, dir.path.string());
  EXPECT_EQ(quiet.find("files "), std::string::npos) << quiet;
  EXPECT_EQ(quiet.find("\x1b["), std::string::npos) << quiet;
}

// `extract -v | head`: the reader goes away while the status line is drawn. The run ends
// between two outputs, the line is erased, and nothing else is said.
TEST(CrxtoolsProgress, AReaderThatStoppedLeavesTheTerminalClean) {
  TempDir dir;
  std::vector<PckItem> entries;
  // The -v output has to reach the pipe long before the last entry, even if some of it is buffered
  // first; with few entries the run could finish before it.
  for (int i = 0; i < 3000; ++i)
    entries.push_back({"entry-with-a-longish-name-" + std::to_string(i), bytes_of("x"), {}, {}});
  write_bytes(dir.file("many.pck"), test::build_pck(entries));
  int fds[2];
  // O_CLOEXEC closes the child's copies of both ends at execv. The descriptor that dup2 makes for
  // standard output does not inherit the flag and stays open.
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[0]);  // nobody reads: the first write that reaches the pipe fails
  int status = 0;
  const std::string shown = standard_error_on_a_terminal(
      CRXTOOLS_PATH, {"extract", "-v", "-j", "2", "many.pck"}, dir.path.string(), fds[1], &status);
  ::close(fds[1]);
  // The program ends by the signal itself, as other commands in a pipeline do, yet it has erased
  // its line first.
  EXPECT_EQ(status, 128 + SIGPIPE);
  EXPECT_NE(shown.find("\rfiles "), std::string::npos) << shown;
  const std::size_t erased = shown.rfind("\r\x1b[K");
  ASSERT_NE(erased, std::string::npos) << shown;
  EXPECT_EQ(shown.find("\rfiles ", erased), std::string::npos) << "drawn again after erasing";
  EXPECT_EQ(without_status_lines(shown), "");
  // Fewer than 1500 files, the archive among them, means that the run stopped well before the last
  // of the 3000 entries.
  EXPECT_LT(list_files(dir.path).size(), entries.size() / 2);
}

}  // namespace
}  // namespace crx
