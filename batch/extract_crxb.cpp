// Extracting every entry of a CRXB archive.
#include "batch/extract_crxb.h"

#include <memory>
#include <string>
#include <utility>

#include "archive/archive_messages.h"
#include "archive/crxb_directory.h"
#include "batch/crxb_walk.h"
#include "batch/one_file_run.h"
#include "common/byte_reader.h"
#include "common/file_io.h"
#include "common/path.h"

namespace crx {

Status extract_crxb(std::string_view archive_path, unsigned jobs,
                    const std::function<void(Diagnostics&)>& deliver) {
  Diagnostics pending;
  Result<Buffer> read = read_whole_file(archive_path);
  if (!read) return read.take_error();
  auto archive = std::make_shared<const Buffer>(std::move(*read));
  // The size is tested first, so the magic is not looked for in a file shorter than the header;
  // start_crxb_walk needs a whole header too.
  if (archive->size < kCrxbHeaderSize || !has_magic(archive->span(), "CRXB")) {
    warn_not_a_crxb_archive(pending, archive_path);
    deliver(pending);
    // An empty status means no error: a file that is no CRXB archive only gets the warning.
    return std::nullopt;
  }

  CrxbWalk walk = start_crxb_walk(std::string(archive_path), path_stem(archive_path, false) + "+",
                                  std::move(archive));
  // Each call moves the one walk on, so it is captured by reference and must outlive the run.
  return run_one_file(
      jobs, [&walk](OutputJob& job) { return next_crxb_job(walk, job); }, deliver);
}

Status extract_crxb(std::string_view archive_path, Diagnostics& diagnostics) {
  return extract_crxb(archive_path, 1, [&diagnostics](Diagnostics& more) {
    for (Message& message : more.messages) diagnostics.messages.push_back(std::move(message));
    // The moved-from messages still stand in the list; clearing it keeps them from being appended
    // again should it be reused.
    more.messages.clear();
  });
}

}  // namespace crx
