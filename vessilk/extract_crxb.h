// Extracting every entry of a CRXB archive.
#pragma once

#include <string_view>

#include "common/diagnostics.h"
#include "common/error.h"

namespace crx {

// Extracts the archive at `archive_path` into its directory, entries in ascending order
// of data offset: difference entries composed over their base, CRX images as BMP files,
// everything else byte for byte. A file that is not a CRXB archive is warned about and
// left alone. The first error (reading the archive, or any output) stops the extraction;
// what was written before it stays.
[[nodiscard]] Status extract_crxb(std::string_view archive_path, Diagnostics& diagnostics);

// The same with the outputs named from `archive_prefix` instead of the archive's stem.
[[nodiscard]] Status extract_crxb(std::string_view archive_path, std::string_view archive_prefix,
                                  Diagnostics& diagnostics);

}  // namespace crx
