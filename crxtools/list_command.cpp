// crxtools list: what extraction would write, printed as a table or as JSON.
#include "crxtools/list_command.h"

#include <optional>
#include <string>
#include <vector>

#include "archive/entry_selection.h"
#include "archive/input_file.h"
#include "archive/listing.h"
#include "archive/listing_output.h"
#include "archive/output_names.h"
#include "archive/output_plan.h"
#include "archive/run_files.h"
#include "cli/exit_status.h"
#include "cli/standard_output.h"
#include "common/escape.h"
#include "crxtools/batch_command.h"

namespace crx {

namespace {

// False once the stream could not take the text.
bool print(std::FILE* stream, const std::string& text) {
  return write_checked(stream, text) == 0;
}

// An output of a listed FILE that extraction would refuse is a problem of the listing: one
// message for the FILE's first such output.
void check_outputs(const std::string& file, OutputPlan& plan, ListedFile& listed) {
  for (const ListedEntry& entry : listed.entries) {
    if (!entry.output) continue;
    if (const std::optional<std::string> clash = plan.claim(file, *entry.output)) {
      warn(listed.diagnostics, "%s; extract would write nothing", clash->c_str());
      ++listed.problems;
      return;
    }
  }
}

}  // namespace

int run_list(const CommandLine& command, std::FILE* out, std::FILE* err) {
  // Every tree is walked first; every file is opened once, here, and its listing reads it
  // through that descriptor (a file beyond the descriptors the process may hold is opened
  // again when listed).
  RunFiles run = expand_run_files(command.files, command.directory);
  for (const Error& error : run.errors)
    (void)print(err, escape_controls(error_message(error)) + "\n");
  bool failed = !run.errors.empty();
  constexpr std::size_t kStreamsAndSpare = 16;
  const std::size_t kept_open = allow_open_files(run.files.size(), kStreamsAndSpare);
  std::vector<Result<InputFile>> opened;
  opened.reserve(run.files.size());
  for (const RunFile& file : run.files) {
    opened.push_back(open_input_file(file.path));
    // Beyond the descriptors the process may hold, a file is opened again when listed.
    if (opened.back() && opened.size() > kept_open) opened.back()->descriptor.reset();
  }
  std::vector<const InputFile*> looked;
  looked.reserve(opened.size());
  for (const Result<InputFile>& input : opened) looked.push_back(input ? &*input : nullptr);
  const std::vector<std::optional<std::string>> skipped = quietly_skipped(run.files, looked);
  std::vector<RunFile> files;
  std::vector<Result<InputFile>> inputs;
  for (std::size_t i = 0; i < run.files.size(); ++i) {
    if (skipped[i]) continue;
    files.push_back(std::move(run.files[i]));
    inputs.push_back(std::move(opened[i]));
  }
  const std::uint64_t skipped_files = run.files.size() - files.size();
  opened.clear();

  // Files that extract would refuse together are refused here too, with its message.
  std::vector<std::optional<InputKind>> kinds;
  kinds.reserve(inputs.size());
  OutputPlan plan;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    kinds.push_back(inputs[i] ? std::optional(inputs[i]->kind) : std::nullopt);
    if (inputs[i]) plan.add_input(files[i].path, inputs[i]->status);
  }
  const std::vector<std::string> refusals =
      shared_output_refusals(run_file_paths(files), kinds, output_directories(files));
  for (const std::string& refusal : refusals) (void)print(err, escape_controls(refusal) + "\n");
  if (!refusals.empty()) return run_exit_status(true, 0);

  ListedOutputs outputs;
  const EntrySelection selection{command.include, command.exclude, command.ignore_case};
  std::uint64_t left_out = 0;
  outputs.format = command.format;
  std::uint64_t problems = 0;
  bool first_object = true;
  bool first_table = true;
  // A listing that cannot be written ends where it failed, with no more messages: the
  // caller reports the failure (or, for a reader that stopped, nothing).
  bool printed = !command.json || print(out, "[");
  for (std::size_t i = 0; printed && i < inputs.size(); ++i) {
    const std::string& file = files[i].path;
    ListedFile listed;
    if (inputs[i] && !inputs[i]->descriptor) inputs[i] = open_input_file(file);
    if (inputs[i]) {
      listed = list_input(file, *inputs[i], files[i].directory, outputs);
      check_outputs(file, plan, listed);
      left_out += drop_unselected(selection, listed);
    } else {
      warn(listed.diagnostics, "%s", error_message(inputs[i].error()).c_str());
      listed.failed = true;
    }
    inputs[i] = Error{};  // closed once listed
    problems += listed.problems;
    failed = failed || listed.failed;
    // The FILE's own messages come after the rows before it, as extraction prints them.
    if (flush_checked(out) != 0) {
      printed = false;
      break;
    }
    for (const Message& message : listed.diagnostics.messages)
      for (std::uint64_t left = message.repeat; left > 0; --left)
        (void)print(err, escape_controls(message.text) + "\n");
    std::fflush(err);
    if (command.json) {
      for (auto entry = listed.entries.begin(); printed && entry != listed.entries.end(); ++entry) {
        std::string object = first_object ? "\n" : ",\n";
        object += listing_json_object(*entry);
        printed = print(out, object);
        first_object = false;
      }
    } else if (!listed.entries.empty()) {
      std::string table = first_table ? "" : "\n";
      table += listing_table(file, listed.entries);
      printed = print(out, table);
      first_table = false;
    }
  }
  if (printed && command.json) printed = print(out, "\n]\n");
  printed = printed && flush_checked(out) == 0;
  if (const std::string line = left_out_line(skipped_files, left_out); printed && !line.empty())
    (void)print(err, line + "\n");
  return run_exit_status(failed || !printed, problems);
}

}  // namespace crx
