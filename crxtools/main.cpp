// crxtools: lists, tests and extracts many CRX images, CRXB and PCK archives at once.
#include <cstdio>
#include <optional>
#include <string>

#include "cli/exit_status.h"
#include "cli/standard_output.h"
#include "cli/tool_main.h"
#include "common/escape.h"
#include "crxtools/batch_command.h"
#include "crxtools/command_line.h"
#include "crxtools/files_from.h"
#include "crxtools/list_command.h"

// Parses the arguments, prints what parsing produced, adds names from a list file if one was
// given, then hands the command to the listing or the batch run, whose result becomes the exit
// status.
int main(int argc, char** argv) {
  return crx::run_tool_main("crxtools", crx::kFailureExitStatus, [&] {
    const crx::ParsedCommandLine parsed = crx::parse_command_line(argc, argv);
    (void)crx::write_checked(stdout, parsed.standard_output);
    std::fputs(parsed.standard_error.c_str(), stderr);
    if (!parsed.command) return parsed.exit_status;
    // A copy, because parsed is const and add_files_from appends to the command's files.
    crx::CommandLine command = *parsed.command;
    if (!command.files_from.empty()) {
      // A value here is the error message; an empty optional means the list was read.
      if (const std::optional<std::string> unread = crx::add_files_from(command)) {
        std::fputs(("crxtools: " + crx::escape_controls(*unread) + "\n").c_str(), stderr);
        return crx::kFailureExitStatus;
      }
    }
    // Extract and test both go on to run_batch_command.
    if (command.subcommand == crx::Subcommand::kList) return crx::run_list(command, stdout, stderr);
    return crx::run_batch_command(command);
  });
}
