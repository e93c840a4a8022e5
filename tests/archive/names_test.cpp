// What crxtools takes a file for, and where it puts the file's outputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "archive/input_kind.h"
#include "archive/output_names.h"
#include "testing/little_endian.h"
#include "testing/pck_builder.h"

namespace crx {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test::le32_bytes;

// Checks how a file's bytes decide its kind and how its path decides where outputs go. Each test
// walks a table of cases and names the failing one in its message. The inputs are built in memory:
// then() appends a body to a header, pck() lays out an archive, and random_bytes() supplies
// filler, so no file is read.
Bytes then(Bytes start, const Bytes& rest) {
  start.insert(start.end(), rest.begin(), rest.end());
  return start;
}

// The seed is fixed, so every run classifies the same bytes; each byte is the low eight bits of
// one generator output.
Bytes random_bytes(std::size_t count) {
  std::mt19937 generator(20);
  Bytes bytes(count);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(generator());
  return bytes;
}

Bytes pck(const std::vector<test::PckItem>& items) {
  return test::build_pck(items);
}

// A whole file and what crxtools takes it for. With no magic to tell it by, a file is a
// PCK archive only when its entry table is believable throughout.
TEST(InputKind, FollowsTheContentNotTheName) {
  struct Case {
    const char* what;
    Bytes file;
    InputKind kind;
  };
  // 67108864 entries of 72 bytes would need over 4.8 billion bytes, far beyond the 4096 that
  // follow the count.
  const Bytes count_too_large = le32_bytes(1u << 26);
  // Neither item has data, so the file ends with its table, and dropping the last byte cuts into
  // the second entry.
  const Bytes short_table = pck({{.name = "a"}, {.name = "b"}});
  // Offsets count from the start of the file: 4 + 2 * 72 + 2 is the count, two entries and the two
  // bytes of "a", which is exactly the end. The font-like case reads as 256 entries, whose table
  // takes 18436 of the 20004 bytes, so its size alone cannot rule it out and the entries must.
  // "CRXD" reads as a count above 1.1 billion.
  const std::vector<Case> cases = {
      {"CRXB magic", {'C', 'R', 'X', 'B'}, InputKind::kCrxbArchive},
      {"CRXG magic", then({'C', 'R', 'X', 'G'}, Bytes(5000)), InputKind::kCrxgImage},
      {"an empty PCK archive, its count alone", le32_bytes(0), InputKind::kPckArchive},
      {"a count of 0 and then data", then(le32_bytes(0), Bytes(100, 7)), InputKind::kUnrecognised},
      {"a PCK archive", pck({{.name = "a.txt", .bytes = {1, 2}}, {.name = "b", .bytes = {3}}}),
       InputKind::kPckArchive},
      {"an empty entry where the file ends",
       pck({{.name = "a", .bytes = {1, 2}}, {.name = "end", .offset = 4 + 2 * 72 + 2, .size = 0}}),
       InputKind::kPckArchive},
      {"font-like: 00 01 00 00, then random bytes", then({0, 1, 0, 0}, random_bytes(20000)),
       InputKind::kUnrecognised},
      {"an entry starting past the end",
       pck({{.name = "a", .bytes = {1}}, {.name = "far", .offset = 0xFFFFFFF0u, .size = 1}}),
       InputKind::kUnrecognised},
      {"a name without a zero byte in its field",
       pck({{.name = std::string(56, 'n'), .bytes = {1}}}), InputKind::kUnrecognised},
      {"an empty name", pck({{.name = "", .bytes = {1}}}), InputKind::kUnrecognised},
      {"a table one byte short", Bytes(short_table.begin(), short_table.end() - 1),
       InputKind::kUnrecognised},
      {"a count no table can have", then(count_too_large, Bytes(4096)), InputKind::kUnrecognised},
      {"shorter than any header", {'C', 'R', 'X'}, InputKind::kUnrecognised},
      {"CRXD read as a count", then({'C', 'R', 'X', 'D'}, Bytes(4096)), InputKind::kUnrecognised},
  };
  for (const Case& c : cases) EXPECT_EQ(input_kind(c.file), c.kind) << c.what;
}

// Only the last extension goes, so "scene.v2.crm" keeps ".v2". An empty directory leaves the
// output beside the input; otherwise the directory replaces the input's own, with one slash
// between whether or not it was given with one.
TEST(OutputNames, BesideTheFileOrInTheDirectory) {
  struct Case {
    std::string file, directory, prefix, image;
  };
  const std::vector<Case> cases = {
      {"data/scenes.crm", "", "data/scenes+", "data/scenes.bmp"},
      {"v.1/archive", "", "v.1/archive+", "v.1/archive.bmp"},  // a dot in the directory stays
      {"scene.v2.crm", "", "scene.v2+", "scene.v2.bmp"},
      {"data/scenes.crm", "out", "out/scenes+", "out/scenes.bmp"},
      {"data/scenes.crm", "out/", "out/scenes+", "out/scenes.bmp"},
      {"a\\b\\t.crx", "out", "out/t+", "out/t.bmp"},  // the backslash separates too
      {"t.crx", "/tmp/x", "/tmp/x/t+", "/tmp/x/t.bmp"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(output_prefix(c.file, c.directory), c.prefix) << c.file << " -C " << c.directory;
    EXPECT_EQ(image_output_path(c.file, c.directory), c.image) << c.file << " -C " << c.directory;
  }
}

}  // namespace
}  // namespace crx
