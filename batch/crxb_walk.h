// The entries of a CRXB archive as output jobs, in the order a one-thread extraction
// handles them: ascending data offset, as the archive's plan has them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/entry_plan.h"
#include "archive/entry_selection.h"
#include "batch/output_job.h"
#include "common/buffer.h"
#include "common/output_directory.h"
#include "common/picture_format.h"

namespace crx {

enum class RowTaken : std::uint8_t {
  kLeftOut,   // not selected, nor a base of one that is
  kTaken,     // selected
  kHoldOnly,  // not selected, yet a selected difference composes over it: made, never written
};

struct CrxbWalk {
  std::string archive_path;                                 // as typed, for messages
  std::shared_ptr<const OutputDirectory> output_directory;  // the outputs' directory
  std::shared_ptr<const Buffer> archive;
  CrxbPlan plan;
  PictureFormat format = PictureFormat::kBmp;
  std::size_t next_row = 0;
  bool give_base_paths = false;  // for a run that holds the bases in memory
  bool started = false;
  // Per row, what the selection made of it (select_crxb_rows); empty: every row is taken.
  std::vector<RowTaken> taken;
  std::uint64_t left_out = 0;  // rows passed over so far
};

// A walk over `archive` (the whole file, at least a CRXB header) with outputs named from
// `archive_prefix` and opened below its directory.
// Pictures are named for `format`.
[[nodiscard]] CrxbWalk start_crxb_walk(std::string archive_path, const std::string& archive_prefix,
                                       std::shared_ptr<const Buffer> archive,
                                       PictureFormat format = PictureFormat::kBmp);

// Takes the rows whose names `selection` matches, and the bases they compose over, directly
// or through other differences, to be made without being written.
void select_crxb_rows(CrxbWalk& walk, const EntrySelection& selection);

// The picture files the archive's difference entries are composed over, and for PNG bases
// the BMP names they are looked for under too.
[[nodiscard]] std::vector<std::string> crxb_base_paths(const CrxbWalk& walk);

// Fills `job` with the next entry (the first job also carries the archive's own messages
// and, with give_base_paths, its base paths); false when every entry has been given.
[[nodiscard]] bool next_crxb_job(CrxbWalk& walk, OutputJob& job);

}  // namespace crx
