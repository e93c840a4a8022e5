// crxtools: lists, tests and extracts many CRX images, CRXB and PCK archives at once.
#include <cstdio>
#include <new>

#include "cli/standard_output.h"
#include "crxtools/batch_command.h"
#include "crxtools/command_line.h"
#include "crxtools/list_command.h"

namespace {

// The status of the work the command line asks for.
int run(const crx::ParsedCommandLine& parsed) {
  (void)crx::write_checked(stdout, parsed.standard_output);
  std::fputs(parsed.standard_error.c_str(), stderr);
  if (!parsed.command) return parsed.exit_status;
  try {
    if (parsed.command->subcommand == crx::Subcommand::kList)
      return crx::run_list(*parsed.command, stdout, stderr);
    return crx::run_batch_command(*parsed.command);
  } catch (const std::bad_alloc&) {
    (void)crx::flush_checked(stdout);
    std::fputs("crxtools: out of memory\n", stderr);
    return crx::kFailureExitStatus;
  }
}

}  // namespace

int main(int argc, char** argv) {
  crx::prepare_standard_streams();
  const int status = run(crx::parse_command_line(argc, argv));
  return crx::close_standard_output(status, crx::kFailureExitStatus);
}
