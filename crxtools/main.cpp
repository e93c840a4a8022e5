// crxtools: lists, tests and extracts many CRX images, CRXB and PCK archives at once.
#include <cstdio>

#include "crxtools/command_line.h"
#include "crxtools/list_command.h"

int main(int argc, char** argv) {
  const crx::ParsedCommandLine parsed = crx::parse_command_line(argc, argv);
  std::fputs(parsed.standard_output.c_str(), stdout);
  std::fputs(parsed.standard_error.c_str(), stderr);
  if (!parsed.command) return parsed.exit_status;
  const crx::CommandLine& command = *parsed.command;
  switch (command.subcommand) {
    case crx::Subcommand::kList:
      return crx::run_list(command, stdout, stderr);
    case crx::Subcommand::kExtract:
    case crx::Subcommand::kTest:
      break;
  }
  return 2;
}
