// Outputs written aside and placed at their names in one step: a path holds the earlier
// file or the complete new one, never a file cut short.
#include "common/placed_output.h"

#include <linux/fs.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "common/output_directory.h"
#include "common/signal_cleanup.h"

namespace crx {

namespace {

std::atomic<bool> hidden_names_only{false};
std::atomic<bool> proc_paths_only{false};

// Whether the kernel links an unnamed file by its descriptor (AT_EMPTY_PATH): newer ones
// do for any process, older ones only with CAP_DAC_READ_SEARCH, refusing it as ENOENT.
enum class ByDescriptor : std::uint8_t { kNotTried, kLinks, kRefused };
std::atomic<ByDescriptor> by_descriptor{ByDescriptor::kNotTried};

// How a directory takes new files aside: unnamed files linked into place, or hidden names.
// Found by the first output there, kept for the run.
enum class AsideWay : std::uint8_t { kUnnamed, kHiddenName };
std::mutex ways_lock;
std::map<std::pair<dev_t, ino_t>, AsideWay> known_ways;

// The errors of a filesystem that has no unnamed files.
bool no_unnamed_files(int error_number) {
  return error_number == EOPNOTSUPP || error_number == EISDIR || error_number == EINVAL;
}

std::string random_hidden_name() {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits))
    bits = (static_cast<std::uint64_t>(::getpid()) << 32) ^ ++counter;
  constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = ".crx-";
  for (int letter = 0; letter < 8; ++letter) {
    name += kLetters[bits % kLetters.size()];
    bits /= kLetters.size();
  }
  return name;
}

// Tries new random names while one is taken.
constexpr int kNameAttempts = 8;

std::string proc_path(const FileDescriptor& file) {
  return "/proc/self/fd/" + std::to_string(file.fd);
}

// The unnamed file `file` linked as `name` in `directory`: 0, or the errno. By its
// descriptor where the kernel allows it (no path through /proc to resolve), else through
// its /proc/self/fd name, which needs no privilege; a refusal of the first is learnt once.
int link_unnamed(const FileDescriptor& file, int directory, const char* name) {
  const ByDescriptor tried = by_descriptor.load(std::memory_order_relaxed);
  if (!proc_paths_only && tried != ByDescriptor::kRefused) {
    if (::linkat(file.fd, "", directory, name, AT_EMPTY_PATH) == 0) {
      if (tried == ByDescriptor::kNotTried) by_descriptor = ByDescriptor::kLinks;
      return 0;
    }
    if (errno != ENOENT && errno != EPERM) return errno;
  }
  const std::string source = proc_path(file);
  if (::linkat(AT_FDCWD, source.c_str(), directory, name, AT_SYMLINK_FOLLOW) != 0) return errno;
  // The same link by descriptor failed: the kernel refuses that way, not the link.
  if (!proc_paths_only && tried == ByDescriptor::kNotTried) by_descriptor = ByDescriptor::kRefused;
  return 0;
}

// A fresh hidden name given by `make` (0, or the errno), noted for the signal handler
// before the name exists; new random names are tried while one is taken.
template <typename Make>
int under_hidden_name(PlacedOutput& output, Make&& make) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = random_hidden_name();
    const int slot = note_hidden_name(output.directory->fd.fd, name);
    const int error_number = make(name);
    if (error_number == 0) {
      hidden_name_made(slot);
      output.hidden = std::move(name);
      output.hidden_slot = slot;
      return 0;
    }
    forget_hidden_name(slot);
    if (error_number != EEXIST) return error_number;
  }
  return EEXIST;
}

// The unnamed file `output.file` linked at a hidden name.
int link_at_hidden_name(PlacedOutput& output) {
  return under_hidden_name(output, [&](const std::string& name) {
    return link_unnamed(output.file, output.directory->fd.fd, name.c_str());
  });
}

// A new file made under a hidden name, as `output.file`.
int create_under_hidden_name(PlacedOutput& output) {
  return under_hidden_name(output, [&](const std::string& name) {
    output.file =
        FileDescriptor(::openat(output.directory->fd.fd, name.c_str(),
                                O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, kWriteMode));
    return output.file.fd >= 0 ? 0 : errno;
  });
}

void remove_hidden_name(PlacedOutput& output) {
  if (output.hidden.empty()) return;
  (void)::unlinkat(output.directory->fd.fd, output.hidden.c_str(), 0);
  forget_hidden_name(output.hidden_slot);
  output.hidden.clear();
  output.hidden_slot = -1;
}

// The hidden name given up once the file has its own.
void hidden_name_placed(PlacedOutput& output) {
  forget_hidden_name(output.hidden_slot);
  output.hidden.clear();
  output.hidden_slot = -1;
}

// How the output's directory takes new files aside, as far as the run knows it: learnt once
// per directory, kept with its descriptor.
std::optional<AsideWay> known_way(PlacingDirectory& directory) {
  if (const std::uint8_t way = directory.aside_way.load(std::memory_order_relaxed); way != 0)
    return static_cast<AsideWay>(way - 1);
  struct stat status {};
  if (::fstat(directory.fd.fd, &status) != 0) return std::nullopt;
  const std::scoped_lock hold(ways_lock);
  const auto known = known_ways.find({status.st_dev, status.st_ino});
  if (known == known_ways.end()) return std::nullopt;
  directory.aside_way.store(static_cast<std::uint8_t>(known->second) + 1,
                            std::memory_order_relaxed);
  return known->second;
}

void learn_way(PlacingDirectory& directory, AsideWay way) {
  directory.aside_way.store(static_cast<std::uint8_t>(way) + 1, std::memory_order_relaxed);
  struct stat status {};
  if (::fstat(directory.fd.fd, &status) != 0) return;
  const std::scoped_lock hold(ways_lock);
  known_ways[{status.st_dev, status.st_ino}] = way;
}

// A new file aside in the output's directory, the way the directory takes: 0, or the errno.
// The first unnamed file of a directory is linked once at a hidden name and unlinked, to
// learn whether the kernel lets it be named (not without /proc, nor on every filesystem).
int create_aside(PlacedOutput& output) {
  std::optional<AsideWay> way = known_way(*output.directory);
  if (hidden_names_only) way = AsideWay::kHiddenName;
  if (way != AsideWay::kHiddenName) {
    output.file = FileDescriptor(
        ::openat(output.directory->fd.fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kWriteMode));
    const int error_number = output.file.fd >= 0 ? 0 : errno;
    if (error_number != 0 && !no_unnamed_files(error_number)) return error_number;
    if (error_number == 0 && way == AsideWay::kUnnamed) return 0;
    way = error_number == 0 && link_at_hidden_name(output) == 0 ? AsideWay::kUnnamed
                                                                : AsideWay::kHiddenName;
    // A file that had a name once cannot be linked again: the output takes a fresh one.
    remove_hidden_name(output);
    output.file = FileDescriptor();
    learn_way(*output.directory, *way);
    if (way == AsideWay::kUnnamed) return create_aside(output);
  }
  return create_under_hidden_name(output);
}

// The output's directory and its name there, when it is placed; false when it is written in
// place as given (what it names is no regular file, or opening it gives today's error).
Result<bool> locate(PlacedOutput& output, const OutputRules& rules) {
  const std::string& path = output.path;
  if (rules.directory != nullptr && path.starts_with(rules.directory->path)) {
    const std::string_view relative = std::string_view(path).substr(rules.directory->path.size());
    const std::size_t slash = relative.rfind('/');
    output.name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    if (output.name.empty() || output.name == "." || output.name == "..") return false;
    Result<std::shared_ptr<PlacingDirectory>> directory = placing_directory(
        *rules.directory, slash == std::string::npos ? "" : relative.substr(0, slash + 1), path);
    if (!directory) return directory.take_error();
    output.directory = std::move(*directory);
    return true;
  }
  std::string where = path;
  if (rules.follow_links) {
    // A typed path is followed to what it names; a link on the way stays as it is.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
      struct stat link {};
      if (errno != ENOENT || (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)))
        return false;
    } else {
      if (!S_ISREG(status.st_mode)) return false;
      std::error_code failed;
      where = std::filesystem::canonical(path, failed).string();
      if (failed) return false;
    }
  }
  const std::size_t slash = where.rfind('/');
  output.name = slash == std::string::npos ? where : where.substr(slash + 1);
  if (output.name.empty() || output.name == "." || output.name == "..") return false;
  const std::string directory = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                                           : where.substr(0, slash);
  output.directory = std::make_shared<PlacingDirectory>();
  output.directory->fd =
      FileDescriptor(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return output.directory->fd.fd >= 0;
}

// What stands at the output's name now.
struct Existing {
  bool present = false;
  bool regular = false;
  mode_t mode = 0;
  nlink_t links = 0;
};

// The file at the output's name, checked as opening it for writing would check it.
Result<Existing> look_at_existing(const PlacedOutput& output, const OutputRules& rules) {
  struct stat status {};
  if (::fstatat(output.directory->fd.fd, output.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return Existing{};
    return system_error(ErrorKind::kOpen, output.path, errno);
  }
  if (rules.keep_existing) return Error{ErrorKind::kOutputKept, output.path};
  if (S_ISLNK(status.st_mode)) return system_error(ErrorKind::kOpen, output.path, ELOOP);
  if (S_ISDIR(status.st_mode)) return system_error(ErrorKind::kOpen, output.path, EISDIR);
  if (!S_ISREG(status.st_mode)) return Existing{true, false, 0, status.st_nlink};
  const FileDescriptor existing(
      ::openat(output.directory->fd.fd, output.name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
  if (existing.fd < 0) return system_error(ErrorKind::kOpen, output.path, errno);
  if (rules.is_kept != nullptr && is_kept_file(existing, rules.is_kept))
    return Error{ErrorKind::kCrxFileKept, output.path};
  if (::fstat(existing.fd, &status) != 0) return system_error(ErrorKind::kOpen, output.path, errno);
  // The permission bits only: a set-user-ID bit kept on a file now owned by this process's
  // user would lend it that user's rights.
  return Existing{true, true, static_cast<mode_t>(status.st_mode & 0777), status.st_nlink};
}

// The written file at the output's name where none is: 0, or the errno (EEXIST when one
// came meanwhile).
int link_at_name(PlacedOutput& output) {
  if (output.hidden.empty())
    return link_unnamed(output.file, output.directory->fd.fd, output.name.c_str());
  if (::linkat(output.directory->fd.fd, output.hidden.c_str(), output.directory->fd.fd,
               output.name.c_str(), 0) != 0)
    return errno;
  remove_hidden_name(output);
  return 0;
}

// The written file renamed over the earlier one: 0, or the errno.
int rename_over(PlacedOutput& output) {
  if (output.hidden.empty()) {
    if (const int error_number = link_at_hidden_name(output); error_number != 0)
      return error_number;
  }
  // Exchanged, the earlier file then unlinked under the hidden name: the same single step
  // for the output's name as a rename over it, without the writeback of the new file that
  // ext4 starts for a rename that replaces a file. A filesystem that cannot exchange names
  // (EINVAL) gets the rename.
  if (::renameat2(output.directory->fd.fd, output.hidden.c_str(), output.directory->fd.fd,
                  output.name.c_str(), RENAME_EXCHANGE) == 0) {
    if (::unlinkat(output.directory->fd.fd, output.hidden.c_str(), 0) != 0 && errno == EISDIR) {
      // A directory that came to the name meanwhile goes back to it.
      (void)::renameat2(output.directory->fd.fd, output.hidden.c_str(), output.directory->fd.fd,
                        output.name.c_str(), RENAME_EXCHANGE);
      return EISDIR;
    }
    hidden_name_placed(output);
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  if (::renameat(output.directory->fd.fd, output.hidden.c_str(), output.directory->fd.fd,
                 output.name.c_str()) != 0)
    return errno;
  hidden_name_placed(output);
  return 0;
}

Status close_output(PlacedOutput& output) {
  const int fd = output.file.fd;
  output.file.fd = -1;
  if (::close(fd) != 0) return system_error(ErrorKind::kWrite, output.path, errno);
  return std::nullopt;
}

}  // namespace

PlacedOutput::PlacedOutput(PlacedOutput&& other) noexcept
    : path(std::move(other.path)),
      directory(std::move(other.directory)),
      name(std::move(other.name)),
      file(std::move(other.file)),
      hidden(std::exchange(other.hidden, {})),
      hidden_slot(std::exchange(other.hidden_slot, -1)),
      in_place(other.in_place),
      follow_links(other.follow_links),
      fresh(other.fresh) {}

PlacedOutput& PlacedOutput::operator=(PlacedOutput&& other) noexcept {
  if (this != &other) {
    remove_hidden_name(*this);
    path = std::move(other.path);
    directory = std::move(other.directory);
    name = std::move(other.name);
    file = std::move(other.file);
    hidden = std::exchange(other.hidden, {});
    hidden_slot = std::exchange(other.hidden_slot, -1);
    in_place = other.in_place;
    follow_links = other.follow_links;
    fresh = other.fresh;
  }
  return *this;
}

PlacedOutput::~PlacedOutput() {
  remove_hidden_name(*this);
}

Result<PlacedOutput> start_output(std::string_view path, const OutputRules& rules,
                                  bool open_in_place) {
  PlacedOutput output;
  output.path = std::string(path);
  output.follow_links = rules.follow_links;
  Result<bool> located = locate(output, rules);
  if (!located) return located.take_error();
  if (*located) {
    Result<Existing> existing = look_at_existing(output, rules);
    if (!existing) return existing.take_error();
    output.fresh = !existing->present;
    if (!existing->present || existing->regular) {
      const int error_number = create_aside(output);
      if (error_number == 0) return output;
      // A directory that takes no new file: its one earlier output is written in place.
      if (!existing->present || existing->links > 1)
        return system_error(ErrorKind::kOpen, output.path, error_number);
    }
  }
  output.in_place = true;
  if (!open_in_place) return output;
  Result<FileDescriptor> opened = open_output_in_place(path, rules);
  if (!opened) return opened.take_error();
  output.file = std::move(*opened);
  return output;
}

Status write_pieces(PlacedOutput& output, std::span<const std::span<const std::uint8_t>> pieces) {
  std::vector<iovec> pending;
  pending.reserve(pieces.size());
  for (auto piece : pieces) {
    // iovec wants a mutable pointer; writev only reads through it.
    if (!piece.empty()) pending.push_back({const_cast<std::uint8_t*>(piece.data()), piece.size()});
  }
  std::size_t first = 0;
  while (first < pending.size()) {
    const int count = static_cast<int>(std::min<std::size_t>(pending.size() - first, IOV_MAX));
    const ssize_t wrote = ::writev(output.file.fd, pending.data() + first, count);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return system_error(ErrorKind::kWrite, output.path, errno);
    }
    if (wrote == 0) return system_error(ErrorKind::kWrite, output.path, EIO);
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
  return std::nullopt;
}

Status write_pieces_at(PlacedOutput& output, std::uint64_t offset,
                       std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
      return system_error(ErrorKind::kWrite, output.path, EFBIG);
    const ssize_t wrote =
        ::pwrite(output.file.fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return system_error(ErrorKind::kWrite, output.path, errno);
    }
    if (wrote == 0) return system_error(ErrorKind::kWrite, output.path, EIO);
    bytes = bytes.subspan(static_cast<std::size_t>(wrote));
    offset += static_cast<std::uint64_t>(wrote);
  }
  return std::nullopt;
}

Status set_output_size(PlacedOutput& output, std::uint64_t size) {
  if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    return system_error(ErrorKind::kWrite, output.path, EFBIG);
  while (::ftruncate(output.file.fd, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return system_error(ErrorKind::kWrite, output.path, errno);
  }
  return std::nullopt;
}

Status place_output(PlacedOutput& output, const OutputRules& rules) {
  if (output.in_place) return close_output(output);
  // Where nothing stood, the link is the look: it names the file only where nothing is now.
  if (output.fresh) {
    const int error_number = link_at_name(output);
    if (error_number == 0) return close_output(output);
    if (error_number != EEXIST) return system_error(ErrorKind::kWrite, output.path, error_number);
  }
  // A file that comes to the name between the look and the link is looked at in turn.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    Result<Existing> existing = look_at_existing(output, rules);
    if (!existing) return existing.take_error();
    int error_number = 0;
    if (!existing->present) {
      error_number = link_at_name(output);
      if (error_number == EEXIST) continue;
    } else {
      if (existing->regular && ::fchmod(output.file.fd, existing->mode) != 0)
        return system_error(ErrorKind::kWrite, output.path, errno);
      error_number = rename_over(output);
    }
    if (error_number != 0) return system_error(ErrorKind::kWrite, output.path, error_number);
    return close_output(output);
  }
  return system_error(ErrorKind::kWrite, output.path, EEXIST);
}

void write_aside_by_hidden_names(bool on) {
  hidden_names_only = on;
}

void link_through_proc_only(bool on) {
  proc_paths_only = on;
}

}  // namespace crx
