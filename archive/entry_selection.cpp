// Which entries of each FILE a run takes: --include and --exclude patterns on their names.
#include "archive/entry_selection.h"

#include <fnmatch.h>

#include <algorithm>

#include "archive/listing.h"

namespace crx {

namespace {

// Entry names are matched against shell patterns with fnmatch. is_selected decides on a single
// name, and drop_unselected applies it to a whole listing while keeping the file's problem total
// in step with the rows left.
bool matches_any(const std::vector<std::string>& patterns, const std::string& name, int flags) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
    return ::fnmatch(pattern.c_str(), name.c_str(), flags) == 0;
  });
}

}  // namespace

bool selects_everything(const EntrySelection& selection) {
  return selection.include.empty() && selection.exclude.empty();
}

bool is_selected(const EntrySelection& selection, std::string_view name) {
  if (selects_everything(selection)) return true;
  // No FNM_PATHNAME nor FNM_PERIOD: a name's "/" and leading "." are bytes like any other.
  const int flags = selection.ignore_case ? FNM_CASEFOLD : 0;
  // fnmatch needs a NUL-terminated string, which a view doesn't guarantee.
  const std::string terminated(name);
  // With include "*.bmp" and exclude "a*", "a.bmp" passes here but is rejected below.
  if (!selection.include.empty() && !matches_any(selection.include, terminated, flags))
    return false;
  return !matches_any(selection.exclude, terminated, flags);
}

std::string image_entry_name(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::uint64_t drop_unselected(const EntrySelection& selection, ListedFile& listed) {
  if (selects_everything(selection)) return 0;
  // Keeps the rows' order and, unlike remove_if, leaves the dropped rows intact for the loop
  // below.
  const auto kept = std::stable_partition(
      listed.entries.begin(), listed.entries.end(),
      [&](const ListedEntry& entry) { return is_selected(selection, entry.name); });
  // The min stops the unsigned total from wrapping below zero.
  for (auto dropped = kept; dropped != listed.entries.end(); ++dropped)
    listed.problems -= std::min<std::uint64_t>(listed.problems, dropped->problems.size());
  // Counted before erase invalidates kept.
  const auto count = static_cast<std::uint64_t>(listed.entries.end() - kept);
  listed.entries.erase(kept, listed.entries.end());
  return count;
}

}  // namespace crx
