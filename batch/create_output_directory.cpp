// The directory given with -C: made when missing, every directory on the way included.
#include "batch/create_output_directory.h"

#include <filesystem>
#include <system_error>

namespace crx {

namespace {

namespace fs = std::filesystem;

// The first of `directory` and the directories above it that is a symbolic link to
// nothing, if one is.
std::optional<fs::path> dangling_link_on_the_way(const fs::path& directory) {
  for (fs::path at = directory; !at.empty(); at = at.parent_path()) {
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(at, error)) && !fs::exists(fs::status(at, error)))
      return at;
    if (at == at.parent_path()) break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> create_output_directory(const std::string& directory) {
  std::error_code error;
  fs::create_directories(directory, error);
  if (!error) return std::nullopt;
  if (const std::optional<fs::path> link = dangling_link_on_the_way(directory)) {
    std::error_code unreadable;
    const fs::path target = fs::read_symlink(*link, unreadable);
    const std::string where = *link == fs::path(directory) ? "it" : link->string();
    return "Could not create " + directory + " (" + where + " is a symbolic link to " +
           target.string() + ", which does not exist)";
  }
  return "Could not create " + directory + " (" + error.message() + ")";
}

}  // namespace crx
