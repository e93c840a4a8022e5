// Tests of whole-file I/O: opening, sizes, reads, writes and range copies, and their errors.
#include "common/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "common/thread_start.h"
#include "testing/temp_dir.h"
#include "tests/helpers/case_name.h"

namespace crx {
namespace {

using test::bytes_of;
using test::read_bytes;
using test::TempDir;
using test::write_bytes;

// The descriptor of a file that must open.
FileDescriptor opened(const std::string& path, int flags, mode_t mode) {
  // A failed open is recorded without ending the test, because gtest's ASSERT macros work only in
  // functions that return nothing. The caller then goes on with a default FileDescriptor, and its
  // own checks report the rest.
  Result<FileDescriptor> file = open_file(path, flags, mode);
  EXPECT_TRUE(file.ok()) << path;
  return file.ok() ? std::move(*file) : FileDescriptor();
}

// Checks the kind, path and system error separately, so one run reports each field that differs.
// Callers first assert that there is an error at all, since reading one out of a successful result
// would be invalid.
void expect_error(const Error& error, ErrorKind kind, const std::string& path, int errno_value) {
  EXPECT_EQ(error.kind, kind);
  EXPECT_EQ(error.path, path);
  EXPECT_EQ(error.system_error, errno_value) << error_message(error);
}

TEST(OpenFile, AMissingFileIsAnOpenErrorWithTheSystemsNumber) {
  const Result<FileDescriptor> file = open_file("/nonexistent/dir/file.crx", kReadFlags, 0);
  ASSERT_FALSE(file.ok());
  expect_error(file.error(), ErrorKind::kOpen, "/nonexistent/dir/file.crx", ENOENT);
  EXPECT_EQ(error_message(file.error()),
            "Could not open /nonexistent/dir/file.crx (No such file or directory)");
}

TEST(OpenFile, CreatesOutputsReadableAndWritableByTheOwnerOnly) {
  TempDir dir;
  // With the process's mask cleared, the mode found below is the one the code asked for. Under a
  // mask of 077 even a request for 0666 would come out as 0600 and pass. The mask belongs to the
  // whole process, so it is put back before any assertion can return early.
  const mode_t old_mask = ::umask(0);
  { const FileDescriptor out = opened(dir.file("new"), kWriteFlags, kWriteMode); }
  ::umask(old_mask);
  struct stat status {};
  // st_mode also holds the file type, so only the nine permission bits are compared.
  ASSERT_EQ(::stat(dir.file("new").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(WriteFile, ReplacesTheWholeContent) {
  TempDir dir;
  const std::string path = dir.file("out");
  // The earlier content is longer than the new one: if the file were overwritten without being
  // cut, 997 of these bytes would still follow "abc".
  write_bytes(path, std::vector<std::uint8_t>(1000, 7));
  // A Status holds an error or nothing, so false means the write succeeded.
  EXPECT_FALSE(write_file(path, bytes_of("abc")));
  EXPECT_EQ(read_bytes(path), bytes_of("abc"));
  // Writing no bytes must still empty the file, not leave "abc" in it.
  EXPECT_FALSE(write_file(path, {}));
  EXPECT_TRUE(read_bytes(path).empty());
}

TEST(WriteFile, WritesPiecesInOrder) {
  TempDir dir;
  const auto a = bytes_of("head");
  // An empty piece between two others must neither end the write nor keep "tail" from following
  // "head" directly.
  const auto b = bytes_of("");
  const auto c = bytes_of("tail");
  EXPECT_FALSE(write_file(dir.file("out"), {a, b, c}));
  EXPECT_EQ(read_bytes(dir.file("out")), bytes_of("headtail"));
}

// /dev/full opens like any device and fails each write with ENOSPC, so the error has to come from
// the writing step and not from opening.
TEST(WriteFile, AFullDeviceIsAWriteError) {
  const std::vector<std::uint8_t> data(4096, 1);
  const Status written = write_file("/dev/full", data);
  ASSERT_TRUE(written);
  expect_error(*written, ErrorKind::kWrite, "/dev/full", ENOSPC);
  EXPECT_EQ(error_message(*written), "Could not write /dev/full (No space left on device)");
}

TEST(WriteFile, AnUncreatableFileIsAnOpenError) {
  TempDir dir;
  // The directory "none" is never made, so opening fails before any byte is written, and the error
  // carries the full path of the output.
  const Status written = write_file(dir.file("none/out"), bytes_of("abc"));
  ASSERT_TRUE(written);
  expect_error(*written, ErrorKind::kOpen, dir.file("none/out"), ENOENT);
}

TEST(ReadWholeFile, ReadsEveryByte) {
  TempDir dir;
  std::vector<std::uint8_t> data(100000);
  // Consecutive bytes differ, so a lost or repeated byte shows. The value wraps at 256: i = 37
  // gives 259, stored as 3.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  write_bytes(dir.file("in"), data);
  const Result<Buffer> whole = read_whole_file(dir.file("in"));
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(std::vector<std::uint8_t>(whole->span().begin(), whole->span().end()), data);
  const Result<Buffer> again = read_whole_file_of_any_size(dir.file("in"));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(std::vector<std::uint8_t>(again->span().begin(), again->span().end()), data);
}

// A large file is read in parts on several threads, or on this one alone where no thread
// can be started: every byte in its place either way, sizes that do not divide evenly
// included.
TEST(ReadWholeFile, ALargeFileReadInPartsIsEveryByte) {
  TempDir dir;
  // The sizes are 41943040 and 16777219 bytes. The second is odd, so no even number of equal parts
  // covers it and some part has to take the remainder.
  for (const std::size_t size : {std::size_t{40} << 20, (std::size_t{16} << 20) + 3}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> data(size);
    // Each byte is taken from bits 13 to 20 of the product, so the first three are 0, 187 and 119.
    for (std::size_t i = 0; i < data.size(); ++i)
      data[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    write_bytes(dir.file("big"), data);
    for (const bool threads : {true, false}) {
      if (!threads) refuse_thread_starts_after(0);
      const Result<Buffer> whole = read_whole_file(dir.file("big"));
      // The refusal is global state. It is lifted before the assertions, because a failed ASSERT
      // returns at once and would leave later tests unable to start threads.
      refuse_thread_starts_after(std::nullopt);
      ASSERT_TRUE(whole.ok());
      // Compared inside EXPECT_TRUE, so a mismatch names the way of reading that failed without
      // printing the contents.
      EXPECT_TRUE(std::vector<std::uint8_t>(whole->span().begin(), whole->span().end()) == data)
          << (threads ? "on threads" : "on one thread");
    }
  }
}

// Linux lets a directory be opened for reading and refuses only the read itself, which is why the
// kind is kRead and not kOpen.
TEST(ReadWholeFile, ADirectoryOpensThenFailsToRead) {
  TempDir dir;
  const Result<Buffer> whole = read_whole_file(dir.path.string());
  ASSERT_FALSE(whole.ok());
  expect_error(whole.error(), ErrorKind::kRead, dir.path.string(), EISDIR);
}

TEST(ReadWholeFile, AMissingFileIsAnOpenError) {
  TempDir dir;
  const Result<Buffer> whole = read_whole_file(dir.file("none"));
  ASSERT_FALSE(whole.ok());
  expect_error(whole.error(), ErrorKind::kOpen, dir.file("none"), ENOENT);
}

TEST(ReadWholeFile, RefusesFilesOf2GiBOrMore) {
  TempDir dir;
  const std::string path = dir.file("huge");
  {
    const FileDescriptor out = opened(path, kWriteFlags, kWriteMode);
    // Exactly 2147483648 bytes, so a file right at the limit is already refused. The shift is done
    // in off_t because the result does not fit a 32-bit int.
    ASSERT_EQ(::ftruncate(out.fd, off_t{1} << 31), 0);  // sparse: no disk used
  }
  const Result<Buffer> whole = read_whole_file(path);
  ASSERT_FALSE(whole.ok());
  EXPECT_EQ(whole.error().kind, ErrorKind::kFileTooLarge);
  EXPECT_EQ(error_message(whole.error()),
            path + ": file too large (2147483648 bytes; the limit is 2 GiB)");
}

TEST(FileSize, GivesTheSizeWithoutMovingThePosition) {
  TempDir dir;
  write_bytes(dir.file("in"), bytes_of("0123456789"));
  const FileDescriptor in = opened(dir.file("in"), kReadFlags, 0);
  // Starts away from both ends of the file: a size found by seeking would leave the position at
  // 10, or at 0 if rewound, and the last check expects 3.
  ASSERT_EQ(::lseek(in.fd, 3, SEEK_SET), 3);
  const Result<std::uint64_t> size = file_size(in, dir.file("in"));
  ASSERT_TRUE(size.ok());
  EXPECT_EQ(*size, 10u);
  EXPECT_EQ(::lseek(in.fd, 0, SEEK_CUR), 3);
}

TEST(FileSize, GivesSizesPast4GiB) {
  TempDir dir;
  const std::string path = dir.file("huge");
  const FileDescriptor out = opened(path, kWriteFlags, kWriteMode);
  // 5 GiB is 5368709120 bytes. Cut to 32 bits it would read as 1073741824, so this fails if the
  // size passes through a narrower type.
  ASSERT_EQ(::ftruncate(out.fd, off_t{5} << 30), 0);  // sparse: no disk used
  const Result<std::uint64_t> size = file_size(out, path);
  ASSERT_TRUE(size.ok());
  EXPECT_EQ(*size, std::uint64_t{5} << 30);
}

TEST(FileSize, AClosedDescriptorIsAReadError) {
  // A default FileDescriptor refers to no open file, so the system answers EBADF. The name "gone"
  // serves only to be found again in the error.
  const FileDescriptor closed;
  const Result<std::uint64_t> size = file_size(closed, "gone");
  ASSERT_FALSE(size.ok());
  expect_error(size.error(), ErrorKind::kRead, "gone", EBADF);
}

TEST(ReadAt, AFailedReadIsAReadError) {
  TempDir dir;
  // A directory opens but cannot be read, which makes both read_at and read_into fail on a valid
  // descriptor. The error repeats the name passed in, "d", and not the path that was opened.
  const FileDescriptor in = opened(dir.path.string(), kReadFlags, 0);
  std::uint8_t bytes[4] = {};
  const Result<std::size_t> got = read_at(in, "d", bytes, 0);
  ASSERT_FALSE(got.ok());
  expect_error(got.error(), ErrorKind::kRead, "d", EISDIR);
  const Result<std::size_t> got_here = read_into(in, "d", bytes);
  ASSERT_FALSE(got_here.ok());
  expect_error(got_here.error(), ErrorKind::kRead, "d", EISDIR);
}

struct RangeCase {
  const char* name;
  std::uint64_t offset;
  std::uint32_t size;
  const char* expected;  // only the bytes the input holds
  // The length the result must have: what the file holds from `offset` on, at most `size`. Offset
  // 8 and size 4 in a ten-byte file give 2.
  std::uint64_t held;
};

// Test logs show the case's name, not its bytes.
void PrintTo(const RangeCase& c, std::ostream* os) {
  *os << c.name;
}

class ReadRangeTest : public testing::TestWithParam<RangeCase> {};

TEST_P(ReadRangeTest, ReadsTheBytesTheFileHoldsAndKeepsThePosition) {
  const RangeCase& c = GetParam();
  TempDir dir;
  write_bytes(dir.file("in"), bytes_of("0123456789"));
  const FileDescriptor in = opened(dir.file("in"), kReadFlags, 0);
  // Position 4 is set so that the plain read at the end can tell whether read_range moved it: an
  // untouched position yields '4'.
  ASSERT_EQ(::lseek(in.fd, 4, SEEK_SET), 4);

  const Result<Buffer> range = read_range(in, dir.file("in"), c.offset, c.size, "out");
  ASSERT_TRUE(range.ok());
  EXPECT_EQ(range->size, c.held);
  const std::span<const std::uint8_t> got = range->span();
  EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.end()), bytes_of(c.expected));
  char next = 0;
  ASSERT_EQ(::read(in.fd, &next, 1), 1);
  EXPECT_EQ(next, '4');
}

// A range reaching past the end is shortened, not refused. Two rows guard the arithmetic: 3 +
// 0xFFFFFFFF is 4294967298, which wraps to 2 in 32 bits, and an offset of 1 << 40 cut to 32 bits
// would become 0 and return "01".
INSTANTIATE_TEST_SUITE_P(Cases, ReadRangeTest,
                         testing::Values(RangeCase{"whole_file", 0, 10, "0123456789", 10},
                                         RangeCase{"inside", 2, 3, "234", 3},
                                         RangeCase{"empty_range", 5, 0, "", 0},
                                         RangeCase{"runs_past_the_end", 8, 4, "89", 2},
                                         RangeCase{"starts_at_the_end", 10, 3, "", 0},
                                         RangeCase{"starts_far_past_the_end", 1ull << 40, 2, "", 0},
                                         RangeCase{"largest_size", 3, 0xFFFFFFFFu, "3456789", 7}),
                         test::case_name<RangeCase>);

}  // namespace
}  // namespace crx

namespace crx {
namespace {

TEST(KeepExisting, AnOldFileIsKeptWhileThisRunsOwnOutputsAreWrittenAgain) {
  TempDir dir;
  const std::string old_file = dir.file("old.bmp");
  const std::string fresh = dir.file("fresh.bmp");
  write_bytes(old_file, bytes_of("edited"));
  std::set<std::string> written;
  Diagnostics diagnostics;
  // The rules only point to the set and the diagnostics, so both must outlive the writes. The same
  // set goes to every write here, which is how an output of this run is told from an older file.
  const OutputRules rules{.written = &written, .diagnostics = &diagnostics, .keep_existing = true};

  for (int attempt = 0; attempt < 2; ++attempt) {  // kept again: it is still not this run's
    const Status kept = write_file(old_file, bytes_of("new"), rules);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(error_message(*kept), old_file + ": kept, not replaced");
  }
  EXPECT_EQ(read_bytes(old_file), bytes_of("edited"));

  EXPECT_FALSE(write_file(fresh, bytes_of("first"), rules));
  EXPECT_FALSE(write_file(fresh, bytes_of("second"), rules));  // written by this run: not old
  EXPECT_EQ(read_bytes(fresh), bytes_of("second"));
  // Only the second write of `fresh` leaves a message; the refusals of `old_file` are returned as
  // errors and add none.
  ASSERT_EQ(diagnostics.messages.size(), 1u);
  EXPECT_EQ(diagnostics.messages[0].text,
            fresh + ": written again; the earlier output is replaced");

  // A link where the output would go is something there too: kept, and not followed.
  const std::string link = dir.file("link.bmp");
  // The link's target is relative to the link's own directory, so it names `old_file`. Following
  // it would overwrite "edited", which the last check would catch.
  ASSERT_EQ(::symlink("old.bmp", link.c_str()), 0);
  const Status through_link = write_file(link, bytes_of("new"), rules);
  ASSERT_TRUE(through_link.has_value());
  EXPECT_EQ(through_link->kind, ErrorKind::kOutputKept);
  EXPECT_EQ(read_bytes(old_file), bytes_of("edited"));
}

}  // namespace
}  // namespace crx
