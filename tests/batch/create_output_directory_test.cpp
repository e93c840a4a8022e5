// The -C directory: made with its parents, or a message that says what stood in the way.
#include "batch/create_output_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "testing/temp_dir.h"

namespace crx {
namespace {

namespace fs = std::filesystem;

// A scratch folder holding a dangling link `gone` (to "nowhere"), a link `via` to it, a
// plain file and a directory.
struct Obstacles {
  test::TempDir dir;
  Obstacles() {
    fs::create_symlink("nowhere", dir.file("gone"));
    fs::create_symlink("gone", dir.file("via"));
    test::write_bytes(dir.file("plain"), test::bytes_of("text"));
    fs::create_directory(dir.file("there"));
  }
};

TEST(OutputDirectory, MakesWhatIsMissingAndTakesWhatIsThere) {
  const Obstacles obstacles;
  for (const char* name : {"there", "there/a/b", "new"}) {
    const std::string directory = obstacles.dir.file(name);
    EXPECT_EQ(create_output_directory(directory), std::nullopt) << name;
    EXPECT_TRUE(fs::is_directory(directory)) << name;
  }
}

TEST(OutputDirectory, ALinkToNothingOnTheWayIsNamedAndNothingIsMade) {
  const Obstacles obstacles;
  const std::string gone = obstacles.dir.file("gone");
  EXPECT_EQ(
      create_output_directory(gone),
      "Could not create " + gone + " (it is a symbolic link to nowhere, which does not exist)");
  const std::string below = obstacles.dir.file("gone/sub");
  EXPECT_EQ(create_output_directory(below),
            "Could not create " + below + " (" + gone +
                " is a symbolic link to nowhere, which does not exist)");
  const std::string via = obstacles.dir.file("via");
  EXPECT_EQ(create_output_directory(via),
            "Could not create " + via + " (it is a symbolic link to gone, which does not exist)");
  EXPECT_FALSE(fs::exists(obstacles.dir.file("nowhere")));
}

TEST(OutputDirectory, AFileInTheWayKeepsTheSystemsText) {
  const Obstacles obstacles;
  const std::string plain = obstacles.dir.file("plain");
  EXPECT_EQ(create_output_directory(plain), "Could not create " + plain + " (Not a directory)");
}

}  // namespace
}  // namespace crx
