// Whole-file I/O: opening, sizes, whole-buffer reads and writes, range copies.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "common/buffer.h"
#include "common/diagnostics.h"
#include "common/error.h"

namespace crx {

struct OutputDirectory;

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
  // The directory the output belongs to, when its path comes partly from the input (an
  // archive's entry "d/e" lands at "<prefix>d/e"): no link is followed anywhere below this
  // directory, so that a link planted as "<prefix>d" cannot send the entry elsewhere
  // either. The output's path begins with this directory's.
  const OutputDirectory* directory = nullptr;
  // An existing regular file whose first four bytes `is_kept` accepts (a CRX image or
  // archive, as the archive layer tells them) is not replaced: the open is refused with
  // kCrxFileKept. The file is opened without truncating, looked at, and only then
  // truncated, all through one descriptor, so that no other file can take its place in
  // between. Null: every file may be replaced.
  bool (*is_kept)(std::span<const std::uint8_t> first_bytes) = nullptr;
  // The outputs of this run so far (lexically normal paths). A path written again is
  // still written, after "<path>: written again; the earlier output is replaced".
  std::set<std::string>* written = nullptr;
  // Where "written again" goes; set whenever `written` is.
  Diagnostics* diagnostics = nullptr;
  // An output that exists already and that this run has not written (by `written`) is not
  // replaced: the write gives kOutputKept.
  bool keep_existing = false;
};

// The largest input read whole into memory: its size must fit a signed 32-bit count.
inline constexpr std::uint64_t kMaxWholeFileBytes = 0x7FFFFFFF;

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

// Opens `path`; kOpen with the system's error when it cannot be opened.
[[nodiscard]] Result<FileDescriptor> open_file(std::string_view path, int flags, mode_t mode);

// The size of an open file in bytes; kRead when its status cannot be queried.
[[nodiscard]] Result<std::uint64_t> file_size(const FileDescriptor& file, std::string_view path);

// Reads into `into` until it is full or the file ends; returns the bytes read, or kRead.
[[nodiscard]] Result<std::size_t> read_into(const FileDescriptor& file, std::string_view path,
                                            std::span<std::uint8_t> into);

// The same from an absolute position, leaving the file position where it was.
[[nodiscard]] Result<std::size_t> read_at(const FileDescriptor& file, std::string_view path,
                                          std::span<std::uint8_t> into, std::uint64_t offset);

// Opens `path` to be written as a new file by `rules`: kOpen when it cannot be opened,
// kCrxFileKept for a CRX file the rules keep, kWrite when it cannot be emptied.
[[nodiscard]] Result<FileDescriptor> open_output(std::string_view path, const OutputRules& rules);

// open_output without noting the path: the output itself opened to be written in place.
[[nodiscard]] Result<FileDescriptor> open_output_in_place(std::string_view path,
                                                          const OutputRules& rules);

// Whether the regular file open as `file` (for writing, or reading) begins with four bytes
// that `is_kept` accepts. A file that cannot be read is not kept.
[[nodiscard]] bool is_kept_file(const FileDescriptor& file,
                                bool (*is_kept)(std::span<const std::uint8_t> first_bytes));

// How `written` holds `path`: lexically normal, so that "d/./e" and "d/e" are one output.
[[nodiscard]] std::string output_key(std::string_view path);

// The rules as they hold for writing `path` now: keep_existing only while the run has not
// written it (by `written`), so that the run's own outputs are written again.
[[nodiscard]] OutputRules rules_now(std::string_view path, const OutputRules& rules);

// What open_output notes before it opens: `path` among the run's outputs, and the warning
// when the run wrote it before. For a run that only tests, and so opens nothing.
void note_output(std::string_view path, const OutputRules& rules);

// Writes the pieces one after another as the new file at `path` (by `rules`), in as few
// system calls as the kernel allows, placed whole (common/placed_output.h): whatever
// happens, the path holds the earlier file or the complete new one. open_output's errors,
// and kWrite when a write or the close fails or writes nothing.
[[nodiscard]] Status write_file(std::string_view path,
                                std::span<const std::span<const std::uint8_t>> pieces,
                                const OutputRules& rules = {});
[[nodiscard]] inline Status write_file(std::string_view path,
                                       std::initializer_list<std::span<const std::uint8_t>> pieces,
                                       const OutputRules& rules = {}) {
  return write_file(path, std::span(pieces.begin(), pieces.size()), rules);
}
[[nodiscard]] inline Status write_file(std::string_view path, std::span<const std::uint8_t> data,
                                       const OutputRules& rules = {}) {
  return write_file(path, {data}, rules);
}

// The bytes of the range of `size` bytes at `offset` that `input` holds, in a buffer of
// just that many: memory for what the file holds, never for what a table declares, so that
// a tiny archive cannot make a huge file. A file that shrank since its size was taken
// gives fewer bytes, never stale ones. The input's position is kept. kOutOfMemory names
// `name`, the output the bytes are for.
[[nodiscard]] Result<Buffer> read_range(const FileDescriptor& input, std::string_view input_path,
                                        std::uint64_t offset, std::uint64_t size,
                                        std::string_view name);

// The same into `into`, whose block is used again when it holds the bytes.
[[nodiscard]] Status read_range_into(const FileDescriptor& input, std::string_view input_path,
                                     std::uint64_t offset, std::uint64_t size,
                                     std::string_view name, Buffer& into);

// The whole file in one buffer, its size the number of bytes actually read. A file of
// more than kMaxWholeFileBytes is refused with kFileTooLarge.
[[nodiscard]] Result<Buffer> read_whole_file(std::string_view path);

// The same for a file open as `file`, read from its start whatever its position.
[[nodiscard]] Result<Buffer> read_whole_open_file(const FileDescriptor& file,
                                                  std::string_view path);

// The same into `into`, whose block is used again when it holds the file.
[[nodiscard]] Status read_whole_open_file(const FileDescriptor& file, std::string_view path,
                                          Buffer& into);

// The same without a limit but memory, for files this program wrote itself (base pictures).
[[nodiscard]] Result<Buffer> read_whole_file_of_any_size(std::string_view path);

// The same into `into`, whose block is used again when it is large enough.
[[nodiscard]] Status read_whole_file_of_any_size(std::string_view path, Buffer& into);

}  // namespace crx
