// What the plan targets check of a listing's two forms: JSON with _hex fields exactly where
// a name is not UTF-8, and a table with no byte that could act on a terminal.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "archive/listing.h"
#include "archive/listing_output.h"
#include "common/escape.h"
#include "fuzz/harness.h"

namespace crx::fuzz {

// The table's bytes: valid UTF-8 with no byte that could act on a terminal, neither a C0
// control (but the line feeds) nor DEL nor a C1 control (U+0080 to U+009F, two bytes each).
CRX_FUZZ_UNINSTRUMENTED inline bool shows_safely(std::string_view table) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto byte = static_cast<unsigned char>(table[i]);
    if (table[i] != '\n' && (byte < 0x20 || byte == 0x7f)) return false;
    if (byte == 0xc2 && i + 1 < table.size() && static_cast<unsigned char>(table[i + 1]) < 0xa0)
      return false;
  }
  return true;
}

// True when `object` holds `key_text`, a key with its quotes and colon, after a comma.
// Inside a JSON string every quote is escaped, so `,"key":` is only ever a key.
CRX_FUZZ_UNINSTRUMENTED inline bool has_key(std::string_view object, std::string_view key_text) {
  return object.find(key_text) != std::string_view::npos;
}

// Each of the first rows of `listed` (of the FILE `archive_name`) gives a JSON object and a
// table with no byte that could act on a terminal. Only the first rows: an archive of
// thousands of records has nothing more to show there. The JSON serialiser replaces what
// is not UTF-8, so what is checked is that the exact bytes go into a _hex field exactly
// where that happened.
inline void require_renders_safely(const std::string& archive_name, const ListedFile& listed) {
  const std::span<const ListedEntry> rendered =
      std::span(listed.entries).first(std::min<std::size_t>(listed.entries.size(), 16));
  for (const ListedEntry& entry : rendered) {
    const std::string object = listing_json_object(entry);
    require(has_key(object, ",\"name_hex\":") == !is_valid_utf8(entry.name));
    require(has_key(object, ",\"output_hex\":") == (entry.output && !is_valid_utf8(*entry.output)));
  }
  const std::string table = listing_table(archive_name, rendered);
  require(is_valid_utf8(table));
  require(shows_safely(table));
}

}  // namespace crx::fuzz
