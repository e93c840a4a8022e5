// One output of an extraction: what the walk decided for it, the decoding any worker may
// do, and the writing, which happens in the walk's order.
#include "batch/output_job.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "archive/archive_messages.h"
#include "archive/input_kind.h"
#include "batch/png_output.h"
#include "common/bmp_writer.h"
#include "crx/compose.h"
#include "crx/compose_png.h"
#include "crx/crxg_header.h"
#include "inflate/inflate.h"

namespace crx {

namespace {

// The job's bytes, read into a block of `pool` that holds them. A range's block is taken
// by the size its table declares, the file's bytes of it being fewer only past the end (a
// huge declared size takes no block, and the read then allocates what the file holds);
// a whole file's by the size the file has now. A file that changes before the read only
// makes the block too small (a fresh one is allocated then) or larger than needed.
Status load_into(const FileDescriptor& file, const JobSource& source, const std::string& name,
                 BlockPool& pool, Buffer& loaded) {
  // Of a range that runs past the end, only the bytes the file holds are written.
  if (!source.whole_file) {
    loaded = pool.take(source.size);
    return read_range_into(file, source.path, source.offset, source.size, name, loaded);
  }
  const Result<std::uint64_t> size = file_size(file, source.path);
  if (!size) return size.error();
  loaded = pool.take(*size);
  return read_whole_open_file(file, source.path, loaded);
}

void load_source(OutputJob& job, BlockPool& pool) {
  const JobSource& source = *job.source;
  FileDescriptor opened_here;
  const FileDescriptor* file = source.file.get();
  if (file == nullptr) {
    // A whole file opened by its path at the read, as read_whole_file would.
    Result<FileDescriptor> opened = open_file(source.path, kReadFlags, 0);
    if (!opened) {
      job.load_error = opened.take_error();
      return;
    }
    opened_here = std::move(*opened);
    file = &opened_here;
  }
  if (Status read = load_into(*file, source, job.path, pool, job.loaded)) {
    job.load_error = std::move(*read);
    return;
  }
  if (!source.whole_file) job.bytes_held = job.loaded.size;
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
  if (error.kind == ErrorKind::kOutputKept) {
    // The user's file stays; the run goes on, its status unaffected.
    emit_messages(writer, job.messages);
    writer.written.erase(output_key(job.path));  // not this run's: a later write keeps it too
    if (writer.kept.insert(error.path).second && writer.emit)
      writer.emit(Message{Channel::kStandardError, error_message(error)});
    return true;
  }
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

// An output that a later job composes over (in a test or PNG run, or a hold_only job's), held
// as reading it back would give it: a picture keeps its canvas block, other bytes are copied.
void hold(JobWriter& writer, const std::string& path, HeldOutput held) {
  std::unique_lock<std::mutex> lock;
  if (writer.turns != nullptr) lock = std::unique_lock(writer.turns->held_lock);
  auto [position, fresh] = writer.held_outputs.try_emplace(path);
  if (!fresh && writer.pool != nullptr) writer.pool->give(std::move(position->second.rows));
  position->second = std::move(held);
}

// A test run holds the bases it would have written; so does a PNG extraction, which would
// otherwise decode each base back from the file it just encoded; every run holds the output
// of a hold_only job, which is never written.
bool is_held(const JobWriter& writer, const OutputJob& job) {
  if (job.hold_only) return true;
  return (!writer.options.write_files || job.format == PictureFormat::kPng) &&
         writer.wanted_bases.contains(job.path);
}

void hold_picture_if_wanted(JobWriter& writer, const OutputJob& job, PixelBuffer& canvas) {
  if (!is_held(writer, job)) return;
  HeldOutput held{.geometry = parse_bmp_geometry(
                      bmp_headers(canvas.width, canvas.height, canvas.bpp, 0, canvas.pixels.size)),
                  .rows = std::move(canvas.pixels),
                  .unwritten = job.hold_only};
  held.geometry.pixel_offset = 0;
  hold(writer, job.path, std::move(held));
}

// `held` with a copy of `bytes` as its rows; without memory for the copy nothing is held, and
// the difference reads the file from disk instead.
void hold_copy(JobWriter& writer, const OutputJob& job, HeldOutput held,
               std::span<const std::uint8_t> bytes) {
  if (!allocate_uninitialized(held.rows, bytes.size())) return;
  if (!bytes.empty()) std::memcpy(held.rows.data(), bytes.data(), bytes.size());
  hold(writer, job.path, std::move(held));
}

void hold_bytes_if_wanted(JobWriter& writer, const OutputJob& job,
                          std::span<const std::uint8_t> bytes) {
  if (!is_held(writer, job)) return;
  // A PNG file is held whole, and decoded when a difference is composed over it.
  if (is_png_name(job, job.path)) {
    hold_copy(writer, job,
              {.geometry = {}, .rows = {}, .unwritten = job.hold_only, .png_file = true}, bytes);
    return;
  }
  HeldOutput held{.geometry = parse_bmp_geometry(bytes), .rows = {}, .unwritten = job.hold_only};
  const std::span<const std::uint8_t> rows = held.geometry.pixel_offset <= bytes.size()
                                                 ? bytes.subspan(held.geometry.pixel_offset)
                                                 : bytes.last(0);
  held.geometry.pixel_offset = 0;
  hold_copy(writer, job, std::move(held), rows);
}

// How the job's output is opened: never through a link when its name comes from the input,
// not at the output nor on its way below the job's directory, and announced when the run
// wrote it before.
OutputRules placing_rules(const OutputJob& job) {
  return OutputRules{.follow_links = job.follow_links,
                     .directory = job.directory.get(),
                     .is_kept = job.keep_crx_files ? &is_crx_file_start : nullptr};
}

OutputRules rules_for(JobWriter& writer, OutputJob& job) {
  OutputRules rules = placing_rules(job);
  rules.written = &writer.written;
  rules.diagnostics = &job.messages;
  rules.keep_existing = writer.options.keep_existing;
  return rules;
}

// On the worker: the file an output is written into aside, to be named at the job's turn.
// None when the output is written at its turn instead: in place, or under -k where whether
// an existing file is kept is known only then; or when it cannot be started (`error`).
std::optional<PlacedOutput> start_aside(const OutputJob& job, const JobWriter* writer,
                                        std::optional<Error>& error) {
  OutputRules rules = placing_rules(job);
  if (writer != nullptr && writer->options.keep_existing) {
    // Whether -k keeps an existing file depends on whether the run wrote the path before:
    // certain for a path no earlier job has; else the job is written at its turn.
    if (!job.planned || job.written_before) return std::nullopt;
    rules.keep_existing = true;
  }
  // An output written in place is opened, emptied and written at its turn only, so that
  // nothing of it changes when the run ends before.
  Result<PlacedOutput> started = start_output(job.path, rules, false);
  if (!started) {
    error = started.take_error();
    return std::nullopt;
  }
  if (started->in_place) return std::nullopt;
  return std::move(*started);
}

// On the worker: the output written aside, to be named at the job's turn; a PNG picture
// from the pieces its worker's encoder holds.
void write_aside(OutputJob& job, const JobWriter* writer, const std::optional<PngPieces>& png) {
  std::optional<PlacedOutput> started = start_aside(job, writer, job.aside_error);
  if (!started) return;
  const PixelBuffer& canvas = job.canvas;
  Status written = job.action != JobAction::kDecode ? write_pieces(*started, {job.bytes})
                   : png                            ? write_pieces(*started, png->pieces)
                         : write_bmp_into(*started, canvas.pixels.span(), canvas.width,
                                          canvas.height, canvas.bpp);
  if (written) {
    job.aside_error = std::move(*written);
    return;
  }
  job.aside = std::move(*started);
}

// A BMP file written while its rows are rebuilt, and what writing it gave: after the first
// failure the rows are still rebuilt, for the picture's messages, but no longer written.
struct StreamedBmp {
  PlacedOutput* output = nullptr;
  std::uint64_t file_size = 0;
  std::optional<Error> error;
};

void write_strip(void* context, std::uint64_t canvas_offset, std::span<const std::uint8_t> rows) {
  auto& bmp = *static_cast<StreamedBmp*>(context);
  if (bmp.error) return;
  if (Status written = write_pieces_at(*bmp.output, kBmpHeadersSize + canvas_offset, rows))
    bmp.error = std::move(*written);
}

// The rows written so far are void: the file cut back to its headers and made whole again,
// all zero rows.
void clear_strips(void* context) {
  auto& bmp = *static_cast<StreamedBmp*>(context);
  if (bmp.error) return;
  Status cleared = set_output_size(*bmp.output, kBmpHeadersSize);
  if (!cleared) cleared = set_output_size(*bmp.output, bmp.file_size);
  if (cleared) bmp.error = std::move(*cleared);
}

// On the worker: a BMP picture over no base decoded straight into the file written aside, its
// rows written as they are rebuilt, so that no canvas is filled and copied (the ordered stage
// needs none: such a picture is never held). The file is sized first and its headers
// written; rows no record reaches stay zero. False, with nothing done, for every other
// picture, and for one whose output is not written aside: those are decoded onto a canvas.
bool decode_into_aside(OutputJob& job, const JobWriter* writer, BlockPool& pool) {
  if (job.format != PictureFormat::kBmp || !job.base_path.empty() || job.hold_only ||
      job.encode_png)
    return false;
  const std::optional<CrxgLayout> layout = parse_crxg(job.bytes);
  if (!layout || layout->canvas_size > kMaxCanvasBytes || (layout->bpp != 3 && layout->bpp != 4))
    return false;
  std::optional<Error> not_started;  // found again, and reported, on the canvas's way
  std::optional<PlacedOutput> started = start_aside(job, writer, not_started);
  if (!started) return false;

  StreamedBmp bmp{
      .output = &*started, .file_size = kBmpHeadersSize + layout->canvas_size, .error = {}};
  const std::array<std::uint8_t, kBmpHeadersSize> headers =
      bmp_headers(layout->canvas_width, layout->canvas_height, layout->bpp, 0, layout->canvas_size);
  if (Status sized = set_output_size(*started, bmp.file_size)) {
    bmp.error = std::move(*sized);
  } else if (Status written = write_pieces_at(*started, 0, headers)) {
    bmp.error = std::move(*written);
  }
  Buffer window = pool.take(strip_window_size(*layout));
  job.decoded = decode_crxg_strips(job.name, job.bytes, window,
                                   StripSink{&bmp, write_strip, clear_strips}, job.messages);
  pool.give(std::move(window));
  if (job.decoded.status != CrxgStatus::kDecoded) return true;  // the file is dropped
  job.canvas.width = layout->canvas_width;
  job.canvas.height = layout->canvas_height;
  job.canvas.bpp = layout->bpp;
  job.canvas.stride = layout->stride;
  job.streamed = true;
  if (bmp.error) {
    job.aside_error = std::move(*bmp.error);
  } else {
    job.aside = std::move(*started);
  }
  return true;
}

// At the job's turn: the output its worker wrote given its name, or `write_here` when the
// worker wrote none. Noted among the run's outputs first, as every write is.
template <typename WriteHere>
Status place_or_write(OutputJob& job, const OutputRules& given, WriteHere&& write_here) {
  if (!job.aside && !job.aside_error) return write_here();
  const OutputRules rules = rules_now(job.path, given);
  note_output(job.path, rules);
  if (job.aside_error) return std::move(*job.aside_error);
  const Status placed = place_output(*job.aside, rules);
  job.aside.reset();
  return placed;
}

// In a run that writes nothing: what open_output notes, and the refusal that a link at the
// output or on its way would get from a run that writes.
Status note_unwritten_output(const OutputJob& job, const OutputRules& rules) {
  note_output(job.path, rules);
  if (job.directory && reached_through_link(*job.directory, job.path))
    return system_error(ErrorKind::kOpen, job.path, ELOOP);
  return std::nullopt;
}

// The base this run wrote (a test or PNG run holds it), else the file on disk, else the
// base entry the selection left out, made without being written. Its entry stays as it is
// until the difference is finished: only a job after it changes it.
const HeldOutput* held_base(JobWriter& writer, const OutputJob& job, std::string& base_path) {
  std::unique_lock<std::mutex> hold;
  if (writer.turns != nullptr) hold = std::unique_lock(writer.turns->held_lock);
  base_path = base_to_read(job, writer.held_outputs);
  const auto held = writer.held_outputs.find(base_path);
  if (held == writer.held_outputs.end()) return nullptr;
  if (held->second.unwritten && ::access(base_path.c_str(), F_OK) == 0) return nullptr;
  return &held->second;
}

// The difference's canvas composed over its base; the error of a base that cannot be read.
Status compose_difference(JobWriter& writer, OutputJob& job, Buffer& base_file,
                          PixelBuffer& png_base) {
  std::string base_path;
  const HeldOutput* held = held_base(writer, job, base_path);
  if (held != nullptr && held->png_file) {
    compose_over_png_file(job.name, base_path, held->rows.span(), job.canvas, png_base,
                          job.messages);
  } else if (held != nullptr) {
    compose_over_base_rows(job.name, base_path, held->geometry, held->rows.span(), job.canvas,
                           job.messages);
  } else if (Status read = read_whole_file_of_any_size(base_path, base_file)) {
    return read;
  } else {
    compose_over_picture_file(job, base_path, base_file.span(), job.canvas, png_base, job.messages);
  }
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
  if (!job.base_path.empty() && !job.composed)
    job.base_error = compose_difference(writer, job, writer.base_file, writer.png_base);
  if (job.base_error) {
    // The base is missing: the difference is not written; the error names the base.
    Error error = std::move(*job.base_error);
    if (writer.options.name_difference_without_base && error.kind == ErrorKind::kOpen)
      error = base_not_opened(job.path, error);
    return report_error(writer, job, std::move(error), writer.options.stop_when_not_created);
  }
  const std::span<const std::uint8_t> pixels = canvas.pixels.span();
  const OutputRules rules = rules_for(writer, job);
  if (job.hold_only) {
    emit_messages(writer, job.messages);
    hold_picture_if_wanted(writer, job, canvas);
    return true;
  }
  std::uint64_t size =
      kBmpHeadersSize + (job.streamed ? canvas.stride * canvas.height : pixels.size());
  if (warn_if_no_png(job)) {  // the data's problem, as a damaged picture is; test runs too
    emit_messages(writer, job.messages);
    return true;
  }
  if (writer.options.write_files && job.encode_png) {
    // What the worker wrote aside is placed; otherwise the file is written here.
    std::optional<PngPieces> png;
    if (job.encode_error || (!job.aside && !job.aside_error)) {
      Result<PngPieces> to_write = png_to_write(job);
      if (!to_write)
        return report_error(writer, job, to_write.take_error(),
                            writer.options.stop_when_not_created);
      png = std::move(*to_write);
    }
    size = job.encoded_size;
    if (Status written =
            place_or_write(job, rules, [&] { return write_file(job.path, png->pieces, rules); }))
      return report_write_error(writer, job, std::move(*written));
  } else if (writer.options.write_files) {
    if (Status written = place_or_write(job, rules, [&] {
          return write_bmp(job.path, pixels, canvas.width, canvas.height, canvas.bpp, 0, rules);
        }))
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
  if (job.hold_only) {
    emit_messages(writer, job.messages);
    hold_bytes_if_wanted(writer, job, job.bytes);
    return true;
  }
  if (writer.options.write_files) {
    if (Status written =
            place_or_write(job, rules, [&] { return write_file(job.path, job.bytes, rules); }))
      return report_write_error(writer, job, std::move(*written));
  } else if (Status refused = note_unwritten_output(job, rules)) {
    return report_write_error(writer, job, std::move(*refused));
  }
  hold_bytes_if_wanted(writer, job, job.bytes);
  // A range the file held only part of is said after the write, with what it held.
  if (job.source && !job.source->whole_file && job.bytes_held < job.source->size)
    warn_entry_past_end(job.messages, job.path, job.bytes_held, job.source->size);
  note_written(writer, job, job.bytes.size());
  return true;
}

// Once a picture is decoded its input is needed no more: freed here, on the worker, rather
// than with the job in the ordered stage, and the input file closed once its last job has
// read it. Not kept in the pool: its pages go to the output the worker writes next, and
// kept, the inputs of the sample set raised its peak from 156 to 256 MiB for no time gained.
void let_go_of_input(OutputJob& job) {
  if (job.loaded.data() != nullptr) {
    job.bytes = {};
    job.loaded = {};
  }
  if (job.source) job.source->file.reset();
}

// A picture's canvas: a kept block that holds it, when the bytes are a CRX image small
// enough to decode.
Buffer canvas_block(std::span<const std::uint8_t> bytes, BlockPool& pool) {
  const std::optional<CrxgLayout> layout = parse_crxg(bytes);
  if (!layout || layout->canvas_size > kMaxCanvasBytes) return {};
  return pool.take(layout->canvas_size);
}

// A difference composed on its worker, over a base read into a block of `pool` (a BMP base
// file is as large as the difference's own canvas and headers), which goes back after.
void compose_on_worker(JobWriter& writer, OutputJob& job, BlockPool& pool) {
  Buffer base_file = pool.take(kBmpHeadersSize + job.canvas.pixels.size);
  PixelBuffer png_base;
  if (job.format == PictureFormat::kPng) png_base.pixels = pool.take(job.canvas.pixels.size);
  job.base_error = compose_difference(writer, job, base_file, png_base);
  job.composed = true;
  pool.give(std::move(base_file));
  pool.give(std::move(png_base.pixels));
}

}  // namespace

void work_on_job(OutputJob& job, BlockPool& pool, bool write_files, JobWriter* writer) {
  std::optional<PngPieces> png;  // held by this thread's encoder until it encodes again
  if (job.source) {
    load_source(job, pool);
    if (job.load_error) return;
  }
  if (job.action == JobAction::kDecode && write_files && decode_into_aside(job, writer, pool)) {
    let_go_of_input(job);
    return;
  }
  if (job.action == JobAction::kDecode) {
    job.canvas.pixels = canvas_block(job.bytes, pool);
    job.decoded = decode_crxg_canvas(job.name, job.bytes, job.canvas, job.messages);
    let_go_of_input(job);
    if (!job.base_path.empty() && job.decoded.status == CrxgStatus::kDecoded && writer != nullptr &&
        writer->turns != nullptr) {
      // Once the base is what it is at the job's turn; never, when the run ends before.
      if (!writer->turns->wait(job)) return;
      compose_on_worker(*writer, job, pool);
    }
    png = encode_png_on_worker(job);
  }
  // Without turns, a difference is composed, and so written, at its turn, over what its
  // base is by then; a PNG picture that could not be encoded is reported then.
  const bool whole_here =
      job.action == JobAction::kWriteBytes ||
      (job.action == JobAction::kDecode && job.decoded.status == CrxgStatus::kDecoded &&
       (job.base_path.empty() || (job.composed && !job.base_error)) && (!job.encode_png || png));
  if (write_files && whole_here && !job.hold_only) write_aside(job, writer, png);
  if (png && !job.aside && !job.aside_error) keep_png_for_turn(job, *png);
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
  if (writer.pool != nullptr) {
    job.bytes = {};
    writer.pool->give(std::move(job.loaded));
    writer.pool->give(std::move(job.canvas.pixels));
  }
  writer.entries_done += job.entries;
  if (job.ends_file) {
    std::unique_lock<std::mutex> lock;
    if (writer.turns != nullptr) lock = std::unique_lock(writer.turns->held_lock);
    for (auto& [path, held] : writer.held_outputs) {
      if (writer.pool != nullptr) writer.pool->give(std::move(held.rows));
    }
    writer.held_outputs.clear();
    writer.wanted_bases.clear();
  }
  return go_on;
}

}  // namespace crx
