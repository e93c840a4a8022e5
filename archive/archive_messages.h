// Every message of the archive layer: the warnings an extraction prints, and the problems
// a listing shows in each entry's row.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/entry_plan.h"
#include "common/diagnostics.h"

namespace crx {

// Extraction's warnings, each naming the FILE or the output it is about.

// "<archive>: entry "<name>" skipped as unsafe (...)": a name that leads outside.
void warn_unsafe_entry(Diagnostics& diagnostics, std::string_view archive_path,
                       std::string_view name);
// What the plan found wrong with `row` of the CRXB archive `archive_path` of `archive_size`
// bytes, then the difference's own warnings, in that order.
void warn_planned_problems(Diagnostics& diagnostics, std::string_view archive_path,
                           std::uint64_t archive_size, const PlanRow& row);
// A PCK entry of which the archive held only `held` of its `size` bytes when it was read.
void warn_entry_past_end(Diagnostics& diagnostics, std::string_view output_path, std::uint64_t held,
                         std::uint64_t size);
// A CRXB directory with fewer records in the file than its header counts.
void warn_directory_cut_short(Diagnostics& diagnostics, std::string_view archive_path,
                              std::uint32_t records_read, std::uint32_t entry_count);
// A FILE that begins as a CRXB archive but is shorter than its header.
void warn_not_a_crxb_archive(Diagnostics& diagnostics, std::string_view path);
// A FILE of none of the three kinds.
void warn_unrecognised(Diagnostics& diagnostics, std::string_view path);
// A difference entry whose base name leads outside: its body is written raw.
void warn_unsafe_base_name(Diagnostics& diagnostics, std::string_view output_name,
                           std::string_view base_name);

// The PCK table's warnings, for a file that is not one after all.
void warn_pck_too_short(Diagnostics& diagnostics, std::string_view path);
void warn_pck_is_crxb(Diagnostics& diagnostics, std::string_view path);
void warn_pck_count_too_large(Diagnostics& diagnostics, std::string_view path,
                              std::uint32_t entry_count);
void warn_pck_table_past_end(Diagnostics& diagnostics, std::string_view path,
                             std::uint32_t entry_count, std::uint64_t table_end,
                             std::uint64_t file_size);
void warn_pck_table_cut_short(Diagnostics& diagnostics, std::string_view path);

// The listing's problems, as its rows show them: without the name, which the row shows.

// What the plan found wrong with `row` of an archive of `archive_size` bytes, in the
// order the extraction says it.
[[nodiscard]] std::vector<std::string> listed_problems(const PlanRow& row,
                                                       std::uint64_t archive_size);
[[nodiscard]] std::string listed_too_large(std::uint64_t canvas_bytes);
[[nodiscard]] std::string listed_written_again();
[[nodiscard]] std::string listed_through_link(std::string_view output);
[[nodiscard]] std::string listed_base_missing(std::string_view base);
[[nodiscard]] std::string listed_crx_file_kept(std::string_view output);
[[nodiscard]] std::string listed_too_short_for_headers();

}  // namespace crx
