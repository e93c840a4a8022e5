// Extracting every entry of a CRXB archive.
#pragma once

#include <string>

namespace crx {

// Extracts the archive at `archive_path` into its directory, entries in ascending order
// of data offset: difference entries composed over their base, CRX images as BMP files,
// everything else byte for byte. Returns the program's exit status.
int extract_crxb(const std::string& archive_path);

// The same with the outputs named from `archive_prefix` instead of the archive's stem.
int extract_crxb(const std::string& archive_path, const std::string& archive_prefix);

}  // namespace crx
