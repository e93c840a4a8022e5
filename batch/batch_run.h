// crxtools' extract and test: many files, every core, the one-thread order kept.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/entry_selection.h"
#include "common/diagnostics.h"
#include "common/picture_format.h"

namespace crx {

struct BatchOptions {
  std::vector<std::string> files;  // a directory stands for the files of its tree
  std::string directory;           // -C DIR; empty: outputs beside each file
  unsigned jobs = 0;               // 0: the cores this process may use
  bool write_files = true;         // extract: true; test: false (decode and compose, write nothing)
  bool verbose = false;            // each path written, on standard output, in order
  bool keep_old_files = false;     // an output that existed before the run is not replaced
  EntrySelection selection;        // the entries taken; the others are left out
  PictureFormat format = PictureFormat::kBmp;  // --format: what pictures are written as
};

struct BatchProgress {
  std::uint64_t files_done = 0, files_total = 0;
  std::uint64_t entries_done = 0, entries_total = 0;
  std::uint64_t bytes_written = 0;
};

struct BatchCallbacks {
  // Both called only from the ordered stage, one call at a time, in the one-thread order.
  std::function<void(const Message&)> message;         // a line, not yet escaped
  std::function<void(const BatchProgress&)> progress;  // may be empty
  // Asked after each output in the ordered stage; true ends the run there, nothing after
  // it written (the messages could not be printed). May be empty.
  std::function<bool()> stop;
};

struct BatchSummary {
  std::uint64_t files = 0, entries = 0, problems = 0;
  std::uint64_t skipped_files = 0;     // files of walked trees that are none of ours
  std::uint64_t left_out_entries = 0;  // entries (and CRX image files) the selection left out
  // A file could not be opened or read, a write failed, a base was missing, memory ran
  // out, or the files were refused before the run.
  bool failed = false;
};

// Checks, before anything is written, that no two files' outputs share a prefix in one
// directory; then extracts or tests every file in turn, going on after a bad one. Only a
// failed write ends the run early: nothing after it is written.
[[nodiscard]] BatchSummary run_batch(const BatchOptions& options, const BatchCallbacks& callbacks);

}  // namespace crx
