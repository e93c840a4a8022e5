// Extracting every entry of a CRXB archive.
#pragma once

#include <functional>
#include <string_view>

#include "common/diagnostics.h"
#include "common/error.h"

namespace crx {

// Extracts the archive at `archive_path` into its directory, entries in ascending order
// of data offset: difference entries composed over their base, CRX images as BMP files,
// everything else byte for byte. Pictures are decoded by `jobs` workers at once (0: every
// core this process may use); what is written and said does not depend on their number.
// Each entry's messages are handed to `deliver` as soon as that entry is done, in order.
// A file that is not a CRXB archive is warned about and left alone. The first error
// (reading the archive, or any output) stops the extraction; what was written before it
// stays, and nothing after it is written.
[[nodiscard]] Status extract_crxb(std::string_view archive_path, unsigned jobs,
                                  const std::function<void(Diagnostics&)>& deliver);

// The same on the calling thread alone (as a fuzz target or a benchmark of the walk
// wants it), with the messages gathered in `diagnostics`.
[[nodiscard]] Status extract_crxb(std::string_view archive_path, Diagnostics& diagnostics);

}  // namespace crx
