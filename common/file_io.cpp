// Whole-file I/O: open or exit, sizes, whole-buffer reads and writes, range copies.
#include "common/file_io.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <vector>

#include "common/messages.h"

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

FileDescriptor open_or_exit(const std::string& path, int flags, mode_t mode) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd == -1) fail("Could not open %s (%s)\n", path.c_str(), std::strerror(errno));
  return FileDescriptor(fd);
}

std::int32_t file_size(const FileDescriptor& file, const std::string& path) {
  struct stat status {};
  if (::fstat(file.fd, &status) != 0)
    fail("Could not read %s (%s)\n", path.c_str(), std::strerror(errno));
  if (status.st_size > INT32_MAX)
    fail("%s: file too large (%lld bytes; the limit is 2 GiB)\n", path.c_str(),
         static_cast<long long>(status.st_size));
  return static_cast<std::int32_t>(status.st_size);
}

std::uint64_t file_length(const FileDescriptor& file, const std::string& path) {
  struct stat status {};
  if (::fstat(file.fd, &status) != 0)
    fail("Could not read %s (%s)\n", path.c_str(), std::strerror(errno));
  return status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

namespace {

// One read call moves at most this much on Linux; ask for no more.
constexpr std::size_t kMaxTransfer = 0x7ffff000;

std::size_t read_loop(const FileDescriptor& file, const std::string& path,
                      std::span<std::uint8_t> into, const std::uint64_t* offset) {
  std::size_t done = 0;
  while (done < into.size()) {
    const std::size_t want = std::min(into.size() - done, kMaxTransfer);
    const ssize_t got =
        offset ? ::pread(file.fd, into.data() + done, want, static_cast<off_t>(*offset + done))
               : ::read(file.fd, into.data() + done, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail("Could not read %s (%s)\n", path.c_str(), std::strerror(errno));
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

[[noreturn]] void fail_write(const std::string& path, int error) {
  fail("Could not write %s (%s)\n", path.c_str(), std::strerror(error));
}

}  // namespace

std::size_t read_or_exit(const FileDescriptor& file, const std::string& path,
                         std::span<std::uint8_t> into) {
  return read_loop(file, path, into, nullptr);
}

std::size_t read_at_or_exit(const FileDescriptor& file, const std::string& path,
                            std::span<std::uint8_t> into, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(INT64_MAX) - into.size()) return 0;
  return read_loop(file, path, into, &offset);
}

namespace {

// An existing regular file whose first bytes are a CRX image's or archive's magic.
bool holds_crx_data(const FileDescriptor& file) {
  struct stat status {};
  if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  std::uint8_t magic[4] = {};
  if (::pread(file.fd, magic, sizeof magic, 0) != static_cast<ssize_t>(sizeof magic)) return false;
  return std::memcmp(magic, "CRXG", 4) == 0 || std::memcmp(magic, "CRXB", 4) == 0;
}

}  // namespace

FileDescriptor open_output(const std::string& path, const OutputRules& rules) {
  if (rules.written != nullptr &&
      !rules.written->insert(std::filesystem::path(path).lexically_normal().string()).second)
    report("%s: written again; the earlier output is replaced\n", path.c_str());
  const int link_flag = rules.follow_links ? 0 : O_NOFOLLOW;
  if (!rules.keep_crx_files) return open_or_exit(path, kWriteFlags | link_flag, kWriteMode);

  // Not truncated yet: the first bytes are looked at through this descriptor, and the
  // same descriptor then empties the file. A file that may be written but not read
  // cannot be looked at, and is replaced as before.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | link_flag, kWriteMode);
  if (fd == -1 && errno == EACCES)
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | link_flag, kWriteMode);
  if (fd == -1) fail("Could not open %s (%s)\n", path.c_str(), std::strerror(errno));
  FileDescriptor out(fd);
  if (holds_crx_data(out)) fail("%s: is a CRX file; not replaced by the picture\n", path.c_str());
  struct stat status {};
  if (::fstat(out.fd, &status) == 0 && S_ISREG(status.st_mode) && ::ftruncate(out.fd, 0) != 0)
    fail("Could not write %s (%s)\n", path.c_str(), std::strerror(errno));
  return out;
}

void write_file(const std::string& path,
                std::initializer_list<std::span<const std::uint8_t>> pieces,
                const OutputRules& rules) {
  FileDescriptor out = open_output(path, rules);
  std::vector<iovec> pending;
  pending.reserve(pieces.size());
  for (auto piece : pieces) {
    // iovec wants a mutable pointer; writev only reads through it.
    if (!piece.empty()) pending.push_back({const_cast<std::uint8_t*>(piece.data()), piece.size()});
  }
  std::size_t first = 0;
  while (first < pending.size()) {
    const int count = static_cast<int>(std::min<std::size_t>(pending.size() - first, IOV_MAX));
    const ssize_t wrote = ::writev(out.fd, pending.data() + first, count);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      fail_write(path, errno);
    }
    if (wrote == 0) fail_write(path, EIO);
    // Step over what went out; a short write continues inside a piece.
    auto left = static_cast<std::size_t>(wrote);
    while (first < pending.size() && left >= pending[first].iov_len) {
      left -= pending[first].iov_len;
      ++first;
    }
    if (left > 0) {
      pending[first].iov_base = static_cast<std::uint8_t*>(pending[first].iov_base) + left;
      pending[first].iov_len -= left;
    }
  }
  const int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) fail_write(path, errno);
}

std::uint64_t copy_range_to_file(const FileDescriptor& input, const std::string& input_path,
                                 const std::string& out_path, std::uint64_t offset,
                                 std::uint32_t size, const OutputRules& rules) {
  const std::uint64_t input_size = file_length(input, input_path);
  const std::uint64_t held =
      offset < input_size ? std::min<std::uint64_t>(size, input_size - offset) : 0;
  Buffer range;
  if (!allocate_uninitialized(range, held)) fail_out_of_memory(out_path, held);
  // A file that shrank since its size was taken gives fewer bytes, never stale ones.
  range.size = read_at_or_exit(input, input_path, range.span(), offset);
  write_file(out_path, range.span(), rules);
  return range.size;
}

Buffer read_whole_file(const std::string& path) {
  FileDescriptor in = open_or_exit(path, kReadFlags, 0);
  const std::int32_t size = file_size(in, path);
  Buffer whole;
  if (!allocate_uninitialized(whole, static_cast<std::uint64_t>(size)))
    fail_out_of_memory(path, static_cast<std::uint64_t>(size));
  // A file that shrank since the size query gives a shorter buffer, never stale bytes.
  whole.size = read_or_exit(in, path, whole.span());
  return whole;
}

void fail_out_of_memory(const std::string& what, std::uint64_t size) {
  fail("%s: not enough memory for %llu bytes\n", what.c_str(),
       static_cast<unsigned long long>(size));
}

}  // namespace crx
