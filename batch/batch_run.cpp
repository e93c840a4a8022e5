// crxtools' extract and test: many files, every core, the one-thread order kept.
#include "batch/batch_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "archive/run_files.h"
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

// Descriptors a run needs beside its FILEs: the standard streams and the output
// directories it keeps open, and per item in flight an output written aside, a base being
// read and a FILE opened again at its turn.
std::size_t descriptors_besides_inputs(unsigned workers) {
  constexpr std::size_t kStreamsAndDirectories = 128;
  return kStreamsAndDirectories + 3 * items_in_flight(workers);
}

// What the first look at a file found: the file opened once, its kind, and what the
// progress counts towards.
struct FileLook {
  std::optional<Error> error;  // it could not be opened or read
  InputFile input;
  std::uint64_t entries = 0;  // as its header says
};

// `keep_open`: false when the run may hold no more descriptors, and the file is opened
// again at its turn.
FileLook look_at(const std::string& path, bool keep_open) {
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
  if (!keep_open) look.input.descriptor.reset();
  return look;
}

// The make stage: every file in turn, each archive entry by entry, and after each file a
// job that marks its end.
struct BatchWalk {
  const BatchOptions& options;
  const std::vector<RunFile>& files;
  std::vector<FileLook>& looks;
  // The output directory of -C, for the files of walked trees: their outputs' directories
  // below it are made as needed, and no link below it is followed. Null without -C.
  std::shared_ptr<const OutputDirectory> tree_root;
  // The directory opened for the file before, taken again by the next file whose outputs
  // go there too (every picture of a folder, or of -C), with the directories placed in.
  std::shared_ptr<const OutputDirectory> last_directory;
  std::size_t file = 0;
  std::optional<CrxbWalk> crxb;
  std::optional<PckWalk> pck;
  bool file_started = false;
  std::uint64_t left_out = 0;  // entries (and CRX image files) the selection passed over

  // Starts the current file; fills `job` when the file makes a job of its own.
  bool start_file(OutputJob& job);
  bool next(OutputJob& job);
  // Closes the current file: `job` is the last of it.
  void end_file(OutputJob& job);
};

// The directory the outputs of `file` are opened below: the tree's output directory for a
// walked file (its own directory below it made first), else the one of `root`.
std::shared_ptr<const OutputDirectory> directory_for(BatchWalk& walk, const RunFile& file,
                                                     const std::string& root) {
  if (!walk.tree_root || !file.walked) {
    const std::string_view opened = std::string_view(root).substr(0, root.rfind('/') + 1);
    if (!walk.last_directory || walk.last_directory->path != opened)
      walk.last_directory = std::make_shared<const OutputDirectory>(open_output_directory(root));
    return walk.last_directory;
  }
  // A directory that cannot be made is reported by each output's open.
  if (walk.options.write_files) (void)make_directories_below(*walk.tree_root, file.subdirectory);
  return walk.tree_root;
}

bool BatchWalk::start_file(OutputJob& job) {
  const RunFile& run_file = files[file];
  const std::string& path = run_file.path;
  FileLook& look = looks[file];
  if (!look.error && !look.input.descriptor) {
    // Closed after the first look for want of descriptors: opened and looked at again as
    // it is now (what is no regular file any more is refused, as at the first look), and
    // read through that descriptor, which its jobs hold until their reads are done.
    Result<InputFile> again = open_input_file(path);
    if (again)
      look.input = std::move(*again);
    else
      look.error = again.take_error();
  }
  if (look.error) {
    job.load_error = *look.error;
    return true;
  }
  switch (look.input.kind) {
    case InputKind::kUnrecognised:
      warn_unrecognised(job.messages, path);
      return true;
    case InputKind::kCrxgImage:
      if (!is_selected(options.selection, image_entry_name(path))) {
        ++left_out;
        return false;
      }
      // As pictorn converts it, but below the outputs' directory.
      make_crx_file_job(job, path, image_output_path(path, run_file.directory, options.format),
                        look.input.descriptor);
      job.directory = directory_for(*this, run_file, job.path);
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
      const std::string prefix = output_prefix(path, run_file.directory);
      crxb = start_crxb_walk(path, prefix, std::make_shared<const Buffer>(std::move(*read)),
                             options.format);
      crxb->output_directory = directory_for(*this, run_file, prefix);
      crxb->give_base_paths = !options.write_files || options.format == PictureFormat::kPng;
      select_crxb_rows(*crxb, options.selection);
      return false;
    }
    case InputKind::kPckArchive: {
      const std::string prefix = output_prefix(path, run_file.directory);
      pck = start_pck_walk(path, prefix, look.input.descriptor, std::move(look.input.table));
      pck->output_directory = directory_for(*this, run_file, prefix);
      if (!selects_everything(options.selection)) pck->selection = &options.selection;
      return false;
    }
  }
  return true;
}

bool BatchWalk::next(OutputJob& job) {
  // A test run names its outputs as extract would, and skips only the encoding.
  job.format = options.format;
  job.encode_png = options.write_files && options.format == PictureFormat::kPng;
  while (file < files.size()) {
    if (!file_started) {
      file_started = true;
      if (start_file(job)) {
        // A file of one job (a picture, or one that cannot be used) ends with it.
        if (!crxb && !pck) end_file(job);
        return true;
      }
    }
    if (crxb && next_crxb_job(*crxb, job)) return true;
    if (pck && next_pck_job(*pck, job)) return true;
    end_file(job);
    return true;
  }
  return false;
}

void BatchWalk::end_file(OutputJob& job) {
  if (crxb) left_out += crxb->left_out;
  if (pck) left_out += pck->left_out;
  crxb.reset();
  pck.reset();
  looks[file].input = {};  // closed once its jobs, which share it, are done
  ++file;
  file_started = false;
  job.ends_file = true;
}

void send(const BatchCallbacks& callbacks, std::string text) {
  if (callbacks.message) callbacks.message(Message{Channel::kStandardError, std::move(text)});
}

// Two files whose outputs share a prefix in one directory: refused before anything is written.
bool refuse_shared_prefixes(const std::vector<RunFile>& files, const std::vector<FileLook>& looks,
                            const BatchCallbacks& callbacks) {
  std::vector<std::optional<InputKind>> kinds;
  kinds.reserve(looks.size());
  for (const FileLook& look : looks)
    kinds.push_back(look.error ? std::nullopt : std::optional(look.input.kind));
  const std::vector<std::string> refusals =
      shared_output_refusals(run_file_paths(files), kinds, output_directories(files));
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
PlanCheck check_planned_outputs(const BatchOptions& options, const std::vector<RunFile>& files,
                                const std::vector<FileLook>& looks,
                                const BatchCallbacks& callbacks) {
  OutputPlan plan;
  for (std::size_t i = 0; i < looks.size(); ++i)
    if (!looks[i].error) plan.add_input(files[i].path, looks[i].input.status);
  std::vector<std::string> roots(looks.size());
  for (std::size_t i = 0; i < looks.size(); ++i) {
    const InputKind kind = looks[i].input.kind;
    if (looks[i].error || kind == InputKind::kUnrecognised) continue;
    roots[i] = output_root(files[i].path, files[i].directory, kind, options.format);
  }
  const std::vector<bool> may_clash = plan.may_clash(roots);
  PlanCheck check;
  ListedOutputs listed;  // what the files before have written, for bases found among them
  listed.format = options.format;
  for (std::size_t i = 0; i < looks.size(); ++i) {
    if (!may_clash[i]) continue;
    const std::string& file = files[i].path;
    for (const std::string& output :
         planned_output_paths(file, looks[i].input, files[i].directory, listed)) {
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

// The files of walked trees that are left out, dropped from `files` and `looks` (their
// descriptors closed), each named with -v; returns how many.
std::uint64_t drop_quietly_skipped(const BatchOptions& options, std::vector<RunFile>& files,
                                   std::vector<FileLook>& looks, const BatchCallbacks& callbacks) {
  std::vector<const InputFile*> inputs;
  inputs.reserve(looks.size());
  for (const FileLook& look : looks) inputs.push_back(look.error ? nullptr : &look.input);
  const std::vector<std::optional<std::string>> skipped = quietly_skipped(files, inputs);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (skipped[i]) {
      if (options.verbose) send(callbacks, *skipped[i]);
      continue;
    }
    if (kept != i) {
      files[kept] = std::move(files[i]);
      looks[kept] = std::move(looks[i]);
    }
    ++kept;
  }
  const std::uint64_t dropped = files.size() - kept;
  files.resize(kept);
  looks.resize(kept);
  return dropped;
}

// The output directory of -C opened once for the files of walked trees; null when there
// is none or no file was walked.
std::shared_ptr<const OutputDirectory> tree_root_of(const BatchOptions& options,
                                                    const std::vector<RunFile>& files) {
  if (options.directory.empty()) return nullptr;
  if (std::none_of(files.begin(), files.end(), [](const RunFile& file) { return file.walked; }))
    return nullptr;
  return std::make_shared<const OutputDirectory>(open_output_directory(
      options.directory.back() == '/' ? options.directory : options.directory + "/"));
}

}  // namespace

BatchSummary run_batch(const BatchOptions& options, const BatchCallbacks& callbacks) {
  BatchSummary summary;
  // Every tree is walked and every file looked at before anything is written.
  RunFiles run = expand_run_files(options.files, options.directory);
  for (const Error& error : run.errors) send(callbacks, error_message(error));
  const bool walk_failed = !run.errors.empty();
  std::vector<RunFile>& files = run.files;
  const unsigned cores = available_cores();
  const unsigned workers = options.jobs != 0 ? options.jobs : cores;
  const std::size_t kept_open = allow_open_files(files.size(), descriptors_besides_inputs(workers));
  std::vector<FileLook> looks;
  looks.reserve(files.size());
  for (const RunFile& file : files) looks.push_back(look_at(file.path, looks.size() < kept_open));
  summary.skipped_files = drop_quietly_skipped(options, files, looks, callbacks);
  BatchProgress progress;
  progress.files_total = files.size();
  for (const FileLook& look : looks) progress.entries_total += look.entries;
  if (refuse_shared_prefixes(files, looks, callbacks)) {
    summary.failed = true;
    return summary;
  }
  const PlanCheck planned = check_planned_outputs(options, files, looks, callbacks);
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

  BlockPool pool(items_in_flight(workers));
  BaseTurns turns;
  JobWriter writer;
  writer.pool = &pool;
  writer.turns = &turns;
  writer.options.write_files = options.write_files;
  writer.options.verbose = options.verbose;
  writer.options.stop_when_not_created = false;
  writer.options.name_difference_without_base = true;
  writer.options.keep_existing = options.keep_old_files;
  writer.emit = callbacks.message;
  BatchWalk walk{.options = options,
                 .files = files,
                 .looks = looks,
                 .tree_root = tree_root_of(options, files),
                 .last_directory = nullptr,
                 .file = 0,
                 .crxb = std::nullopt,
                 .pck = std::nullopt,
                 .file_started = false,
                 .left_out = 0};
  std::uint64_t entries_of_files_done = 0;
  const auto finish_and_report = [&](OutputJob& job) {
    const bool go_on = finish_job(writer, job);
    // A file whose last job ends the run is not done.
    if (job.ends_file && go_on) {
      entries_of_files_done += looks[progress.files_done].entries;
      ++progress.files_done;
    }
    progress.entries_done = std::max(writer.entries_done, entries_of_files_done);
    progress.bytes_written = writer.bytes_written;
    if (callbacks.progress) callbacks.progress(progress);
    return go_on && !(callbacks.stop && callbacks.stop());
  };
  run_ordered<OutputJob>(
      workers, planned_make(turns, [&walk](OutputJob& job) { return walk.next(job); }),
      [&pool, &writer, write = options.write_files](OutputJob& job) {
        work_with_turns(job, writer, [&] { work_on_job(job, pool, write, &writer); });
      },
      [&](OutputJob& job) {
        return finish_with_turns(job, writer, [&] { return finish_and_report(job); });
      });
  if (writer.stopping_error) send(callbacks, error_message(*writer.stopping_error));
  summary.files = progress.files_done;
  summary.entries = writer.entries_done;
  summary.problems = writer.problems + planned.problems;
  summary.left_out_entries = walk.left_out;
  summary.failed = writer.failed || walk_failed;
  return summary;
}

}  // namespace crx
