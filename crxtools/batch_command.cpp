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

std::string left_out_line(std::uint64_t skipped_files, std::uint64_t left_out_entries) {
  std::string line;
  if (skipped_files > 0) line = counted(skipped_files, "file", "files") + " skipped";
  if (left_out_entries > 0)
    line +=
        (line.empty() ? "" : ", ") + counted(left_out_entries, "entry", "entries") + " left out";
  return line;
}

std::string test_summary(std::uint64_t files, std::uint64_t entries, std::uint64_t problems,
                         std::uint64_t skipped_files, std::uint64_t left_out_entries) {
  const std::string left_out = left_out_line(skipped_files, left_out_entries);
  return counted(files, "file", "files") + ", " + counted(entries, "entry", "entries") +
         " tested; " + (left_out.empty() ? "" : left_out + "; ") +
         (problems == 0 ? std::string("no problems") : counted(problems, "problem", "problems"));
}

int run_batch_command(const CommandLine& command) {
  BatchOptions options;
  options.files = command.files;
  options.directory = command.directory;
  options.jobs = command.jobs;
  options.write_files = command.subcommand == Subcommand::kExtract;
  options.verbose = command.verbose;
  options.keep_old_files = command.keep_old_files;
  options.selection = EntrySelection{command.include, command.exclude, command.ignore_case};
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
    const std::string line = test_summary(summary.files, summary.entries, summary.problems,
                                          summary.skipped_files, summary.left_out_entries) +
                             "\n";
    std::fputs(line.c_str(), stderr);
  }
  // An extraction says what it left out only when asked to name what it does.
  const std::string left_out = left_out_line(summary.skipped_files, summary.left_out_entries);
  if (command.subcommand == Subcommand::kExtract && command.verbose && !left_out.empty() &&
      !console.output_failed())
    std::fputs((left_out + "\n").c_str(), stderr);
  return run_exit_status(summary.failed, summary.problems);
}

}  // namespace crx
