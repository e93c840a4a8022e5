// What the archive targets check of crxtools list: it writes nothing, its rows render as
// JSON and as a table, and its outputs are the files extraction then writes.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "archive/listing.h"
#include "common/escape.h"
#include "common/file_io.h"
#include "crxtools/list_output.h"
#include "fuzz/harness.h"

namespace crx::fuzz {

// Every entry of `dir`, by name; nothing but regular files may be there (the tools create
// no directories). One scan of the directory.
[[nodiscard]] inline std::set<std::string> files_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    require(entry.is_regular_file());
    names.insert(entry.path().filename().string());
  }
  return names;
}

// True when each name in `names` is `input_name` or starts with `output_prefix`: the tools
// write only next to their input.
[[nodiscard]] inline bool only_outputs_of(const std::set<std::string>& names,
                                          std::string_view input_name,
                                          std::string_view output_prefix) {
  return std::all_of(names.begin(), names.end(), [&](const std::string& name) {
    return name == input_name || name.starts_with(output_prefix);
  });
}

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

// Lists `archive` (the bytes of `archive_name`, already written in `dir`) from memory and
// returns the names of the files the rows say extraction writes. The listing must leave
// `dir` holding just `files_before`, and each row must give a JSON object and a table with
// no byte that could act on a terminal. The listing runs inside `dir` with a relative name,
// so that the rows render the names of the entries rather than the sandbox's path.
[[nodiscard]] inline std::set<std::string> listed_outputs(
    const std::filesystem::path& dir, const std::string& archive_name,
    std::span<const std::uint8_t> archive, const std::set<std::string>& files_before) {
  static const FileDescriptor start_directory(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  require(start_directory.fd >= 0);
  require(::chdir(dir.c_str()) == 0);
  ListedOutputs outputs;
  const ListedFile listed = list_bytes(archive_name, archive, "", outputs);
  require(::fchdir(start_directory.fd) == 0);
  require(!listed.failed);
  require(files_in(dir) == files_before);

  // Rendering is checked on the first rows only: an archive of thousands of records has
  // nothing more to show there, and instrumented serialising would cost most of the time.
  // The JSON serialiser replaces what is not UTF-8, so what is checked is that the exact
  // bytes go into a _hex field exactly where that happened.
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

  // Outputs are named relative to `dir`: none may leave it.
  std::set<std::string> names;
  for (const ListedEntry& entry : listed.entries) {
    if (!entry.output) continue;
    require(!entry.output->empty() && entry.output->front() != '/');
    names.insert(*entry.output);
  }
  return names;
}

}  // namespace crx::fuzz
