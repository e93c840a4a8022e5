// The two forms of a listing: a table for people, and JSON for programs.
#pragma once

#include <span>
#include <string>

#include "archive/listing.h"

namespace crx {

// The rows of one FILE as a table under the FILE's name, every name and path escaped
// for the terminal.
[[nodiscard]] std::string listing_table(const std::string& file,
                                        std::span<const ListedEntry> entries);

// One JSON object per row, its fields in a fixed order; strings that are not valid UTF-8
// are given again, byte for byte, in a field of the same name ending "_hex".
[[nodiscard]] std::string listing_json_object(const ListedEntry& entry);

}  // namespace crx
