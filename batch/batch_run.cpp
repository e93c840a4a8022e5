// crxtools' extract and test: many files, every core, the one-thread order kept.
#include "batch/batch_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/archive_messages.h"
#include "archive/crxb_directory.h"
#include "archive/input_file.h"
#include "archive/input_kind.h"
#include "archive/listing.h"
#include "archive/output_names.h"
#include "archive/output_plan.h"
#include "archive/pck_table.h"
#include "batch/batch_engine.h"
#include "batch/convert_crx.h"
#include "batch/create_output_directory.h"
#include "batch/crxb_walk.h"
#include "batch/output_job.h"
#include "batch/pck_walk.h"
#include "common/byte_reader.h"
#include "common/file_io.h"
#include "common/output_directory.h"
#include "common/path.h"

namespace crx {

namespace {

// What the first look at a file found: the file opened once, its kind, and what the
// progress counts towards.
struct FileLook {
  std::optional<Error> error;  // it could not be opened or read
  InputFile input;
  std::uint64_t entries = 0;  // as its header says
};

FileLook look_at(const std::string& path) {
  FileLook look;
  Result<InputFile> opened = open_input_file(path);
  if (!opened) {
    look.error = opened.take_error();
    return look;
  }
  look.input = std::move(*opened);
  look.entries = 1;
  if (look.input.kind == InputKind::kPckArchive) look.entries = look.input.table.entry_count;
  if (look.input.kind == InputKind::kCrxbArchive) {
    std::array<std::uint8_t, kCrxbHeaderSize> header{};
    const Result<std::size_t> got = read_at(*look.input.descriptor, path, header, 0);
    if (!got) {
      look.error = got.error();
      return look;
    }
    look.entries = *got >= kCrxbHeaderSize ? get_le32_unchecked(header, 8) : 0;
  }
  return look;
}

// The paths extraction of the file would write, as crxtools list finds them.
std::vector<std::string> planned_outputs(const std::string& path, const FileLook& look,
                                         std::string_view directory, ListedOutputs& outputs) {
  if (look.input.kind == InputKind::kCrxgImage)
    return {image_output_path(path, directory, outputs.format)};
  std::vector<std::string> paths;
  for (ListedEntry& entry : list_input(path, look.input, directory, outputs).entries)
    if (entry.output) paths.push_back(std::move(*entry.output));
  return paths;
}

// The make stage: every file in turn, each archive entry by entry, and after each file a
// job that marks its end.
struct BatchWalk {
  const BatchOptions& options;
  std::vector<FileLook>& looks;
  std::size_t file = 0;
  std::optional<CrxbWalk> crxb;
  std::optional<PckWalk> pck;
  bool file_started = false;

  // Starts the current file; fills `job` when the file makes a job of its own.
  bool start_file(OutputJob& job);
  bool next(OutputJob& job);
};

bool BatchWalk::start_file(OutputJob& job) {
  const std::string& path = options.files[file];
  FileLook& look = looks[file];
  if (look.error) {
    job.load_error = *look.error;
    return true;
  }
  switch (look.input.kind) {
    case InputKind::kUnrecognised:
      warn_unrecognised(job.messages, path);
      return true;
    case InputKind::kCrxgImage:
      // As pictorn converts it, but below the outputs' directory.
      make_crx_file_job(job, path, image_output_path(path, options.directory, options.format),
                        look.input.descriptor);
      job.directory = std::make_shared<const OutputDirectory>(open_output_directory(job.path));
      return true;
    case InputKind::kCrxbArchive: {
      Result<Buffer> read = read_whole_input(look.input, path);
      if (!read) {
        job.load_error = read.take_error();
        return true;
      }
      // The walk follows the bytes it reads, not the first look: the file may have changed.
      if (magic_kind(read->span()) != InputKind::kCrxbArchive) {
        warn_unrecognised(job.messages, path);
        return true;
      }
      if (read->size < kCrxbHeaderSize) {
        warn_not_a_crxb_archive(job.messages, path);
        return true;
      }
      crxb = start_crxb_walk(path, output_prefix(path, options.directory),
                             std::make_shared<const Buffer>(std::move(*read)), options.format);
      crxb->give_base_paths = !options.write_files || options.format == PictureFormat::kPng;
      return false;
    }
    case InputKind::kPckArchive: {
      pck = start_pck_walk(path, output_prefix(path, options.directory), look.input.descriptor,
                           std::move(look.input.table));
      return false;
    }
  }
  return true;
}

bool BatchWalk::next(OutputJob& job) {
  // A test run names its outputs as extract would, and skips only the encoding.
  job.format = options.format;
  job.encode_png = options.write_files && options.format == PictureFormat::kPng;
  while (file < options.files.size()) {
    if (!file_started) {
      file_started = true;
      if (start_file(job)) return true;
    }
    if (crxb && next_crxb_job(*crxb, job)) return true;
    if (pck && next_pck_job(*pck, job)) return true;
    crxb.reset();
    pck.reset();
    looks[file].input = {};  // closed once its jobs, which share it, are done
    ++file;
    file_started = false;
    job.ends_file = true;
    return true;
  }
  return false;
}

void send(const BatchCallbacks& callbacks, std::string text) {
  if (callbacks.message) callbacks.message(Message{Channel::kStandardError, std::move(text)});
}

// Two files whose outputs share a prefix in one directory: refused before anything is written.
bool refuse_shared_prefixes(const BatchOptions& options, const std::vector<FileLook>& looks,
                            const BatchCallbacks& callbacks) {
  std::vector<std::optional<InputKind>> kinds;
  kinds.reserve(looks.size());
  for (const FileLook& look : looks)
    kinds.push_back(look.error ? std::nullopt : std::optional(look.input.kind));
  const std::vector<std::string> refusals =
      shared_output_refusals(options.files, kinds, options.directory);
  for (const std::string& refusal : refusals) send(callbacks, refusal);
  return !refusals.empty();
}

// The planned outputs of every file against the files and each other: an extraction that
// would write over a file of the run, or write one path for two files, is refused; a test
// counts each as a problem. One message for the first such output of a file.
struct PlanCheck {
  bool refused = false;
  std::uint64_t problems = 0;
};
PlanCheck check_planned_outputs(const BatchOptions& options, const std::vector<FileLook>& looks,
                                const BatchCallbacks& callbacks) {
  OutputPlan plan;
  for (std::size_t i = 0; i < looks.size(); ++i)
    if (!looks[i].error) plan.add_input(options.files[i], looks[i].input.status);
  std::vector<std::string> roots(looks.size());
  for (std::size_t i = 0; i < looks.size(); ++i) {
    const InputKind kind = looks[i].input.kind;
    if (looks[i].error || kind == InputKind::kUnrecognised) continue;
    roots[i] = output_root(options.files[i], options.directory, kind, options.format);
  }
  const std::vector<bool> may_clash = plan.may_clash(roots);
  PlanCheck check;
  ListedOutputs listed;  // what the files before have written, for bases found among them
  listed.format = options.format;
  for (std::size_t i = 0; i < looks.size(); ++i) {
    if (!may_clash[i]) continue;
    const std::string& file = options.files[i];
    for (const std::string& output : planned_outputs(file, looks[i], options.directory, listed)) {
      const std::optional<std::string> clash = plan.claim(file, output);
      if (!clash) continue;
      send(callbacks, *clash + (options.write_files ? "; nothing is written"
                                                    : "; extract would write nothing"));
      check.refused = check.refused || options.write_files;
      ++check.problems;
      break;
    }
  }
  return check;
}

}  // namespace

BatchSummary run_batch(const BatchOptions& options, const BatchCallbacks& callbacks) {
  BatchSummary summary;
  allow_open_files(options.files.size());
  std::vector<FileLook> looks;
  looks.reserve(options.files.size());
  BatchProgress progress;
  progress.files_total = options.files.size();
  for (const std::string& file : options.files) {
    looks.push_back(look_at(file));
    progress.entries_total += looks.back().entries;
  }
  if (refuse_shared_prefixes(options, looks, callbacks)) {
    summary.failed = true;
    return summary;
  }
  const PlanCheck planned = check_planned_outputs(options, looks, callbacks);
  if (planned.refused) {
    summary.failed = true;
    return summary;
  }

  if (options.write_files && !options.directory.empty()) {
    if (std::optional<std::string> refused = create_output_directory(options.directory)) {
      send(callbacks, std::move(*refused));
      summary.failed = true;
      return summary;
    }
  }

  const unsigned cores = available_cores();
  const unsigned workers = options.jobs != 0 ? options.jobs : cores;
  BlockPool pool(items_in_flight(workers));
  JobWriter writer;
  writer.pool = &pool;
  writer.options.write_files = options.write_files;
  writer.options.verbose = options.verbose;
  writer.options.stop_when_not_created = false;
  writer.options.name_difference_without_base = true;
  writer.emit = callbacks.message;
  BatchWalk walk{options, looks, 0, std::nullopt, std::nullopt, false};
  std::uint64_t entries_of_files_done = 0;
  run_ordered<OutputJob>(
      workers, [&walk](OutputJob& job) { return walk.next(job); },
      [&pool, fill = workers >= cores](OutputJob& job) { work_on_job(job, pool, fill); },
      [&](OutputJob& job) {
        const bool go_on = finish_job(writer, job);
        if (job.ends_file) {
          entries_of_files_done += looks[progress.files_done].entries;
          ++progress.files_done;
        }
        progress.entries_done = std::max(writer.entries_done, entries_of_files_done);
        progress.bytes_written = writer.bytes_written;
        if (callbacks.progress) callbacks.progress(progress);
        return go_on && !(callbacks.stop && callbacks.stop());
      });
  if (writer.stopping_error) send(callbacks, error_message(*writer.stopping_error));
  summary.files = progress.files_done;
  summary.entries = writer.entries_done;
  summary.problems = writer.problems + planned.problems;
  summary.failed = writer.failed;
  return summary;
}

}  // namespace crx
