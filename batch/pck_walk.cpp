// The entries of a PCK archive as output jobs, in stored order, each range read by a worker.
#include "batch/pck_walk.h"

#include <cstdint>
#include <utility>

#include "archive/archive_messages.h"
#include "archive/entry_plan.h"

namespace crx {

PckWalk start_pck_walk(std::string archive_path, std::string output_prefix,
                       std::shared_ptr<const FileDescriptor> archive, PckTable table) {
  PckWalk walk{std::move(archive_path),
               std::move(output_prefix),
               nullptr,
               std::move(archive),
               std::move(table),
               0,
               nullptr,
               0};
  walk.output_directory =
      std::make_shared<const OutputDirectory>(open_output_directory(walk.output_prefix));
  return walk;
}

bool next_pck_job(PckWalk& walk, OutputJob& job) {
  if (walk.index >= walk.table.entry_count) return false;
  // What each range holds is learnt when a worker reads it, and said after the write.
  PlanRow row = plan_pck_entry(walk.table, walk.index++, walk.output_prefix, UINT64_MAX);
  while (walk.selection != nullptr && !is_selected(*walk.selection, row.name)) {
    ++walk.left_out;
    if (walk.index >= walk.table.entry_count) return false;
    row = plan_pck_entry(walk.table, walk.index++, walk.output_prefix, UINT64_MAX);
  }
  job.entries = 1;
  if (row.kind == PlannedKind::kSkipped) {
    warn_unsafe_entry(job.messages, walk.archive_path, row.name);
    return true;
  }
  job.action = JobAction::kWriteBytes;
  job.path = std::move(row.output);
  job.directory = walk.output_directory;
  job.source = JobSource{walk.archive, walk.archive_path, row.offset,
                         static_cast<std::uint32_t>(row.length), false};
  return true;
}

}  // namespace crx
