// Listing bytes already in memory: the same rows, problems and messages as listing the file,
// with bases and outputs still looked up on disk beside it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/input_file.h"
#include "archive/listing.h"
#include "archive/listing_output.h"
#include "testing/crx_encoder.h"
#include "testing/crxb_builder.h"
#include "testing/pck_builder.h"
#include "testing/sample_pictures.h"
#include "testing/temp_dir.h"

namespace crx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What a listing says, as text: each row as its JSON object, then the FILE's messages.
std::vector<std::string> rendered(const ListedFile& listed) {
  std::vector<std::string> lines;
  for (const ListedEntry& entry : listed.entries) lines.push_back(listing_json_object(entry));
  for (const Message& message : listed.diagnostics.messages) lines.push_back(message.text);
  lines.push_back("problems " + std::to_string(listed.problems));
  return lines;
}

struct ListCase {
  const char* name;
  const char* file_name;
  Bytes bytes;
};

TEST(ListBytes, SameListingAsTheFileItHolds) {
  const Bytes image = test::encode_crxg(test::sample_artwork(6, 4, 3, 2));
  const Bytes picture32 = test::encode_crxg(test::sample_artwork(5, 3, 4, 7));
  const std::vector<test::CrxbItem> crxb_items = {
      {"pic", image},
      {"over", test::make_crxd("pic", picture32)},     // base from the archive
      {"ondisk", test::make_crxd("disk", picture32)},  // base found beside the archive
      {"lone", test::make_crxd("gone", picture32)},    // base missing: not written
      {"raw", Bytes{'C', 'R', 'X', 'G', 1, 2}},        // too short: raw
      {"pic", Bytes{1, 2, 3}},                         // written again
      {"../up", image},                                // unsafe: skipped
  };
  Bytes cut_crxb = test::build_crxb(crxb_items).bytes;
  cut_crxb.resize(cut_crxb.size() - 40);
  const std::vector<test::PckItem> pck_items = {
      {"a.txt", {1, 2, 3}}, {"b.bin", {4}}, {"../c", {5}}, {"a.txt", {6, 7}}};
  Bytes cut_pck = test::build_pck(pck_items);
  cut_pck.resize(cut_pck.size() - 1);
  const std::vector<ListCase> cases = {
      {"crxb archive", "a.crm", test::build_crxb(crxb_items).bytes},
      {"crxb archive cut short", "a.crm", cut_crxb},
      {"pck archive", "a.pck", test::build_pck(pck_items)},
      {"pck archive cut short", "a.pck", cut_pck},
      {"crx image over a crx file", "img.crx", image},
      {"unrecognised", "a.dat", Bytes{9, 9, 9, 9, 9, 9, 9, 9}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempDir dir;
    test::write_bytes((dir.path / "a+disk.bmp").string(), Bytes{'B', 'M'});
    test::write_bytes((dir.path / "img.bmp").string(), image);
    const std::string file = (dir.path / c.file_name).string();
    test::write_bytes(file, c.bytes);
    ListedOutputs from_file;
    const std::vector<std::string> expected = rendered(list_file(file, "", from_file));
    // What is on disk under the name no longer matters: the bytes are the ones listed.
    test::write_bytes(file, Bytes{'x'});
    ListedOutputs from_memory;
    EXPECT_EQ(rendered(list_bytes(file, c.bytes, "", from_memory)), expected);
    EXPECT_EQ(from_memory.paths, from_file.paths);
  }
}

TEST(ListBytes, TheNameGivesTheOutputsAndTheirDirectory) {
  const test::TempDir dir;
  const std::vector<test::PckItem> items = {{"a.txt", {1}}};
  ListedOutputs outputs;
  const ListedFile listed =
      list_bytes("some/where/x.pck", test::build_pck(items), dir.path.string(), outputs);
  ASSERT_EQ(listed.entries.size(), 1u);
  EXPECT_FALSE(listed.failed);
  EXPECT_EQ(listed.entries[0].archive, "some/where/x.pck");
  EXPECT_EQ(listed.entries[0].output, (dir.path / "x+a.txt").string());
}

// A FILE changed after it was opened: the listing reads through the descriptor opened at
// the start, so a file renamed into its place is never read, and a kind is only taken from
// the bytes that are listed.
TEST(ListInput, ListsTheBytesReadThroughTheDescriptorOpenedFirst) {
  const Bytes archive =
      test::build_crxb(std::vector<test::CrxbItem>{{"e", test::bytes_of("entry")}}).bytes;
  const Bytes noise(archive.size(), 0xA5);
  struct Case {
    const char* name;
    void (*change)(const std::string& path, const Bytes& noise);
    std::size_t rows;
    std::string message;  // after the FILE's path
  };
  const std::vector<Case> cases = {
      {"another file renamed over it",
       [](const std::string& path, const Bytes& bytes) {
         test::write_bytes(path + ".new", bytes);
         std::filesystem::rename(path + ".new", path);
       },
       1, ""},
      {"rewritten in place",
       [](const std::string& path, const Bytes& bytes) { test::write_bytes(path, bytes); }, 0,
       ": not a CRX image, CRXB archive or PCK archive"},
      {"cut to nothing",
       [](const std::string& path, const Bytes&) { std::filesystem::resize_file(path, 0); }, 0,
       ": not a CRX image, CRXB archive or PCK archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempDir dir;
    const std::string file = (dir.path / "a.crm").string();
    test::write_bytes(file, archive);
    const Result<InputFile> input = open_input_file(file);
    ASSERT_TRUE(input.ok());
    ASSERT_EQ(input->kind, InputKind::kCrxbArchive);
    c.change(file, noise);
    ListedOutputs outputs;
    const ListedFile listed = list_input(file, *input, "", outputs);
    EXPECT_FALSE(listed.failed);
    EXPECT_EQ(listed.entries.size(), c.rows);
    if (c.message.empty()) {
      EXPECT_TRUE(listed.diagnostics.messages.empty());
    } else {
      ASSERT_EQ(listed.diagnostics.messages.size(), 1u);
      EXPECT_EQ(listed.diagnostics.messages[0].text, file + c.message);
    }
  }
}

}  // namespace
}  // namespace crx
