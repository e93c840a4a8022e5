// The regular files of a directory tree, for a directory given where a file is expected.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"

namespace crx {

struct DirectoryWalk {
  // In byte order of their paths: `root`, a "/" unless it ends with one, the path below it.
  std::vector<std::string> files;
  std::vector<Error> errors;  // directories below `root` that could not be read (kOpen)
};

// The regular files below `root`, and the symbolic links to regular files. A symbolic link
// to a directory is not followed (so no loop of links is ever walked), nor is the directory
// `skipped` (device and inode; none: every directory), nor anything that is neither a
// regular file nor a directory. kOpen when `root` itself cannot be read.
[[nodiscard]] Result<DirectoryWalk> walk_directory(
    const std::string& root, std::optional<std::pair<dev_t, ino_t>> skipped = std::nullopt);

}  // namespace crx
