// Extracting every entry of a PCK archive, one at a time.
#include "batch/extract_pck.h"

#include <memory>
#include <string>
#include <utility>

#include "archive/pck_table.h"
#include "batch/one_file_run.h"
#include "batch/pck_walk.h"
#include "common/file_io.h"
#include "common/path.h"

namespace crx {

// Reads the archive's table first, then has run_one_file draw one output job at a time from a walk
// over that table. The second overload runs the first with a callback that gathers the messages.
Status extract_pck(std::string_view archive_path,
                   const std::function<void(Diagnostics&)>& deliver) {
  Result<FileDescriptor> opened = open_file(archive_path, kReadFlags, 0);
  if (!opened) return opened.take_error();
  auto archive = std::make_shared<const FileDescriptor>(std::move(*opened));
  Diagnostics pending;
  Result<PckTable> table = read_pck_table(*archive, archive_path, pending);
  // Delivered before the table is checked, so messages gathered ahead of a failed read still reach
  // the caller.
  if (!pending.messages.empty()) deliver(pending);
  if (!table) return table.take_error();
  PckWalk walk = start_pck_walk(std::string(archive_path), path_stem(archive_path, false) + "+",
                                std::move(archive), std::move(*table));
  return run_one_file(
      1, [&walk](OutputJob& job) { return next_pck_job(walk, job); }, deliver);
}

Status extract_pck(std::string_view archive_path, Diagnostics& diagnostics) {
  return extract_pck(archive_path, [&diagnostics](Diagnostics& more) {
    for (Message& message : more.messages) diagnostics.messages.push_back(std::move(message));
    // run_one_file reuses one Diagnostics for the whole run and never empties it, so without this
    // the moved-from messages would be delivered again with the next job's.
    more.messages.clear();
  });
}

}  // namespace crx
