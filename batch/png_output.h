// PNG outputs of an extraction: each picture encoded on the thread that holds it, by that
// thread's own encoder, and its base found under the PNG name or the BMP one.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "batch/output_job.h"
#include "common/diagnostics.h"
#include "common/pixel_buffer.h"
#include "crx/png_writer.h"

namespace crx {

// Whether `path`, an output or base of the job, names a PNG file: one ending ".png" in a run
// that writes PNG files.
[[nodiscard]] bool is_png_name(const OutputJob& job, std::string_view path);

// On the worker, after decoding (and composing, for a difference its worker composed): the
// PNG picture encoded by the thread's encoder, its pieces valid until the thread encodes
// again; nullopt when the worker does not encode it, or could not (job.encode_error).
[[nodiscard]] std::optional<PngPieces> encode_png_on_worker(OutputJob& job);

// After the worker's write aside: the file kept whole in job.encoded when it is to be
// written at the job's turn, after the encoder's pieces are gone.
void keep_png_for_turn(OutputJob& job, const PngPieces& png);

// A PNG picture without pixels, which no PNG file can hold: warned of (in job.messages) and
// true. Test runs ask it too, so that they count the problem extraction would have.
[[nodiscard]] bool warn_if_no_png(OutputJob& job);

// The PNG file to write at the job's turn: the one its worker kept whole, else the canvas
// encoded now by this thread's encoder (valid until the thread encodes again); or the
// error of the worker's encoding.
[[nodiscard]] Result<PngPieces> png_to_write(OutputJob& job);

// The path the job's base is read from: its own when the run holds it or it is on disk;
// for a PNG base that is neither, its BMP name when that is; otherwise its own, which the
// message of a missing base then names.
[[nodiscard]] std::string base_to_read(const OutputJob& job,
                                       const std::map<std::string, HeldOutput, std::less<>>& held);

// Composes the canvas over the base `file` read from `base_path`: a PNG file for a PNG
// name, otherwise a BMP file.
void compose_over_picture_file(const OutputJob& job, const std::string& base_path,
                               std::span<const std::uint8_t> file, PixelBuffer& canvas,
                               PixelBuffer& decoded, Diagnostics& diagnostics);

}  // namespace crx
