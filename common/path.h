// Output names derived from input paths.
#pragma once

#include <string>
#include <string_view>

namespace crx {

// `path` without its last extension; with `drop_directory`, also without its directory.
// "/" and the backslash both separate directories; a dot before the last separator
// belongs to a directory and is kept.
[[nodiscard]] std::string path_stem(std::string_view path, bool drop_directory);

// The BMP file of an archive entry: `prefix` (the archive's stem and "+"), `name` without
// its extension, ".bmp". The cut never falls inside the prefix, so a dot in the archive's
// name cannot send every entry to one file beside the archive.
[[nodiscard]] std::string entry_bmp_path(std::string_view prefix, std::string_view name);

// True when `name` has a component of exactly two dots, bounded by "/", the backslash,
// or the start or end of the name: such a name could lead outside the output directory.
[[nodiscard]] bool has_parent_component(std::string_view name);

}  // namespace crx
