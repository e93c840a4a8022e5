// The entries of a CRXB archive as output jobs, in the order a one-thread extraction
// handles them: ascending data offset, as the archive's plan has them.
#include "batch/crxb_walk.h"

#include <optional>
#include <set>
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

void select_crxb_rows(CrxbWalk& walk, const EntrySelection& selection) {
  if (selects_everything(selection)) return;
  const std::vector<PlanRow>& rows = walk.plan.rows;
  walk.taken.assign(rows.size(), RowTaken::kLeftOut);
  std::set<std::string> wanted;  // bases of the rows taken so far, from the last row back
  for (std::size_t i = rows.size(); i-- > 0;) {
    const PlanRow& row = rows[i];
    if (is_selected(selection, row.name))
      walk.taken[i] = RowTaken::kTaken;
    else if (row.kind != PlannedKind::kSkipped && wanted.erase(row.output) > 0)
      walk.taken[i] = RowTaken::kHoldOnly;
    if (walk.taken[i] != RowTaken::kLeftOut && row.kind == PlannedKind::kDifference)
      wanted.insert(row.base);
  }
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
  // Rows the selection left out are passed over; the archive's messages still go out.
  while (walk.next_row < rows.size() && !walk.taken.empty() &&
         walk.taken[walk.next_row] == RowTaken::kLeftOut) {
    ++walk.next_row;
    ++walk.left_out;
  }
  if (walk.next_row >= rows.size()) return !job.messages.messages.empty();
  // A base made only for the differences over it is still an entry left out.
  job.hold_only = !walk.taken.empty() && walk.taken[walk.next_row] == RowTaken::kHoldOnly;
  if (job.hold_only) ++walk.left_out;
  PlanRow& row = rows[walk.next_row++];
  job.holder = walk.archive;
  job.directory = walk.output_directory;
  job.entries = job.hold_only ? 0 : 1;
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
