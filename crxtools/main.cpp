// crxtools: lists, tests and extracts many CRX images, CRXB and PCK archives at once.
#include <cstdio>

#include "cli/exit_status.h"
#include "cli/standard_output.h"
#include "cli/tool_main.h"
#include "crxtools/batch_command.h"
#include "crxtools/command_line.h"
#include "crxtools/list_command.h"

int main(int argc, char** argv) {
  return crx::run_tool_main("crxtools", crx::kFailureExitStatus, [&] {
    const crx::ParsedCommandLine parsed = crx::parse_command_line(argc, argv);
    (void)crx::write_checked(stdout, parsed.standard_output);
    std::fputs(parsed.standard_error.c_str(), stderr);
    if (!parsed.command) return parsed.exit_status;
    if (parsed.command->subcommand == crx::Subcommand::kList)
      return crx::run_list(*parsed.command, stdout, stderr);
    return crx::run_batch_command(*parsed.command);
  });
}
