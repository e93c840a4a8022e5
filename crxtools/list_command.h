// crxtools list: what extraction would write, printed as a table or as JSON.
#pragma once

#include <cstdio>

#include "crxtools/command_line.h"

namespace crx {

// Lists every FILE of `command` on `out` (problems with whole FILEs on `err`); returns
// the exit status: 2 when a FILE could not be read or `out` could not take the listing
// (which ends it there), else 1 when anything had problems.
[[nodiscard]] int run_list(const CommandLine& command, std::FILE* out, std::FILE* err);

}  // namespace crx
