// FILEs named in a list (--files-from) rather than on the command line.
#pragma once

#include <optional>
#include <string>

#include "crxtools/command_line.h"

namespace crx {

// Appends the names of `command.files_from` ("-": standard input) to `command.files`: one a
// line, or with `command.null_separated` each ended by a NUL byte; empty names are left
// out. Returns the message line when the list cannot be read.
[[nodiscard]] std::optional<std::string> add_files_from(CommandLine& command);

}  // namespace crx
