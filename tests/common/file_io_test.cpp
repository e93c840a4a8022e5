// Tests of whole-file I/O: opening or exiting, sizes, writes and range copies.
#include "common/file_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace crx {
namespace {

using test::bytes_of;
using test::read_bytes;
using test::TempDir;
using test::write_bytes;

TEST(OpenOrExit, MissingFileEndsTheProgramWithTheSystemMessage) {
  EXPECT_EXIT((void)open_or_exit("/nonexistent/dir/file.crx", kReadFlags, 0),
              testing::ExitedWithCode(255),
              "^Could not open /nonexistent/dir/file.crx \\(No such file or directory\\)\n$");
}

TEST(OpenOrExit, CreatesOutputsReadableAndWritableByTheOwnerOnly) {
  TempDir dir;
  const mode_t old_mask = ::umask(0);
  { FileDescriptor out = open_or_exit(dir.file("new"), kWriteFlags, kWriteMode); }
  ::umask(old_mask);
  struct stat status {};
  ASSERT_EQ(::stat(dir.file("new").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(WriteFile, ReplacesTheWholeContent) {
  TempDir dir;
  const std::string path = dir.file("out");
  write_bytes(path, std::vector<std::uint8_t>(1000, 7));
  write_file(path, bytes_of("abc"));
  EXPECT_EQ(read_bytes(path), bytes_of("abc"));
  write_file(path, {});
  EXPECT_TRUE(read_bytes(path).empty());
}

TEST(WriteFile, WritesPiecesInOrder) {
  TempDir dir;
  const auto a = bytes_of("head");
  const auto b = bytes_of("");
  const auto c = bytes_of("tail");
  write_file(dir.file("out"), {a, b, c});
  EXPECT_EQ(read_bytes(dir.file("out")), bytes_of("headtail"));
}

TEST(WriteFile, AFullDeviceEndsTheProgram) {
  const std::vector<std::uint8_t> data(4096, 1);
  EXPECT_EXIT(write_file("/dev/full", data), testing::ExitedWithCode(255),
              "^Could not write /dev/full \\(No space left on device\\)\n$");
}

TEST(ReadWholeFile, ReadsEveryByte) {
  TempDir dir;
  std::vector<std::uint8_t> data(100000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  write_bytes(dir.file("in"), data);
  const Buffer whole = read_whole_file(dir.file("in"));
  EXPECT_EQ(std::vector<std::uint8_t>(whole.span().begin(), whole.span().end()), data);
}

TEST(ReadWholeFile, ADirectoryOpensThenFailsToRead) {
  TempDir dir;
  EXPECT_EXIT((void)read_whole_file(dir.path.string()), testing::ExitedWithCode(255),
              "^Could not read .* \\(Is a directory\\)\n$");
}

TEST(FileSize, RefusesFilesOf2GiBOrMore) {
  TempDir dir;
  const std::string path = dir.file("huge");
  {
    FileDescriptor out = open_or_exit(path, kWriteFlags, kWriteMode);
    ASSERT_EQ(::ftruncate(out.fd, off_t{1} << 31), 0);  // sparse: no disk used
  }
  FileDescriptor in = open_or_exit(path, kReadFlags, 0);
  EXPECT_EXIT((void)file_size(in, path), testing::ExitedWithCode(255), "file too large");
}

TEST(FileSize, GivesTheSizeWithoutMovingThePosition) {
  TempDir dir;
  write_bytes(dir.file("in"), bytes_of("0123456789"));
  FileDescriptor in = open_or_exit(dir.file("in"), kReadFlags, 0);
  ASSERT_EQ(::lseek(in.fd, 3, SEEK_SET), 3);
  EXPECT_EQ(file_size(in, dir.file("in")), 10);
  EXPECT_EQ(::lseek(in.fd, 0, SEEK_CUR), 3);
}

struct RangeCase {
  std::uint64_t offset;
  std::uint32_t size;
  const char* expected;  // only the bytes the input holds
  std::uint64_t held;
};

class CopyRangeTest : public testing::TestWithParam<RangeCase> {};

TEST_P(CopyRangeTest, CopiesTheRangeAndKeepsThePosition) {
  const RangeCase& c = GetParam();
  TempDir dir;
  write_bytes(dir.file("in"), bytes_of("0123456789"));
  FileDescriptor in = open_or_exit(dir.file("in"), kReadFlags, 0);
  ASSERT_EQ(::lseek(in.fd, 4, SEEK_SET), 4);

  EXPECT_EQ(copy_range_to_file(in, dir.file("in"), dir.file("out"), c.offset, c.size), c.held);

  EXPECT_EQ(read_bytes(dir.file("out")), bytes_of(c.expected));
  char next = 0;
  ASSERT_EQ(::read(in.fd, &next, 1), 1);
  EXPECT_EQ(next, '4');
}

INSTANTIATE_TEST_SUITE_P(Cases, CopyRangeTest,
                         testing::Values(RangeCase{0, 10, "0123456789", 10},
                                         RangeCase{2, 3, "234", 3}, RangeCase{5, 0, "", 0},
                                         RangeCase{8, 4, "89", 2}, RangeCase{10, 3, "", 0},
                                         RangeCase{1ull << 40, 2, "", 0},
                                         RangeCase{3, 0xFFFFFFFFu, "3456789", 7}));

TEST(CopyRange, TheLaterCopyToOnePathWins) {
  TempDir dir;
  write_bytes(dir.file("in"), bytes_of("abcdef"));
  FileDescriptor in = open_or_exit(dir.file("in"), kReadFlags, 0);
  (void)copy_range_to_file(in, dir.file("in"), dir.file("out"), 0, 6);
  (void)copy_range_to_file(in, dir.file("in"), dir.file("out"), 4, 2);
  EXPECT_EQ(read_bytes(dir.file("out")), bytes_of("ef"));
}

}  // namespace
}  // namespace crx
