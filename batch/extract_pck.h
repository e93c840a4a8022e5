// Extracting every entry of a PCK archive, one at a time.
#pragma once

#include <functional>
#include <string_view>

#include "common/diagnostics.h"
#include "common/error.h"

namespace crx {

// Extracts every entry of the archive at `archive_path` into the archive's directory,
// each as "<archive stem>+<name>", on the calling thread, one entry held at a time. Each
// entry's messages are handed to `deliver` as soon as it is done. A file that is not a PCK
// archive, or whose directory is cut short, is warned about and left alone. The first
// error (opening or reading the archive, or any output) stops the extraction; what was
// written before it stays.
[[nodiscard]] Status extract_pck(std::string_view archive_path,
                                 const std::function<void(Diagnostics&)>& deliver);

// The same with the messages gathered in `diagnostics`.
[[nodiscard]] Status extract_pck(std::string_view archive_path, Diagnostics& diagnostics);

}  // namespace crx
