// crxtools extract and crxtools test: the batch engine, with messages and progress shown.
#include "crxtools/batch_command.h"

#include <cstdio>

#include "batch/batch_run.h"
#include "cli/exit_status.h"
#include "crxtools/console.h"

namespace crx {

namespace {

std::string counted(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string test_summary(std::uint64_t files, std::uint64_t entries, std::uint64_t problems) {
  return counted(files, "file", "files") + ", " + counted(entries, "entry", "entries") +
         " tested; " +
         (problems == 0 ? std::string("no problems") : counted(problems, "problem", "problems"));
}

int run_batch_command(const CommandLine& command) {
  BatchOptions options;
  options.files = command.files;
  options.directory = command.directory;
  options.jobs = command.jobs;
  options.write_files = command.subcommand == Subcommand::kExtract;
  options.verbose = command.verbose;
  options.format = command.format;

  Console console(stdout, stderr, !command.quiet && is_terminal(stderr));
  BatchCallbacks callbacks;
  callbacks.message = [&console](const Message& message) { console.message(message); };
  callbacks.progress = [&console](const BatchProgress& progress) { console.progress(progress); };
  callbacks.stop = [&console] { return console.output_failed(); };
  const BatchSummary summary = run_batch(options, callbacks);
  console.finish();

  // Standard output that failed ends the run with its own message, or none for a reader
  // that stopped: a summary would say the run was whole.
  if (command.subcommand == Subcommand::kTest && !command.quiet && !console.output_failed()) {
    const std::string line = test_summary(summary.files, summary.entries, summary.problems) + "\n";
    std::fputs(line.c_str(), stderr);
  }
  return run_exit_status(summary.failed, summary.problems);
}

}  // namespace crx
