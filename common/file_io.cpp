// Whole-file I/O: opening, sizes, whole-buffer reads and writes, range copies.
#include "common/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/byte_reader.h"
#include "common/output_directory.h"
#include "common/placed_output.h"
#include "common/thread_start.h"

namespace crx {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) ::close(fd);
    fd = other.fd;
    other.fd = -1;
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd >= 0) ::close(fd);
}

Result<FileDescriptor> open_file(std::string_view path, int flags, mode_t mode) {
  const std::string terminated(path);
  const int fd = ::open(terminated.c_str(), flags | O_CLOEXEC, mode);
  if (fd == -1) return system_error(ErrorKind::kOpen, terminated, errno);
  return FileDescriptor(fd);
}

Result<std::uint64_t> file_size(const FileDescriptor& file, std::string_view path) {
  struct stat status {};
  if (::fstat(file.fd, &status) != 0)
    return system_error(ErrorKind::kRead, std::string(path), errno);
  return status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : std::uint64_t{0};
}

namespace {

// One read call moves at most this much on Linux; ask for no more.
constexpr std::size_t kMaxTransfer = 0x7ffff000;

Result<std::size_t> read_loop(const FileDescriptor& file, std::string_view path,
                              std::span<std::uint8_t> into, const std::uint64_t* offset) {
  std::size_t done = 0;
  while (done < into.size()) {
    const std::size_t want = std::min(into.size() - done, kMaxTransfer);
    const ssize_t got =
        offset ? ::pread(file.fd, into.data() + done, want, static_cast<off_t>(*offset + done))
               : ::read(file.fd, into.data() + done, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return system_error(ErrorKind::kRead, std::string(path), errno);
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

Error write_error(std::string_view path, int error_number) {
  return system_error(ErrorKind::kWrite, std::string(path), error_number);
}

// Files from this size on are read in parts on several threads at once: a 25 MB archive
// took one thread 8 ms to copy out of the page cache before any of its entries could start.
constexpr std::uint64_t kPartedReadBytes = std::uint64_t{16} << 20;
constexpr unsigned kMostReadParts = 4;

// The bytes at the start of `into` that `in` holds, read as read_at reads them: up to the
// first part the file ends in, the first error before it otherwise. Large reads are cut into
// parts read at once, one on this thread and the others on threads of their own (as many
// as can be started).
Result<std::size_t> read_start(const FileDescriptor& in, std::string_view path,
                               std::span<std::uint8_t> into) {
  const unsigned parts = into.size() < kPartedReadBytes
                             ? 1
                             : std::min(kMostReadParts, std::max(1u, available_cores()));
  if (parts == 1) return read_at(in, path, into, 0);
  const std::size_t part_size = (into.size() + parts - 1) / parts;
  const auto first_of = [&](unsigned part) { return std::min(into.size(), part * part_size); };
  const auto part_of = [&](unsigned part) {
    return into.subspan(first_of(part), std::min(part_size, into.size() - first_of(part)));
  };
  std::vector<std::optional<Result<std::size_t>>> got(parts);
  // What a part's thread throws (no memory for an error's text) is thrown here, after the
  // join, as the same read on this thread would throw it.
  std::vector<std::exception_ptr> thrown(parts);
  const auto read_part = [&](unsigned part) noexcept {
    try {
      got[part] = read_at(in, path, part_of(part), first_of(part));
    } catch (...) {
      thrown[part] = std::current_exception();
    }
  };
  std::vector<std::thread> readers;
  readers.reserve(parts);  // no allocation once a thread runs, so that none is left unjoined
  unsigned part = 1;
  for (; part < parts && may_start_thread(); ++part) {
    try {
      readers.emplace_back(read_part, part);
    } catch (const std::system_error&) {
      break;
    }
  }
  for (unsigned rest = part; rest < parts; ++rest) read_part(rest);
  read_part(0);
  for (std::thread& reader : readers) reader.join();
  for (const std::exception_ptr& failure : thrown)
    if (failure) std::rethrow_exception(failure);
  std::size_t done = 0;
  for (unsigned i = 0; i < parts; ++i) {
    if (!*got[i]) return got[i]->error();
    done += **got[i];
    if (**got[i] < part_of(i).size()) break;  // the file ends here: later parts are not its
  }
  return done;
}

Status read_whole_of(const FileDescriptor& in, std::string_view path, std::uint64_t size_limit,
                     Buffer& whole) {
  const Result<std::uint64_t> size = file_size(in, path);
  if (!size) return size.error();
  if (*size > size_limit) return Error{ErrorKind::kFileTooLarge, std::string(path), 0, *size};
  if (!reuse_uninitialized(whole, *size)) return out_of_memory(std::string(path), *size);
  // A file that shrank since the size query gives a shorter buffer, never stale bytes.
  const Result<std::size_t> got = read_start(in, path, whole.span());
  if (!got) return got.error();
  whole.size = *got;
  return std::nullopt;
}

Status read_whole_into(std::string_view path, std::uint64_t size_limit, Buffer& whole) {
  Result<FileDescriptor> in = open_file(path, kReadFlags, 0);
  if (!in) return in.take_error();
  return read_whole_of(*in, path, size_limit, whole);
}

Result<Buffer> read_whole(std::string_view path, std::uint64_t size_limit) {
  Buffer whole;
  if (Status read = read_whole_into(path, size_limit, whole)) return std::move(*read);
  return whole;
}

}  // namespace

Result<std::size_t> read_into(const FileDescriptor& file, std::string_view path,
                              std::span<std::uint8_t> into) {
  return read_loop(file, path, into, nullptr);
}

Result<std::size_t> read_at(const FileDescriptor& file, std::string_view path,
                            std::span<std::uint8_t> into, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(INT64_MAX) - into.size()) return std::size_t{0};
  return read_loop(file, path, into, &offset);
}

// An existing regular file whose first four bytes `is_kept` accepts. `file` is open for
// writing only: its first bytes are read through a second, read-only descriptor of the same
// open file (/proc/self/fd names exactly it, whatever happens to the path). A file that may
// be written but not read cannot be looked at, and is not kept.
bool is_kept_file(const FileDescriptor& file,
                  bool (*is_kept)(std::span<const std::uint8_t> first_bytes)) {
  struct stat status {};
  if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  const std::string same_file = "/proc/self/fd/" + std::to_string(file.fd);
  const FileDescriptor reader(::open(same_file.c_str(), O_RDONLY | O_CLOEXEC));
  if (reader.fd < 0) return false;
  std::array<std::uint8_t, 4> first_bytes{};
  if (::pread(reader.fd, first_bytes.data(), first_bytes.size(), 0) !=
      static_cast<ssize_t>(first_bytes.size()))
    return false;
  return is_kept(first_bytes);
}

namespace {

// True when lexically_normal would give `path` back as it is: no empty, "." or ".."
// component (a leading "/" aside) and no "/" at its end. Most outputs' paths are.
bool is_lexically_normal(std::string_view path) {
  if (path.empty() || path.back() == '/') return false;
  if (path.front() == '/') path.remove_prefix(1);
  while (true) {
    const std::size_t slash = path.find('/');
    const std::string_view component = path.substr(0, slash);
    if (component.empty() || component == "." || component == "..") return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

}  // namespace

std::string output_key(std::string_view path) {
  if (is_lexically_normal(path)) return std::string(path);
  return std::filesystem::path(std::string(path)).lexically_normal().string();
}

OutputRules rules_now(std::string_view path, const OutputRules& rules) {
  OutputRules now = rules;
  now.keep_existing = rules.keep_existing &&
                      (rules.written == nullptr || !rules.written->contains(output_key(path)));
  return now;
}

void note_output(std::string_view path, const OutputRules& rules) {
  if (rules.written != nullptr && !rules.written->insert(output_key(path)).second)
    warn(*rules.diagnostics, "%s: written again; the earlier output is replaced",
         std::string(path).c_str());
}

namespace {

// The open itself, by `rules`: below their directory with no link followed, or `path` as
// given with the last component not followed unless the rules follow links.
Result<FileDescriptor> open_by_rules(const std::string& path, int flags, const OutputRules& rules) {
  if (rules.directory != nullptr && path.starts_with(rules.directory->path))
    return open_below(*rules.directory, path, flags, kWriteMode);
  return open_file(path, flags | (rules.follow_links ? 0 : O_NOFOLLOW), kWriteMode);
}

}  // namespace

Result<FileDescriptor> open_output(std::string_view path, const OutputRules& rules) {
  note_output(path, rules);
  return open_output_in_place(path, rules);
}

Result<FileDescriptor> open_output_in_place(std::string_view path, const OutputRules& rules) {
  const std::string terminated(path);
  if (rules.is_kept == nullptr) return open_by_rules(terminated, kWriteFlags, rules);

  // Not truncated yet: the first bytes are looked at first, and this descriptor then empties
  // the file. Opened for writing only: a descriptor that could also read a pipe given as
  // the output (/dev/stdout) would keep the pipe open for reading, so a reader that stops
  // early would leave the tool blocked on a full pipe instead of ending it.
  Result<FileDescriptor> opened = open_by_rules(terminated, O_WRONLY | O_CREAT, rules);
  if (!opened) return opened.take_error();
  FileDescriptor out = std::move(*opened);
  if (is_kept_file(out, rules.is_kept)) return Error{ErrorKind::kCrxFileKept, terminated};
  struct stat status {};
  if (::fstat(out.fd, &status) == 0 && S_ISREG(status.st_mode) && ::ftruncate(out.fd, 0) != 0)
    return write_error(path, errno);
  return out;
}

Status write_file(std::string_view path, std::span<const std::span<const std::uint8_t>> pieces,
                  const OutputRules& rules) {
  const OutputRules now = rules_now(path, rules);
  note_output(path, rules);
  Status written = [&]() -> Status {
    Result<PlacedOutput> started = start_output(path, now);
    if (!started) return started.take_error();
    if (Status failed = write_pieces(*started, pieces)) return failed;
    return place_output(*started, now);
  }();
  // Not this run's output: a later write of the path keeps it as well.
  if (written && written->kind == ErrorKind::kOutputKept && rules.written != nullptr)
    rules.written->erase(output_key(path));
  return written;
}

Status read_range_into(const FileDescriptor& input, std::string_view input_path,
                       std::uint64_t offset, std::uint64_t size, std::string_view name,
                       Buffer& into) {
  const Result<std::uint64_t> input_size = file_size(input, input_path);
  if (!input_size) return input_size.error();
  const std::uint64_t held = bytes_held(offset, size, *input_size);
  if (!reuse_uninitialized(into, held)) return out_of_memory(std::string(name), held);
  const Result<std::size_t> got = read_at(input, input_path, into.span(), offset);
  if (!got) return got.error();
  into.size = *got;
  return std::nullopt;
}

Result<Buffer> read_range(const FileDescriptor& input, std::string_view input_path,
                          std::uint64_t offset, std::uint64_t size, std::string_view name) {
  Buffer range;
  if (Status read = read_range_into(input, input_path, offset, size, name, range))
    return std::move(*read);
  return range;
}

Result<Buffer> read_whole_file(std::string_view path) {
  return read_whole(path, kMaxWholeFileBytes);
}

Result<Buffer> read_whole_open_file(const FileDescriptor& file, std::string_view path) {
  Buffer whole;
  if (Status read = read_whole_open_file(file, path, whole)) return std::move(*read);
  return whole;
}

Status read_whole_open_file(const FileDescriptor& file, std::string_view path, Buffer& into) {
  return read_whole_of(file, path, kMaxWholeFileBytes, into);
}

Result<Buffer> read_whole_file_of_any_size(std::string_view path) {
  return read_whole(path, UINT64_MAX);
}

Status read_whole_file_of_any_size(std::string_view path, Buffer& into) {
  return read_whole_into(path, UINT64_MAX, into);
}

}  // namespace crx
