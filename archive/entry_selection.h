// Which entries of each FILE a run takes: --include and --exclude patterns on their names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace crx {

struct ListedFile;

struct EntrySelection {
  std::vector<std::string> include;  // none: every entry is included
  std::vector<std::string> exclude;  // wins over `include`
  bool ignore_case = false;
};

// True when `selection` takes every entry, as a run without patterns does.
[[nodiscard]] bool selects_everything(const EntrySelection& selection);

// True when the entry called `name` (its bytes as the archive holds them; for a CRX image
// FILE, its file name) is taken: matched by an include pattern, or there is none, and by no
// exclude pattern. Shell patterns, where "*" and "?" match "/" too.
[[nodiscard]] bool is_selected(const EntrySelection& selection, std::string_view name);

// The name of a CRX image FILE's one entry: its file name, without its directory.
[[nodiscard]] std::string image_entry_name(const std::string& path);

// Drops the rows of `listed` that `selection` does not take, with their problems; returns
// how many it dropped.
std::uint64_t drop_unselected(const EntrySelection& selection, ListedFile& listed);

}  // namespace crx
