// One output of an extraction: what the walk decided for it, the decoding any worker may
// do, and the writing, which happens in the walk's order.
#include "batch/output_job.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "archive/archive_messages.h"
#include "archive/input_kind.h"
#include "batch/png_output.h"
#include "common/bmp_writer.h"
#include "crx/compose.h"
#include "crx/compose_png.h"
#include "inflate/inflate.h"

namespace crx {

namespace {

void load_source(OutputJob& job) {
  const JobSource& source = *job.source;
  if (source.whole_file) {
    // Through the descriptor the run opened, when it has one: the file it looked at.
    Result<Buffer> read = source.file ? read_whole_open_file(*source.file, source.path)
                                      : read_whole_file(source.path);
    if (!read) {
      job.load_error = read.take_error();
      return;
    }
    job.loaded = std::move(*read);
  } else {
    // Of a range that runs past the end, only the bytes the file holds are written.
    Result<Buffer> range =
        read_range(*source.file, source.path, source.offset, source.size, job.path);
    if (!range) {
      job.load_error = range.take_error();
      return;
    }
    job.loaded = std::move(*range);
    job.bytes_held = job.loaded.size;
  }
  job.bytes = job.loaded.span();
}

void emit_messages(JobWriter& writer, Diagnostics& diagnostics) {
  for (const Message& message : diagnostics.messages) {
    writer.problems += message.repeat;
    if (writer.emit) writer.emit(message);
  }
  diagnostics.messages.clear();
}

// An error after the job's messages: the run goes on after it, or ends here.
bool report_error(JobWriter& writer, OutputJob& job, Error error, bool ends_run) {
  emit_messages(writer, job.messages);
  writer.failed = true;
  ++writer.problems;
  if (ends_run) {
    writer.stopping_error = std::move(error);
    return false;
  }
  if (writer.emit) writer.emit(Message{Channel::kStandardError, error_message(error)});
  return true;
}

// An output that could not be written: one that could not be created may leave the run
// going; a write that failed part-way (disk full, file too large, I/O error) never does.
bool report_write_error(JobWriter& writer, OutputJob& job, Error error) {
  const bool ends_run = error.kind != ErrorKind::kOpen || writer.options.stop_when_not_created;
  return report_error(writer, job, std::move(error), ends_run);
}

// After an output is written, or in a test run would have been.
void note_written(JobWriter& writer, OutputJob& job, std::uint64_t size) {
  emit_messages(writer, job.messages);
  if (writer.options.write_files) {
    writer.bytes_written += size;
    if (writer.options.verbose && writer.emit)
      writer.emit(Message{Channel::kStandardOutput, job.path});
  }
}

// In a test run, an output that a later job composes over, held as reading it back would
// give it: a picture keeps its canvas block, other bytes are copied.
void hold(JobWriter& writer, const std::string& path, HeldOutput held) {
  auto [position, fresh] = writer.held_outputs.try_emplace(path);
  if (!fresh && writer.pool != nullptr) writer.pool->give(std::move(position->second.rows));
  position->second = std::move(held);
}

// A test run holds the bases it would have written; so does a PNG extraction, which would
// otherwise decode each base back from the file it just encoded.
bool holds_bases(const JobWriter& writer, const OutputJob& job) {
  return !writer.options.write_files || job.format == PictureFormat::kPng;
}

void hold_picture_if_wanted(JobWriter& writer, const OutputJob& job, PixelBuffer& canvas) {
  const std::string& path = job.path;
  if (!holds_bases(writer, job) || !writer.wanted_bases.contains(path)) return;
  HeldOutput held{parse_bmp_geometry(
                      bmp_headers(canvas.width, canvas.height, canvas.bpp, 0, canvas.pixels.size)),
                  std::move(canvas.pixels)};
  held.geometry.pixel_offset = 0;
  hold(writer, path, std::move(held));
}

// A PNG file is held whole, and decoded when a difference is composed over it.
void hold_png_file(JobWriter& writer, const std::string& path,
                   std::span<const std::uint8_t> bytes) {
  HeldOutput held{{}, {}, true};
  if (!allocate_uninitialized(held.rows, bytes.size())) return;  // read from disk instead
  if (!bytes.empty()) std::memcpy(held.rows.data(), bytes.data(), bytes.size());
  hold(writer, path, std::move(held));
}

void hold_bytes_if_wanted(JobWriter& writer, const OutputJob& job, const std::string& path,
                          std::span<const std::uint8_t> bytes) {
  if (!holds_bases(writer, job) || !writer.wanted_bases.contains(path)) return;
  if (is_png_name(job, path)) return hold_png_file(writer, path, bytes);
  HeldOutput held{parse_bmp_geometry(bytes), {}};
  const std::span<const std::uint8_t> rows = held.geometry.pixel_offset <= bytes.size()
                                                 ? bytes.subspan(held.geometry.pixel_offset)
                                                 : bytes.last(0);
  held.geometry.pixel_offset = 0;
  if (!allocate_uninitialized(held.rows, rows.size())) return;  // read from disk instead
  if (!rows.empty()) std::memcpy(held.rows.data(), rows.data(), rows.size());
  hold(writer, path, std::move(held));
}

// How the job's output is opened: never through a link when its name comes from the input,
// not at the output nor on its way below the job's directory, and announced when the run
// wrote it before.
OutputRules rules_for(JobWriter& writer, OutputJob& job) {
  return OutputRules{.follow_links = job.follow_links,
                     .directory = job.directory.get(),
                     .is_kept = job.keep_crx_files ? &is_crx_file_start : nullptr,
                     .written = &writer.written,
                     .diagnostics = &job.messages};
}

// In a run that writes nothing: what open_output notes, and the refusal that a link at the
// output or on its way would get from a run that writes.
Status note_unwritten_output(const OutputJob& job, const OutputRules& rules) {
  note_output(job.path, rules);
  if (job.directory && reached_through_link(*job.directory, job.path))
    return system_error(ErrorKind::kOpen, job.path, ELOOP);
  return std::nullopt;
}

bool finish_picture(JobWriter& writer, OutputJob& job) {
  switch (job.decoded.status) {
    case CrxgStatus::kNotCrxg:
      if (job.not_a_picture_warning)
        warn(job.messages, "%s: unsupported format?", job.name.c_str());
      emit_messages(writer, job.messages);
      return true;
    case CrxgStatus::kTooLarge:
      warn_picture_too_large(job.messages, job.name, job.decoded.bytes_needed);
      emit_messages(writer, job.messages);
      return true;
    case CrxgStatus::kOutOfMemory:
      return report_error(writer, job, out_of_memory(job.name, job.decoded.bytes_needed),
                          writer.options.stop_when_not_created);
    case CrxgStatus::kDecoded:
      break;
  }
  PixelBuffer& canvas = job.canvas;
  if (!job.base_path.empty()) {
    const std::string base_path = base_to_read(job, writer.held_outputs);
    const auto held = writer.held_outputs.find(base_path);
    if (held != writer.held_outputs.end() && held->second.png_file) {
      compose_over_png_file(job.name, base_path, held->second.rows.span(), canvas, writer.png_base,
                            job.messages);
    } else if (held != writer.held_outputs.end()) {
      compose_over_base_rows(job.name, base_path, held->second.geometry, held->second.rows.span(),
                             canvas, job.messages);
    } else if (Status read = read_whole_file_of_any_size(base_path, writer.base_file)) {
      // The base is missing: the difference is not written; the error names the base.
      Error error = std::move(*read);
      if (writer.options.name_difference_without_base && error.kind == ErrorKind::kOpen)
        error = base_not_opened(job.path, error);
      return report_error(writer, job, std::move(error), writer.options.stop_when_not_created);
    } else {
      compose_over_picture_file(job, base_path, writer.base_file.span(), canvas, writer.png_base,
                                job.messages);
    }
  }
  const std::span<const std::uint8_t> pixels = canvas.pixels.span();
  const OutputRules rules = rules_for(writer, job);
  std::uint64_t size = kBmpHeadersSize + pixels.size();
  if (warn_if_no_png(job)) {  // the data's problem, as a damaged picture is; test runs too
    emit_messages(writer, job.messages);
    return true;
  }
  if (writer.options.write_files && job.encode_png) {
    if (Status not_encoded = encode_png_output(job))
      return report_error(writer, job, std::move(*not_encoded),
                          writer.options.stop_when_not_created);
    size = job.encoded.size;
    if (Status written = write_file(job.path, job.encoded.span(), rules))
      return report_write_error(writer, job, std::move(*written));
  } else if (writer.options.write_files) {
    if (Status written =
            write_bmp(job.path, pixels, canvas.width, canvas.height, canvas.bpp, 0, rules))
      return report_write_error(writer, job, std::move(*written));
  } else if (Status refused = note_unwritten_output(job, rules)) {
    return report_write_error(writer, job, std::move(*refused));
  }
  note_written(writer, job, size);
  hold_picture_if_wanted(writer, job, canvas);
  return true;
}

bool finish_bytes(JobWriter& writer, OutputJob& job) {
  const OutputRules rules = rules_for(writer, job);
  if (writer.options.write_files) {
    if (Status written = write_file(job.path, job.bytes, rules))
      return report_write_error(writer, job, std::move(*written));
  } else if (Status refused = note_unwritten_output(job, rules)) {
    return report_write_error(writer, job, std::move(*refused));
  }
  hold_bytes_if_wanted(writer, job, job.path, job.bytes);
  // A range the file held only part of is said after the write, with what it held.
  if (job.source && !job.source->whole_file && job.bytes_held < job.source->size)
    warn_entry_past_end(job.messages, job.path, job.bytes_held, job.source->size);
  note_written(writer, job, job.bytes.size());
  return true;
}

}  // namespace

Buffer BlockPool::take() {
  const std::scoped_lock hold(lock_);
  if (blocks_.empty()) return {};
  Buffer block = std::move(blocks_.back());
  blocks_.pop_back();
  return block;
}

void BlockPool::give(Buffer block) {
  if (block.data() == nullptr) return;
  const std::scoped_lock hold(lock_);
  if (blocks_.size() < most_blocks_) blocks_.push_back(std::move(block));
}

void work_on_job(OutputJob& job, BlockPool& pool, bool workers_fill_cores) {
  if (job.source) {
    load_source(job);
    if (job.load_error) return;
  }
  if (job.action == JobAction::kDecode) {
    job.canvas.pixels = pool.take();
    job.decoded =
        decode_crxg_canvas(job.name, job.bytes, job.canvas, job.messages,
                           workers_fill_cores ? CheckThread::kInLine : CheckThread::kBeside);
    encode_png_on_worker(job);
  }
}

bool finish_job(JobWriter& writer, OutputJob& job) {
  for (std::string& path : job.base_paths) writer.wanted_bases.insert(std::move(path));
  bool go_on = true;
  if (job.load_error) {
    go_on =
        report_error(writer, job, std::move(*job.load_error), writer.options.stop_when_not_created);
  } else {
    switch (job.action) {
      case JobAction::kNone:
        emit_messages(writer, job.messages);
        break;
      case JobAction::kWriteBytes:
        go_on = finish_bytes(writer, job);
        break;
      case JobAction::kDecode:
        go_on = finish_picture(writer, job);
        break;
    }
  }
  if (writer.pool != nullptr) writer.pool->give(std::move(job.canvas.pixels));
  writer.entries_done += job.entries;
  if (job.ends_file) {
    for (auto& [path, held] : writer.held_outputs) {
      if (writer.pool != nullptr) writer.pool->give(std::move(held.rows));
    }
    writer.held_outputs.clear();
    writer.wanted_bases.clear();
  }
  return go_on;
}

}  // namespace crx
