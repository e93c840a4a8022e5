// PNG outputs of an extraction: each picture encoded on the thread that holds it, by that
// thread's own encoder, and its base found under the PNG name or the BMP one.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "batch/output_job.h"
#include "common/diagnostics.h"
#include "common/pixel_buffer.h"

namespace crx {

// Whether `path`, an output or base of the job, names a PNG file: one ending ".png" in a run
// that writes PNG files.
[[nodiscard]] bool is_png_name(const OutputJob& job, std::string_view path);

// On the worker, after decoding (and composing, for a difference its worker composed): the
// PNG picture is encoded into job.encoded (or job.encode_error) here.
void encode_png_on_worker(OutputJob& job);

// A PNG picture without pixels, which no PNG file can hold: warned of (in job.messages) and
// true. Test runs ask it too, so that they count the problem extraction would have.
[[nodiscard]] bool warn_if_no_png(OutputJob& job);

// The job's canvas encoded into job.encoded, unless the worker encoded it already (a
// difference is encoded once it is composed, on the thread that composes it).
[[nodiscard]] Status encode_png_output(OutputJob& job);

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
