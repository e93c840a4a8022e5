// The regular files of a directory tree, for a directory given where a file is expected.
#include "common/directory_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string_view>

#include "common/file_io.h"

namespace crx {

namespace {

using FileIdentity = std::pair<dev_t, ino_t>;

// Closes the directory stream (and with it the descriptor it was made from).
struct DirectoryStream {
  DIR* stream = nullptr;
  explicit DirectoryStream(DIR* opened) : stream(opened) {}
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;
  ~DirectoryStream() {
    if (stream != nullptr) ::closedir(stream);
  }
};

std::string joined(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.empty() && path.back() != '/') path += '/';
  return path.append(name);
}

struct Walker {
  std::optional<FileIdentity> skipped;
  std::set<FileIdentity> entered;    // each directory once, whatever mounts make of the tree
  std::vector<std::string> pending;  // directories found, not yet read
  DirectoryWalk walk;

  // Reads one directory: the root as the user named it, those below it without following
  // a link that took a directory's place since it was seen.
  Status read(const std::string& path, bool follow_link);
  void take_entry(int directory_fd, const std::string& directory, const char* name);
};

Status Walker::read(const std::string& path, bool follow_link) {
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW));
  if (fd < 0) return system_error(ErrorKind::kOpen, path, errno);
  DirectoryStream stream(::fdopendir(fd));
  if (stream.stream == nullptr) {
    const int error_number = errno;
    ::close(fd);
    return system_error(ErrorKind::kOpen, path, error_number);
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) return system_error(ErrorKind::kOpen, path, errno);
  if (!entered.emplace(status.st_dev, status.st_ino).second) return std::nullopt;
  while (const dirent* entry = ::readdir(stream.stream)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    take_entry(fd, path, entry->d_name);
  }
  return std::nullopt;
}

void Walker::take_entry(int directory_fd, const std::string& directory, const char* name) {
  struct stat status {};
  if (::fstatat(directory_fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (S_ISLNK(status.st_mode)) {
    // A link to a file is taken as the file; a link to a directory is left alone.
    if (::fstatat(directory_fd, name, &status, 0) == 0 && S_ISREG(status.st_mode))
      walk.files.push_back(joined(directory, name));
    return;
  }
  if (S_ISREG(status.st_mode)) {
    walk.files.push_back(joined(directory, name));
  } else if (S_ISDIR(status.st_mode)) {
    if (skipped && *skipped == FileIdentity{status.st_dev, status.st_ino}) return;
    pending.push_back(joined(directory, name));
  }
}

}  // namespace

Result<DirectoryWalk> walk_directory(const std::string& root,
                                     std::optional<std::pair<dev_t, ino_t>> skipped) {
  Walker walker{skipped, {}, {}, {}};
  if (Status failed = walker.read(root, true)) return std::move(*failed);
  while (!walker.pending.empty()) {
    const std::string directory = std::move(walker.pending.back());
    walker.pending.pop_back();
    if (Status failed = walker.read(directory, false))
      walker.walk.errors.push_back(std::move(*failed));
  }
  std::sort(walker.walk.files.begin(), walker.walk.files.end());
  return std::move(walker.walk);
}

}  // namespace crx
