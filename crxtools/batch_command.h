// crxtools extract and crxtools test: the batch engine, with messages and progress shown.
#pragma once

#include "crxtools/command_line.h"

namespace crx {

// Extracts or tests every FILE of `command`; returns the exit status: 2 when the run
// failed (a FILE could not be read, a write failed, a base was missing), else 1 when
// any data had problems, else 0.
[[nodiscard]] int run_batch_command(const CommandLine& command);

// The last line of a test run: "3 files, 120 entries tested; 2 problems", with what the run
// left out before the problems when it left anything out ("; 4 files skipped, 7 entries
// left out").
[[nodiscard]] std::string test_summary(std::uint64_t files, std::uint64_t entries,
                                       std::uint64_t problems, std::uint64_t skipped_files = 0,
                                       std::uint64_t left_out_entries = 0);

// What a run left out: "4 files skipped, 7 entries left out", either part alone; empty when
// it left out nothing.
[[nodiscard]] std::string left_out_line(std::uint64_t skipped_files,
                                        std::uint64_t left_out_entries);

}  // namespace crx
