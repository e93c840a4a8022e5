// Output names derived from input paths.
#include "common/path.h"

namespace crx {

namespace {
// Derives and checks names purely as text, without asking the file system, and takes both slashes
// as separators.
bool is_separator(char c) {
  return c == '/' || c == '\\';
}
}  // namespace

std::string path_stem(std::string_view path, bool drop_directory) {
  std::string stem(path);
  const std::size_t last_separator = stem.find_last_of("/\\");
  const std::size_t last_dot = stem.rfind('.');
  // In "d.x/e" the dot (1) lies before the separator (3), so nothing is cut.
  if (last_dot != std::string::npos &&
      (last_separator == std::string::npos || last_dot > last_separator)) {
    stem.resize(last_dot);
  }
  if (drop_directory && last_separator != std::string::npos) {
    // The extension was cut behind the separator, so its index still holds.
    stem.erase(0, last_separator + 1);
  }
  return stem;
}

std::string entry_bmp_path(std::string_view prefix, std::string_view name) {
  return std::string(prefix) + path_stem(name, false) + ".bmp";
}

bool has_parent_component(std::string_view name) {
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    // Compares whole components: "a/.." matches at start 2, while "..a" does not.
    if (name.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace crx
