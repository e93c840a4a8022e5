// crxtools' extract and test: many files, every core, the one-thread order kept.
#include "crxtools/batch_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "common/byte_reader.h"
#include "common/file_io.h"
#include "common/path.h"
#include "crxtools/input_kind.h"
#include "crxtools/output_directory.h"
#include "crxtools/output_names.h"
#include "hoardrift/pck_archive.h"
#include "vessilk/batch_engine.h"
#include "vessilk/crxb_directory.h"
#include "vessilk/crxb_walk.h"
#include "vessilk/output_job.h"

namespace crx {

namespace {

// What the first look at a file found: enough to know its kind and count its entries.
struct FileLook {
  std::optional<Error> error;  // it could not be opened or read
  InputKind kind = InputKind::kUnrecognised;
  std::uint64_t entries = 0;  // as its header says: what the progress counts towards
};

// A failure is kept in `error` instead of being reported here; start_file later copies it into the
// file's job, so its message comes in that file's turn.
FileLook look_at(const std::string& path) {
  FileLook look;
  Result<FileDescriptor> opened = open_file(path, kReadFlags, 0);
  if (!opened) {
    look.error = opened.take_error();
    return look;
  }
  const Result<std::uint64_t> size = file_size(*opened, path);
  std::array<std::uint8_t, kCrxbHeaderSize> start{};
  const Result<std::size_t> got = read_at(*opened, path, start, 0);
  if (!size || !got) {
    look.error = !size ? size.error() : got.error();
    return look;
  }
  // A file shorter than a header fills only part of the array, so the kind is judged on the bytes
  // really read, not on the zeros behind them.
  const std::span<const std::uint8_t> bytes = std::span(start).first(*got);
  look.kind = input_kind(bytes, *size);
  switch (look.kind) {
    case InputKind::kCrxbArchive:
      // The count is the little-endian word at offset 8: bytes 05 01 00 00 there mean 261 entries.
      // A start too short to hold a whole header counts as 0.
      look.entries = bytes.size() >= kCrxbHeaderSize ? get_le32_unchecked(bytes, 8) : 0;
      break;
    case InputKind::kPckArchive:
      // This read has no length test of its own, so it relies on input_kind naming a PCK archive
      // only when at least four bytes were read.
      look.entries = get_le32_unchecked(bytes, 0);
      break;
    case InputKind::kCrxgImage:
    case InputKind::kUnrecognised:
      look.entries = 1;
      break;
  }
  return look;
}

// The entries of a PCK archive as jobs, each range read by a worker.
struct PckWalk {
  std::string archive_path;
  std::string output_prefix;
  // Every entry's job shares this descriptor, so the archive stays open for jobs still in progress
  // after the walk itself has been dropped.
  std::shared_ptr<const FileDescriptor> archive;
  PckTable table;
  std::uint32_t index = 0;
};

// Returns false, with `job` untouched, once the table is used up. Otherwise each call uses up one
// entry, and an entry whose name has a parent component still makes a job, which carries just the
// warning and no path or source.
bool next_pck_job(PckWalk& walk, OutputJob& job) {
  if (walk.index >= walk.table.entry_count) return false;
  const PckEntry entry = pck_entry(walk.table, walk.index++);
  job.entries = 1;
  if (has_parent_component(entry.name)) {
    warn_unsafe_entry(job.messages, walk.archive_path, entry.name);
    return true;
  }
  job.action = JobAction::kWriteBytes;
  job.path = walk.output_prefix + entry.name;
  job.source = JobSource{walk.archive, walk.archive_path, entry.offset, entry.size, false};
  // The callback captures nothing and takes all it needs from the finished job, as the walk may be
  // on another file by then. An entry listed with 1000 bytes of which 600 were held gets the
  // warning with both numbers.
  job.warn_after_write = [](Diagnostics& diagnostics, const OutputJob& done) {
    if (done.bytes_held < done.source->size)
      warn_entry_past_end(diagnostics, done.path, done.bytes_held, done.source->size);
  };
  return true;
}

// The make stage: every file in turn, each archive entry by entry, and after each file a
// job that marks its end.
struct BatchWalk {
  // Both references must outlive the walk, and `looks` must hold one element for each of
  // options.files, as `file` indexes the two alike.
  const BatchOptions& options;
  const std::vector<FileLook>& looks;
  std::size_t file = 0;
  // At most one of `crxb` and `pck` is set at a time: start_file sets it for an archive, and
  // next() clears both before moving to the following file.
  std::optional<CrxbWalk> crxb;
  std::optional<PckWalk> pck;
  bool file_started = false;

  // Starts the current file; fills `job` when the file makes a job of its own.
  bool start_file(OutputJob& job);
  bool next(OutputJob& job);
};

// True means `job` is ready to go out as it stands; false means the file is an archive whose
// entries next() should now take, starting with this same `job`.
bool BatchWalk::start_file(OutputJob& job) {
  const std::string& path = options.files[file];
  const FileLook& look = looks[file];
  if (look.error) {
    job.load_error = *look.error;
    return true;
  }
  switch (look.kind) {
    case InputKind::kUnrecognised:
      warn(job.messages, "%s: not a CRX image, CRXB archive or PCK archive", path.c_str());
      return true;
    case InputKind::kCrxgImage:
      job.action = JobAction::kDecode;
      job.name = path;
      job.path = image_output_path(path, options.directory);
      job.source = JobSource{nullptr, path, 0, 0, true};
      job.not_a_picture_warning = true;
      job.keep_crx_files = true;  // as pictorn keeps them, a CRX file is never replaced
      job.entries = 1;
      return true;
    case InputKind::kCrxbArchive: {
      Result<Buffer> read = read_whole_file(path);
      if (!read) {
        job.load_error = read.take_error();
        return true;
      }
      // Tested again on the bytes just read, since the earlier look was a separate read of the
      // file.
      if (read->size < kCrxbHeaderSize) {
        warn(job.messages, "%s: not a CRXB archive (try hoardrift)", path.c_str());
        return true;
      }
      crxb = start_crxb_walk(path, output_prefix(path, options.directory),
                             std::make_shared<const Buffer>(std::move(*read)));
      crxb->give_base_paths = !options.write_files;
      return false;
    }
    case InputKind::kPckArchive: {
      Result<FileDescriptor> opened = open_file(path, kReadFlags, 0);
      if (!opened) {
        job.load_error = opened.take_error();
        return true;
      }
      PckWalk walk{path,
                   output_prefix(path, options.directory),
                   std::make_shared<const FileDescriptor>(std::move(*opened)),
                   {},
                   0};
      Result<PckTable> table = read_pck_table(*walk.archive, path, job.messages);
      if (!table) {
        job.load_error = table.take_error();
        return true;
      }
      walk.table = std::move(*table);
      pck = std::move(walk);
      // Warnings from reading the table go out in a job of their own, ahead of the entries. With
      // none, the same job is free to carry the first entry.
      return !job.messages.messages.empty();
    }
  }
  return true;
}

// Each call makes one job. A PCK archive of two entries with no table warnings takes three calls:
// entry, entry, end mark. A file that failed to load takes two: its error, then the end mark,
// because neither walk was set.
bool BatchWalk::next(OutputJob& job) {
  while (file < options.files.size()) {
    if (!file_started) {
      file_started = true;
      if (start_file(job)) return true;
    }
    if (crxb && next_crxb_job(*crxb, job)) return true;
    if (pck && next_pck_job(*pck, job)) return true;
    crxb.reset();
    pck.reset();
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

}  // namespace

// All files are looked at before anything is written, so one clash of outputs refuses the whole
// run, and every clash is reported, not just the first.
BatchSummary run_batch(const BatchOptions& options, const BatchCallbacks& callbacks) {
  BatchSummary summary;
  std::vector<FileLook> looks;
  looks.reserve(options.files.size());
  BatchProgress progress;
  progress.files_total = options.files.size();
  std::map<std::string, std::size_t> owners;  // output key -> the file that has it
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    looks.push_back(look_at(options.files[i]));
    progress.entries_total += looks.back().entries;
    // A file that cannot be read, or is not recognised, writes nothing that could meet.
    if (looks.back().error || looks.back().kind == InputKind::kUnrecognised) continue;
    const std::string key = output_identity(options.files[i], options.directory, looks.back().kind);
    // emplace leaves an existing owner in place, so if three files share a key, the messages for
    // the second and third both name the first.
    const auto [owner, fresh] = owners.emplace(key, i);
    if (!fresh) {
      const std::string shared = looks.back().kind == InputKind::kCrxgImage
                                     ? image_output_path(options.files[i], options.directory)
                                     : output_prefix(options.files[i], options.directory);
      send(callbacks, options.files[i] + ": its outputs would share " + shared + " with those of " +
                          options.files[owner->second] + "; nothing is written");
      summary.failed = true;
    }
  }
  if (summary.failed) return summary;

  // Comes after the clash check, so a refused run leaves no new directory behind.
  if (options.write_files && !options.directory.empty()) {
    if (std::optional<std::string> refused = create_output_directory(options.directory)) {
      send(callbacks, std::move(*refused));
      summary.failed = true;
      return summary;
    }
  }

  BlockPool pool;
  JobWriter writer;
  writer.pool = &pool;
  writer.options.write_files = options.write_files;
  writer.options.verbose = options.verbose;
  writer.options.stop_when_not_created = false;
  writer.options.name_difference_without_base = true;
  writer.emit = callbacks.message;
  BatchWalk walk{options, looks, 0, std::nullopt, std::nullopt, false};
  std::uint64_t entries_of_files_done = 0;
  const unsigned cores = available_cores();
  const unsigned workers = options.jobs != 0 ? options.jobs : cores;
  // The first function changes `walk` without a lock, so its calls must not overlap. The last must
  // see jobs in the order they were made, as it finds a file's look by counting end marks.
  run_ordered<OutputJob>(
      workers, [&walk](OutputJob& job) { return walk.next(job); },
      [&pool, fill = workers >= cores](OutputJob& job) { work_on_job(job, pool, fill); },
      [&](OutputJob& job) {
        const bool go_on = finish_job(writer, job);
        if (job.ends_file) {
          // Before the increment, files_done is the index of the file that is just ending.
          entries_of_files_done += looks[progress.files_done].entries;
          ++progress.files_done;
        }
        // A file may yield fewer entries than its header says. If the first promised 10 and gave
        // 7, its end lifts the figure to 10, so the progress can still reach the total.
        progress.entries_done = std::max(writer.entries_done, entries_of_files_done);
        progress.bytes_written = writer.bytes_written;
        if (callbacks.progress) callbacks.progress(progress);
        return go_on && !(callbacks.stop && callbacks.stop());
      });
  if (writer.stopping_error) send(callbacks, error_message(*writer.stopping_error));
  // Counts the files whose end mark was finished, so a run stopped early reports fewer than it was
  // given.
  summary.files = progress.files_done;
  summary.entries = writer.entries_done;
  summary.problems = writer.problems;
  summary.failed = writer.failed;
  return summary;
}

}  // namespace crx
