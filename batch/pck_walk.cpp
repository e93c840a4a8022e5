// The entries of a PCK archive as output jobs, in stored order, each range read by a worker.
#include "batch/pck_walk.h"

#include <utility>

#include "common/path.h"

namespace crx {

PckWalk start_pck_walk(std::string archive_path, std::string output_prefix,
                       std::shared_ptr<const FileDescriptor> archive, PckTable table) {
  PckWalk walk{std::move(archive_path), std::move(output_prefix), nullptr,
               std::move(archive),      std::move(table),         0};
  walk.output_directory =
      std::make_shared<const OutputDirectory>(open_output_directory(walk.output_prefix));
  return walk;
}

bool next_pck_job(PckWalk& walk, OutputJob& job) {
  if (walk.index >= walk.table.entry_count) return false;
  const PckEntry entry = pck_entry(walk.table, walk.index++);
  job.entries = 1;
  if (has_parent_component(entry.name)) {
    warn_unsafe_entry(job.messages, walk.archive_path, entry.name);
    return true;
  }
  job.action = JobAction::kWriteBytes;
  job.path = walk.output_prefix + entry.name;
  job.directory = walk.output_directory;
  job.source = JobSource{walk.archive, walk.archive_path, entry.offset, entry.size, false};
  job.warn_after_write = [](Diagnostics& diagnostics, const OutputJob& done) {
    if (done.bytes_held < done.source->size)
      warn_entry_past_end(diagnostics, done.path, done.bytes_held, done.source->size);
  };
  return true;
}

}  // namespace crx
