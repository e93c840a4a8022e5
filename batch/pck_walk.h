// The entries of a PCK archive as output jobs, in stored order, each range read by a worker.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archive/entry_selection.h"
#include "archive/pck_table.h"
#include "batch/output_job.h"
#include "common/file_io.h"
#include "common/output_directory.h"

namespace crx {

struct PckWalk {
  std::string archive_path;                                 // as typed, for messages
  std::string output_prefix;                                // what every output name starts with
  std::shared_ptr<const OutputDirectory> output_directory;  // the prefix's directory
  std::shared_ptr<const FileDescriptor> archive;
  PckTable table;
  std::uint32_t index = 0;
  const EntrySelection* selection = nullptr;  // the entries taken; null: all of them
  std::uint64_t left_out = 0;                 // entries passed over so far
};

// A walk over `table`, read from `archive`, with outputs named from `output_prefix` and
// opened below its directory.
[[nodiscard]] PckWalk start_pck_walk(std::string archive_path, std::string output_prefix,
                                     std::shared_ptr<const FileDescriptor> archive, PckTable table);

// Fills `job` with the next entry; false when every entry has been given.
[[nodiscard]] bool next_pck_job(PckWalk& walk, OutputJob& job);

}  // namespace crx
