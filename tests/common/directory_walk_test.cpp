// Tests of the walk of a directory tree: which files it finds, and in what order.
#include "common/directory_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace crx {
namespace {

using test::bytes_of;
using test::TempDir;
using test::write_bytes;

TEST(DirectoryWalk, FindsRegularFilesInByteOrderWithoutFollowingDirectoryLinks) {
  TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir.file("t/a/b"));
  fs::create_directories(dir.file("t/skip"));
  // "a.x" sorts before "a/..." ('.' < '/'), "B" before "a" (bytes, not letters).
  for (const char* name : {"t/a.x", "t/a/b/c", "t/a/z", "t/B", "t/\xC3\xA9", "t/skip/s"})
    write_bytes(dir.file(name), bytes_of("x"));
  fs::create_symlink("B", dir.file("t/link-to-file"));
  fs::create_directory_symlink("..", dir.file("t/a/up"));  // a loop, never entered
  fs::create_symlink("missing", dir.file("t/dangling"));
  ASSERT_EQ(::mkfifo(dir.file("t/fifo").c_str(), 0600), 0);
  struct stat skipped {};
  ASSERT_EQ(::stat(dir.file("t/skip").c_str(), &skipped), 0);

  const std::string root = dir.file("t");
  const Result<DirectoryWalk> walk =
      walk_directory(root, std::pair{skipped.st_dev, skipped.st_ino});
  ASSERT_TRUE(walk.ok());
  const std::vector<std::string> expected = {
      root + "/B",   root + "/a.x",          root + "/a/b/c",
      root + "/a/z", root + "/link-to-file", root + "/\xC3\xA9"};
  EXPECT_EQ(walk->files, expected);
  EXPECT_TRUE(walk->errors.empty());

  // A root given with its "/" keeps it once.
  const Result<DirectoryWalk> with_slash = walk_directory(root + "/");
  ASSERT_TRUE(with_slash.ok());
  EXPECT_EQ(with_slash->files.front(), root + "/B");
  EXPECT_EQ(with_slash->files.size(), expected.size() + 1);  // skip/s, not left out now
}

TEST(DirectoryWalk, ARootThatCannotBeReadIsAnOpenError) {
  const Result<DirectoryWalk> walk = walk_directory("/nonexistent/tree");
  ASSERT_FALSE(walk.ok());
  EXPECT_EQ(walk.error().kind, ErrorKind::kOpen);
  EXPECT_EQ(walk.error().path, "/nonexistent/tree");
}

}  // namespace
}  // namespace crx
