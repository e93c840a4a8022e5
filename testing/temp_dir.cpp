// Scratch directories and whole-file helpers for tests.
#include "testing/temp_dir.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace crx::test {
namespace {

// Makes scratch directories and moves whole files between memory and disk through POSIX
// descriptors. A failed system call ends in fail(), which throws std::runtime_error with the path
// and the errno text. ScopedFd closes the descriptor when such a throw leaves a function halfway.
[[noreturn]] void fail(const std::string& what, const std::string& path, int error_number) {
  throw std::runtime_error(what + " " + path + " (" + std::strerror(error_number) + ")");
}

// Closes a descriptor on every way out of the function that opened it.
struct ScopedFd {
  // Negative means there is nothing to close: open failed, or write_bytes took the descriptor
  // back.
  int fd;
  explicit ScopedFd(int descriptor) : fd(descriptor) {}
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ~ScopedFd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

TempDir::TempDir() {
  // mkdtemp overwrites the six X in place, so it needs a writable string, and `path` is set only
  // once it has succeeded.
  std::string pattern = (std::filesystem::temp_directory_path() / "crx-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fail("cannot create directory", pattern, errno);
  path = pattern;
}

TempDir::~TempDir() {
  // With an error code, remove_all reports a failed removal there instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::string TempDir::file(std::string_view name) const {
  return (path / name).string();
}

void write_bytes(const std::string& path, std::span<const std::uint8_t> bytes) {
  ScopedFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (file.fd < 0) fail("write_bytes: cannot open", path, errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(file.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 sets no errno, so EIO stands in; going on would loop forever.
    if (n <= 0) fail("write_bytes: cannot write", path, n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  const int fd = file.fd;
  // Given up before closing, so that the throw below cannot make the destructor close the same
  // number twice.
  file.fd = -1;
  if (::close(fd) != 0) fail("write_bytes: cannot close", path, errno);
}

std::vector<std::uint8_t> read_bytes(const std::string& path) {
  ScopedFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) fail("read_bytes: cannot open", path, errno);
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(file.fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("read_bytes: cannot read", path, errno);
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

std::vector<std::string> list_files(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    // is_directory() follows links, so a link to a directory needs the second test to be listed.
    if (entry.is_directory() && !entry.is_symlink()) continue;
    names.push_back(entry.path().lexically_relative(dir).generic_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace crx::test
