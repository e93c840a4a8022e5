// The entries of a CRXB archive as output jobs, in the order a one-thread extraction
// handles them: ascending data offset, as the archive's plan has them.
#include "batch/crxb_walk.h"

#include <optional>
#include <utility>

#include "archive/archive_messages.h"

namespace crx {

CrxbWalk start_crxb_walk(std::string archive_path, const std::string& archive_prefix,
                         std::shared_ptr<const Buffer> archive, PictureFormat format) {
  CrxbWalk walk;
  walk.archive_path = std::move(archive_path);
  walk.output_directory =
      std::make_shared<const OutputDirectory>(open_output_directory(archive_prefix));
  walk.plan = plan_crxb(archive->span(), archive_prefix, format);
  walk.format = format;
  walk.archive = std::move(archive);
  return walk;
}

std::vector<std::string> crxb_base_paths(const CrxbWalk& walk) {
  std::vector<std::string> paths;
  for (const PlanRow& row : walk.plan.rows)
    if (row.kind == PlannedKind::kDifference) {
      paths.push_back(row.base);
      if (std::optional<std::string> bmp = fallback_base_path(row.base, walk.format))
        paths.push_back(std::move(*bmp));
    }
  return paths;
}

bool next_crxb_job(CrxbWalk& walk, OutputJob& job) {
  std::vector<PlanRow>& rows = walk.plan.rows;
  if (!walk.started) {
    walk.started = true;
    if (walk.give_base_paths) job.base_paths = crxb_base_paths(walk);
    if (walk.plan.records_read < walk.plan.entry_count)
      warn_directory_cut_short(job.messages, walk.archive_path, walk.plan.records_read,
                               walk.plan.entry_count);
    // With no entry to carry them, the archive's messages go in a job of their own.
    if (rows.empty()) return !job.messages.messages.empty();
  }
  if (walk.next_row >= rows.size()) return false;
  PlanRow& row = rows[walk.next_row++];
  job.holder = walk.archive;
  job.directory = walk.output_directory;
  job.entries = 1;
  warn_planned_problems(job.messages, walk.archive_path, walk.archive->size, row);
  switch (row.kind) {
    case PlannedKind::kSkipped:
    case PlannedKind::kRange:  // not in a CRXB archive
      break;
    case PlannedKind::kBytes:
      job.action = JobAction::kWriteBytes;
      job.path = std::move(row.output);
      job.bytes = row.bytes;
      break;
    case PlannedKind::kPicture:
    case PlannedKind::kDifference:
      job.action = JobAction::kDecode;
      job.name = std::move(row.entry_output);
      job.path = std::move(row.output);
      job.base_path = std::move(row.base);
      job.bytes = row.bytes;
      break;
  }
  return true;
}

}  // namespace crx
