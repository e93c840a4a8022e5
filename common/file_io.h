// Whole-file I/O: open or exit, sizes, whole-buffer reads and writes, range copies.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <span>
#include <string>

#include "common/buffer.h"

namespace crx {

// The two ways the tools open files. No byte is ever translated on POSIX systems, so
// "binary" needs no flag of its own here.
inline constexpr int kReadFlags = O_RDONLY;
inline constexpr int kWriteFlags = O_WRONLY | O_CREAT | O_TRUNC;
inline constexpr mode_t kWriteMode = 0600;

// How one output file is opened, and what the run has written before it.
struct OutputRules {
  // Only a path the user typed is opened through a symbolic link. A name that comes from
  // the input is opened with O_NOFOLLOW, so that a link planted where an archive's entry
  // will land cannot send the entry over a file elsewhere.
  bool follow_links = false;
  // An existing regular file that begins with "CRXG" or "CRXB" is not replaced: the
  // program ends with "<path>: is a CRX file; not replaced by the picture". The file is
  // opened without truncating, looked at, and only then truncated, all through one
  // descriptor, so that no other file can take its place in between.
  bool keep_crx_files = false;
  // The outputs of this run so far (lexically normal paths). A path written again is
  // still written, after "<path>: written again; the earlier output is replaced".
  std::set<std::string>* written = nullptr;
};

// Owns one descriptor and closes it when it goes out of scope.
struct FileDescriptor {
  int fd = -1;

  FileDescriptor() = default;
  explicit FileDescriptor(int descriptor) : fd(descriptor) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd(other.fd) { other.fd = -1; }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  ~FileDescriptor();
};

// Opens `path` or ends the program with "Could not open %s (%s)".
[[nodiscard]] FileDescriptor open_or_exit(const std::string& path, int flags, mode_t mode);

// The size of an open file. Files of 2^31 bytes or more are refused with a message and
// the program ends, as does a failed status query.
[[nodiscard]] std::int32_t file_size(const FileDescriptor& file, const std::string& path);

// The size of an open file in 64 bits, for archives that are only read in ranges.
[[nodiscard]] std::uint64_t file_length(const FileDescriptor& file, const std::string& path);

// Reads into `into` until it is full or the file ends; returns the bytes read. A read
// error ends the program with "Could not read %s (%s)".
std::size_t read_or_exit(const FileDescriptor& file, const std::string& path,
                         std::span<std::uint8_t> into);

// The same from an absolute position, leaving the file position where it was.
std::size_t read_at_or_exit(const FileDescriptor& file, const std::string& path,
                            std::span<std::uint8_t> into, std::uint64_t offset);

// Opens `path` to be written as a new file by `rules`, or ends the program.
[[nodiscard]] FileDescriptor open_output(const std::string& path, const OutputRules& rules);

// Creates or truncates `path` and writes the pieces one after another, in as few system
// calls as the kernel allows. A failed or incomplete write, or a failed close, ends the
// program with "Could not write %s (%s)".
void write_file(const std::string& path,
                std::initializer_list<std::span<const std::uint8_t>> pieces,
                const OutputRules& rules = {});
inline void write_file(const std::string& path, std::span<const std::uint8_t> data,
                       const OutputRules& rules = {}) {
  write_file(path, {data}, rules);
}

// Writes the `size` bytes of `input` that start at `offset` as the whole of `out_path`;
// of a range that runs past the end of the input, only the bytes the input holds, so that
// a tiny archive cannot make a huge file. Returns how many bytes were written. The
// input's position is kept.
std::uint64_t copy_range_to_file(const FileDescriptor& input, const std::string& input_path,
                                 const std::string& out_path, std::uint64_t offset,
                                 std::uint32_t size, const OutputRules& rules = {});

// The whole file in one buffer, its size the number of bytes actually read.
[[nodiscard]] Buffer read_whole_file(const std::string& path);

// Ends the program when a buffer of `size` bytes cannot be had.
[[noreturn]] void fail_out_of_memory(const std::string& what, std::uint64_t size);

}  // namespace crx
