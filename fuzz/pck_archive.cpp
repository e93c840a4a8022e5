// Fuzz target: a whole PCK archive extracted by hoardrift's walk, in a directory of its own,
// against the files its plan names and the bytes its records give.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "archive/input_kind.h"
#include "archive/pck_table.h"
#include "batch/extract_pck.h"
#include "common/byte_reader.h"
#include "common/file_io.h"
#include "common/path.h"
#include "fuzz/harness.h"
#include "fuzz/plan_check.h"
#include "testing/temp_dir.h"

namespace {

using crx::fuzz::require;

// The records of the entry table that the archive holds.
std::vector<crx::PckEntry> records_present(std::span<const std::uint8_t> archive) {
  std::vector<crx::PckEntry> records;
  if (archive.size() < 4) return records;
  const std::uint64_t entry_count = crx::get_le32_unchecked(archive, 0);
  const std::uint64_t table_offset = 4 + crx::kPckSkippedBytesPerEntry * entry_count;
  if (table_offset > archive.size()) return records;
  const std::uint64_t present =
      std::min<std::uint64_t>(entry_count, (archive.size() - table_offset) / crx::kPckEntrySize);
  for (std::uint64_t i = 0; i < present; ++i)
    records.push_back(crx::parse_pck_entry(
        archive.subspan(table_offset + i * crx::kPckEntrySize, crx::kPckEntrySize)));
  return records;
}

// The bytes an entry must come out as: the part of its range that the archive holds.
std::vector<std::uint8_t> expected_bytes(std::span<const std::uint8_t> archive,
                                         const crx::PckEntry& entry) {
  if (entry.offset >= archive.size()) return {};
  const std::size_t held = std::min<std::size_t>(entry.size, archive.size() - entry.offset);
  const auto range = archive.subspan(entry.offset, held);
  return {range.begin(), range.end()};
}

}  // namespace

// Input: the archive, whole.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> archive(data, size);
  const std::vector<crx::PckEntry> records = records_present(archive);

  static crx::fuzz::Sandbox sandbox;
  const std::filesystem::path dir = sandbox.begin_run();
  const std::string archive_path = (dir / "p.pck").string();
  require(!crx::write_file(archive_path, archive));
  const std::set<std::string> listed =
      crx::fuzz::outputs_of(crx::fuzz::planned(dir, "p.pck", archive));
  crx::Diagnostics diagnostics;
  const crx::Status extracted = crx::extract_pck(archive_path, diagnostics);
  // An output that cannot be created (a name into a missing directory) ends the run.
  if (extracted) crx::fuzz::require_one_of(*extracted, {crx::ErrorKind::kOpen});
  const bool completed = !extracted;
  std::set<std::string> written = crx::fuzz::files_in(dir);
  require(crx::fuzz::only_outputs_of(written, "p.pck", "p+"));
  if (completed && crx::input_kind(archive) == crx::InputKind::kPckArchive) {
    // A whole run wrote exactly the plan's outputs (the plan takes a file for a PCK archive as
    // hoardrift does, unless it starts as a CRX image).
    written.erase("p.pck");
    require(written == listed);
  }

  // After a whole run, each safe name holds the range of the last record that names it.
  const bool accepted = size >= 4 && !crx::has_magic(archive, "CRXB") &&
                        crx::get_le32_unchecked(archive, 0) < crx::kMaxPckEntries &&
                        records.size() == crx::get_le32_unchecked(archive, 0);
  if (completed && accepted) {
    std::map<std::string, const crx::PckEntry*> last_of_name;
    for (const crx::PckEntry& entry : records)
      if (!crx::has_parent_component(entry.name)) last_of_name[entry.name] = &entry;
    for (const auto& [name, entry] : last_of_name)
      require(crx::test::read_bytes((dir / ("p+" + name)).string()) ==
              expected_bytes(archive, *entry));
  }
  sandbox.end_run();
  return 0;
}
