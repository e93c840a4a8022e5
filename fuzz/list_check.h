// What the archive targets check of crxtools list: it writes nothing, its rows render as
// JSON and as a table, and its outputs are the files extraction then writes.
#pragma once

#include <algorithm>
#include <filesystem>
#include <set>
#include <span>
#include <string>

#include "crxtools/list.h"
#include "crxtools/list_output.h"
#include "crxtools/shown_text.h"
#include "fuzz/harness.h"

namespace crx::fuzz {

// Every file in `dir`, by name.
[[nodiscard]] inline std::set<std::string> files_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

// Lists `archive_path` (in `dir`, listed beside itself) and returns the names of the files
// the rows say extraction writes. The listing must leave `dir` as it was, and each row
// must give a JSON object and a table with no byte that could act on a terminal.
[[nodiscard]] inline std::set<std::string> listed_outputs(const std::filesystem::path& dir,
                                                          const std::string& archive_path) {
  const std::set<std::string> before = files_in(dir);
  ListedOutputs outputs;
  const ListedFile listed = list_file(archive_path, "", outputs);
  require(!listed.failed);
  require(files_in(dir) == before);

  // Rendering is checked on the first rows only: an archive of thousands of records has
  // nothing more to show there, and instrumented serialising would cost most of the time.
  // The JSON serialiser replaces what is not UTF-8, so what is checked is that the exact
  // bytes go into a _hex field exactly where that happened.
  const std::span<const ListedEntry> rendered =
      std::span(listed.entries).first(std::min<std::size_t>(listed.entries.size(), 16));
  for (const ListedEntry& entry : rendered) {
    // Inside a JSON string every quote is escaped, so `,"key":` is only ever a key.
    const std::string object = listing_json_object(entry);
    require((object.find(",\"name_hex\":") != std::string::npos) == !is_valid_utf8(entry.name));
    require((object.find(",\"output_hex\":") != std::string::npos) ==
            (entry.output && !is_valid_utf8(*entry.output)));
  }
  std::set<std::string> names;
  const std::string prefix = (dir / "").string();
  for (const ListedEntry& entry : listed.entries) {
    if (!entry.output) continue;
    require(entry.output->compare(0, prefix.size(), prefix) == 0);
    names.insert(entry.output->substr(prefix.size()));
  }
  const std::string table = listing_table(archive_path, rendered);
  require(is_valid_utf8(table));
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto byte = static_cast<unsigned char>(table[i]);
    require(table[i] == '\n' || (byte >= 0x20 && byte != 0x7f));
    // No C1 control either (U+0080 to U+009F, two bytes each).
    require(
        !(byte == 0xc2 && i + 1 < table.size() && static_cast<unsigned char>(table[i + 1]) < 0xa0));
  }
  return names;
}

}  // namespace crx::fuzz
