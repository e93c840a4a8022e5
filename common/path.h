// Output names derived from input paths.
#pragma once

#include <string>
#include <string_view>

namespace crx {

// `path` without its last extension; with `drop_directory`, also without its directory.
// "/" and the backslash both separate directories; a dot before the last separator
// belongs to a directory and is kept.
[[nodiscard]] std::string path_stem(std::string_view path, bool drop_directory);

// True when `name` has a component of exactly two dots, bounded by "/", the backslash,
// or the start or end of the name: such a name could lead outside the output directory.
[[nodiscard]] bool has_parent_component(std::string_view name);

}  // namespace crx
