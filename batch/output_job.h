// One output of an extraction: what the walk decided for it, the decoding any worker may
// do, and the writing, which happens in the walk's order.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "batch/base_turns.h"
#include "batch/block_pool.h"
#include "common/bmp_reader.h"
#include "common/buffer.h"
#include "common/diagnostics.h"
#include "common/error.h"
#include "common/file_io.h"
#include "common/output_directory.h"
#include "common/picture_format.h"
#include "common/pixel_buffer.h"
#include "common/placed_output.h"
#include "crx/decode_crxg.h"

namespace crx {

enum class JobAction : std::uint8_t {
  kNone,        // messages only
  kWriteBytes,  // the bytes, unchanged, as `path`
  kDecode,      // the CRX image in the bytes, as a picture file at `path`, over `base_path`
};

// Bytes a worker reads before the job's work: a range of an open file, or a whole file.
struct JobSource {
  std::shared_ptr<const FileDescriptor> file;  // the range's file; for a whole file, null
                                               // when it is opened by `path` at the read
  std::string path;                            // the file, for messages and whole reads
  std::uint64_t offset = 0;
  std::uint32_t size = 0;  // the range; bytes the file does not hold are zero
  bool whole_file = false;
};

struct OutputJob {
  JobAction action = JobAction::kNone;
  std::string name;  // how messages call the picture
  std::string path;  // the file written
  // The directory `path` belongs to, below which no link is followed; null: `path` as given.
  std::shared_ptr<const OutputDirectory> directory;
  std::string base_path;  // with kDecode: the picture file composed over; empty for none
  PictureFormat format = PictureFormat::kBmp;  // with kDecode: what `path` is written as
  bool encode_png = false;               // a PNG picture without a base is encoded by the worker
  std::span<const std::uint8_t> bytes;   // in memory already, or loaded from `source`
  std::shared_ptr<const Buffer> holder;  // keeps the memory of `bytes` alive
  std::optional<JobSource> source;
  Diagnostics messages;  // the walk's, then the worker's
  // Outputs that jobs after this one compose over; a test or PNG run holds these in memory.
  std::vector<std::string> base_paths;
  std::uint64_t entries = 0;           // archive entries (or pictures) this job accounts for
  bool ends_file = false;              // the last job of one input file
  bool not_a_picture_warning = false;  // a whole file that is no CRX image after all
  bool keep_crx_files = false;         // a CRX file at `path` is not replaced (OutputRules)
  bool follow_links = false;           // `path` was typed by the user (OutputRules)
  // An entry the selection left out that later differences compose over: made and held,
  // never written.
  bool hold_only = false;

  // Filled in by the worker.
  Buffer loaded;                 // from the pool; back to it once the bytes are needed no more
  std::uint64_t bytes_held = 0;  // of a range: how many the file held
  std::optional<Error> load_error;
  CrxgDecodeResult decoded;
  PixelBuffer canvas;
  // A picture its worker wrote aside as it was decoded: `canvas` has its geometry, no pixels.
  bool streamed = false;
  // The output written aside by the worker (the bytes, or a picture over no base), named at
  // the job's turn; or what starting or writing it gave.
  std::optional<PlacedOutput> aside;
  std::optional<Error> aside_error;
  // The PNG file of the canvas, once encoded: its size, and the file whole when it is
  // written at the job's turn (its worker wrote nothing aside), for the encoder's pieces are
  // gone by then.
  std::uint64_t encoded_size = 0;
  Buffer encoded;
  std::optional<Error> encode_error;
  // A difference composed by its worker, or the base it could not read for it.
  bool composed = false;
  std::optional<Error> base_error;

  // Set by BaseTurns::plan: the job's place in the run, and for a difference, the earlier
  // job the ordered stage must have finished before its base is looked at.
  std::uint64_t sequence = 0;
  std::optional<std::uint64_t> base_turn;
  // An earlier job of the run has the same output path: whether the run wrote it before
  // (what -k asks) is known only at this job's turn.
  bool written_before = false;
  bool planned = false;
};

struct JobWriter;

// The work that may run on any thread: the bytes read into a block of `pool`, the picture
// decoded onto another, and with `write_files` the output written aside. A difference is composed
// here too when `writer` has BaseTurns, over the base its turns say it sees; else at its turn.
void work_on_job(OutputJob& job, BlockPool& pool, bool write_files = false,
                 JobWriter* writer = nullptr);

struct JobWriterOptions {
  bool write_files = true;  // false: decode and compose only, outputs held where needed
  bool verbose = false;     // each path written as a line on standard output
  // An error ends the run (the tools), or is a failure the run goes on after (crxtools):
  // an output that cannot be created, a missing base, memory that ran out. A write that
  // failed part-way always ends it.
  bool stop_when_not_created = true;
  // A base that cannot be opened: reported as that open failing (the tools' fixed text),
  // or as the difference not written for want of it, naming both (crxtools).
  bool name_difference_without_base = false;
  bool keep_existing = false;  // an output that existed before the run is kept (OutputRules)
};

// An output a test or PNG run holds for the differences composed over it later: what reading the
// file back would give, its headers' geometry and its pixel rows (pixel_offset 0).
struct HeldOutput {
  BmpGeometry geometry;
  Buffer rows;
  bool unwritten = false;  // a hold_only job's: a base file on disk comes first
  bool png_file = false;   // `rows` holds a whole PNG file instead (bytes written as they are)
};

// What the ordered stage keeps from one job to the next.
struct JobWriter {
  JobWriterOptions options;
  std::function<void(const Message&)> emit;
  BlockPool* pool = nullptr;      // where the inputs and canvases go back to when done
  BaseTurns* turns = nullptr;     // when the workers compose differences
  Buffer base_file;               // the base picture read last, its block used again
  PixelBuffer png_base;           // the PNG base decoded last, its block used again
  std::set<std::string> written;  // every output of the run so far, as OutputRules keeps them
  std::set<std::string> wanted_bases;
  std::set<std::string> kept;                                   // outputs kept, each named once
  std::map<std::string, HeldOutput, std::less<>> held_outputs;  // test runs and PNG runs
  std::optional<Error> stopping_error;  // what ended the run, when something did
  bool failed = false;                  // an error, fatal or not
  std::uint64_t problems = 0;           // messages about the data, and errors
  std::uint64_t bytes_written = 0;
  std::uint64_t entries_done = 0;
};

// Emits the job's messages, then composes and writes (or, in a test run, holds) its
// output, or places the one its worker wrote, in this order. Returns false when the run must end
// here.
[[nodiscard]] bool finish_job(JobWriter& writer, OutputJob& job);

}  // namespace crx
