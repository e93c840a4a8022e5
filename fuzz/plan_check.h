// What the archive targets check of the plan of an archive: its rows name outputs inside the
// run's directory, and the files in that directory are the ones the tools may write.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "archive/listing.h"
#include "common/file_io.h"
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

// The plan of `archive` (the bytes of `archive_name`, already written in `dir`), listed
// from memory. It runs inside `dir` with a relative name, so that the rows name the
// entries' outputs rather than the sandbox's path.
[[nodiscard]] inline ListedFile planned(const std::filesystem::path& dir,
                                        const std::string& archive_name,
                                        std::span<const std::uint8_t> archive) {
  static const FileDescriptor start_directory(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  require(start_directory.fd >= 0);
  require(::chdir(dir.c_str()) == 0);
  ListedOutputs outputs;
  ListedFile listed = list_bytes(archive_name, archive, "", outputs);
  require(::fchdir(start_directory.fd) == 0);
  require(!listed.failed);
  return listed;
}

// The files the rows say extraction writes. Outputs are named relative to the run's
// directory: none may leave it.
[[nodiscard]] inline std::set<std::string> outputs_of(const ListedFile& listed) {
  std::set<std::string> names;
  for (const ListedEntry& entry : listed.entries) {
    if (!entry.output) continue;
    require(!entry.output->empty() && entry.output->front() != '/');
    names.insert(*entry.output);
  }
  return names;
}

}  // namespace crx::fuzz
