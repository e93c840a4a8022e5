// What crxtools takes a file for, and where it puts the file's outputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "crxtools/input_kind.h"
#include "crxtools/output_names.h"
#include "testing/little_endian.h"

namespace crx {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test::le32_bytes;

TEST(InputKind, FollowsTheContentNotTheName) {
  struct Case {
    Bytes start;
    std::uint64_t size;
    InputKind kind;
  };
  const std::vector<Case> cases = {
      {{'C', 'R', 'X', 'B'}, 4, InputKind::kCrxbArchive},
      {{'C', 'R', 'X', 'G', 0}, 5000, InputKind::kCrxgImage},
      {le32_bytes(0), 4, InputKind::kPckArchive},           // no entries
      {le32_bytes(2), 4 + 2 * 72, InputKind::kPckArchive},  // the table ends at the file's end
      {le32_bytes(2), 4 + 2 * 72 - 1, InputKind::kUnrecognised},  // one byte short of it
      {le32_bytes((1u << 26) - 1), 4 + 72ull * ((1u << 26) - 1), InputKind::kPckArchive},
      {le32_bytes(1u << 26), 1ull << 40, InputKind::kUnrecognised},  // a count no table can have
      {{'C', 'R', 'X'}, 3, InputKind::kUnrecognised},                // shorter than any header
      {{'C', 'R', 'X', 'D'}, 1ull << 40, InputKind::kUnrecognised},  // "CRXD" as a count
  };
  for (const Case& c : cases) {
    EXPECT_EQ(input_kind(c.start, c.size), c.kind)
        << std::string(c.start.begin(), c.start.end()) << " size " << c.size;
  }
}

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
