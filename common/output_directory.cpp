// Outputs opened below the directory they belong to, with no symbolic link followed on the way.
#include "common/output_directory.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

namespace crx {

namespace {

std::atomic<bool> components_only{false};
std::atomic<bool> openat2_missing{false};  // ENOSYS once: the kernel has no openat2

// How often openat2 is asked again when a rename elsewhere made it give up (EAGAIN)
// before the path is walked component by component instead.
constexpr int kOpenat2Attempts = 16;

// A descriptor, or the errno of the open that failed.
struct Opened {
  int fd = -1;
  int error = 0;
};

Opened failed(int error_number) {
  return Opened{-1, error_number};
}

// The kernel resolves the whole path and refuses any link on it (ELOOP) and any way out of
// the directory (EXDEV). `retry_elsewhere` is set when the open must be tried component by
// component instead: no openat2 (ENOSYS), a filter that forbids it (EPERM), or a path that
// kept changing under it (EAGAIN).
Opened open_with_openat2(int directory_fd, const std::string& relative, int flags, mode_t mode,
                         bool& retry_elsewhere) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;  // openat2 refuses a mode it does not use
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
  for (int attempt = 0; attempt < kOpenat2Attempts; ++attempt) {
    const long fd = ::syscall(SYS_openat2, directory_fd, relative.c_str(), &how, sizeof how);
    if (fd >= 0) return Opened{static_cast<int>(fd), 0};
    if (errno == EINTR || errno == EAGAIN) continue;
    if (errno == ENOSYS) openat2_missing = true;
    retry_elsewhere = errno == ENOSYS || errno == EPERM;
    return failed(errno == EXDEV ? ELOOP : errno);
  }
  retry_elsewhere = true;
  return failed(EAGAIN);
}

// True when a "/"-separated component of `relative` is "..".
bool has_parent_step(std::string_view relative) {
  while (true) {
    const std::size_t slash = relative.find('/');
    if (relative.substr(0, slash) == "..") return true;
    if (slash == std::string_view::npos) return false;
    relative.remove_prefix(slash + 1);
  }
}

bool is_link(int directory_fd, const std::string& name) {
  struct stat status {};
  return ::fstatat(directory_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISLNK(status.st_mode);
}

// The directory that holds the last component of `relative`, reached one directory at a
// time, each opened with O_NOFOLLOW from the one before: a link there opens as itself and
// is no directory (ENOTDIR, told apart from a plain file by a look at it). The path holds
// no "..". `held` keeps the directory once it lies below `directory_fd`; `last` is the
// last component ("." for none).
struct Parent {
  FileDescriptor held;
  int fd = -1;
  std::string last;
};

Opened walk_to_parent(int directory_fd, std::string_view relative, Parent& parent) {
  parent.fd = directory_fd;
  while (true) {
    const std::size_t slash = relative.find('/');
    const std::string name(relative.substr(0, slash));
    if (slash == std::string_view::npos) {
      parent.last = name.empty() ? "." : name;
      return Opened{parent.fd, 0};
    }
    relative.remove_prefix(slash + 1);
    if (name.empty() || name == ".") continue;
    const int next =
        ::openat(parent.fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      const int error_number = errno;
      return failed(error_number == ENOTDIR && is_link(parent.fd, name) ? ELOOP : error_number);
    }
    parent.held = FileDescriptor(next);
    parent.fd = parent.held.fd;
  }
}

Opened open_by_components(int directory_fd, std::string_view relative, int flags, mode_t mode) {
  Parent parent;
  if (const Opened walked = walk_to_parent(directory_fd, relative, parent); walked.fd < 0)
    return walked;
  const int fd = ::openat(parent.fd, parent.last.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  return fd >= 0 ? Opened{fd, 0} : failed(errno);
}

std::string_view below(const OutputDirectory& directory, std::string_view path) {
  return path.substr(std::min(directory.path.size(), path.size()));
}

}  // namespace

OutputDirectory open_output_directory(std::string_view output_prefix) {
  OutputDirectory directory;
  const std::size_t slash = output_prefix.rfind('/');
  if (slash != std::string_view::npos) directory.path = output_prefix.substr(0, slash + 1);
  const std::string opened = directory.path.empty() ? "." : directory.path;
  directory.fd = FileDescriptor(::open(opened.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (directory.fd.fd < 0) directory.open_error = errno;
  return directory;
}

Result<FileDescriptor> open_below(const OutputDirectory& directory, std::string_view path,
                                  int flags, mode_t mode) {
  const std::string terminated(path);
  if (directory.open_error != 0)
    return system_error(ErrorKind::kOpen, terminated, directory.open_error);
  const std::string relative =
      terminated.substr(std::min(directory.path.size(), terminated.size()));
  // openat2 would let "a/../b" through while it stays below; neither way takes it.
  if (has_parent_step(relative)) return system_error(ErrorKind::kOpen, terminated, ELOOP);
  Opened opened;
  bool retry_elsewhere = components_only || openat2_missing;
  if (!retry_elsewhere)
    opened = open_with_openat2(directory.fd.fd, relative, flags, mode, retry_elsewhere);
  if (retry_elsewhere) opened = open_by_components(directory.fd.fd, relative, flags, mode);
  if (opened.fd < 0) return system_error(ErrorKind::kOpen, terminated, opened.error);
  return FileDescriptor(opened.fd);
}

std::shared_ptr<PlacingDirectory> PlacingDirectories::open(int below, std::string_view relative,
                                                           int& error_number) {
  {
    const std::scoped_lock hold(lock_);
    if (const auto found = opened_.find(relative); found != opened_.end()) return found->second;
  }
  const std::string terminated = relative.empty() ? std::string(".") : std::string(relative) + ".";
  Opened opened;
  bool retry_elsewhere = components_only || openat2_missing;
  if (!retry_elsewhere)
    opened = open_with_openat2(below, terminated, O_PATH | O_DIRECTORY, 0, retry_elsewhere);
  if (retry_elsewhere) opened = open_by_components(below, terminated, O_PATH | O_DIRECTORY, 0);
  if (opened.fd < 0) {
    error_number = opened.error;
    return nullptr;
  }
  auto placing = std::make_shared<PlacingDirectory>();
  placing->fd = FileDescriptor(opened.fd);
  const std::scoped_lock hold(lock_);
  if (opened_.size() >= kMostKept) opened_.clear();
  // Two outputs may open one directory at once: the first kept serves every later one.
  return opened_.try_emplace(std::string(relative), std::move(placing)).first->second;
}

Result<std::shared_ptr<PlacingDirectory>> placing_directory(const OutputDirectory& directory,
                                                            std::string_view relative_parent,
                                                            std::string_view path) {
  if (directory.open_error != 0)
    return system_error(ErrorKind::kOpen, std::string(path), directory.open_error);
  if (has_parent_step(relative_parent))
    return system_error(ErrorKind::kOpen, std::string(path), ELOOP);
  int error_number = 0;
  std::shared_ptr<PlacingDirectory> opened =
      directory.placing->open(directory.fd.fd, relative_parent, error_number);
  if (!opened) return system_error(ErrorKind::kOpen, std::string(path), error_number);
  return opened;
}

bool reached_through_link(const OutputDirectory& directory, std::string_view path) {
  if (directory.open_error != 0) return false;
  const std::string_view relative = below(directory, path);
  if (has_parent_step(relative)) return true;
  Parent parent;
  const Opened walked = walk_to_parent(directory.fd.fd, relative, parent);
  if (walked.fd < 0) return walked.error == ELOOP;
  return is_link(parent.fd, parent.last);
}

int make_directories_below(const OutputDirectory& directory, std::string_view relative) {
  if (directory.open_error != 0) return directory.open_error;
  if (has_parent_step(relative)) return ELOOP;
  FileDescriptor held;
  int parent = directory.fd.fd;
  while (!relative.empty()) {
    const std::size_t slash = relative.find('/');
    const std::string name(relative.substr(0, slash));
    relative.remove_prefix(slash == std::string_view::npos ? relative.size() : slash + 1);
    if (name.empty() || name == ".") continue;
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return errno;
    const int next = ::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return errno == ENOTDIR && is_link(parent, name) ? ELOOP : errno;
    held = FileDescriptor(next);
    parent = held.fd;
  }
  return 0;
}

void walk_components_only(bool on) {
  components_only = on;
}

}  // namespace crx
