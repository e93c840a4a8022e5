// PNG outputs of an extraction: each picture encoded on the thread that holds it, by that
// thread's own encoder, and its base found under the PNG name or the BMP one.
#include "batch/png_output.h"

#include <sys/stat.h>

#include <optional>
#include <utility>

#include "common/picture_format.h"
#include "crx/compose.h"
#include "crx/compose_png.h"

namespace crx {

namespace {

// One encoder per thread: its compressor and row buffers serve every picture the thread
// encodes, as the block pool serves canvases.
PngEncoder& thread_encoder() {
  thread_local PngEncoder encoder;
  return encoder;
}

// Any failure of stat counts as absent, a directory that may not be searched included; a link
// counts as present only when its target exists.
bool on_disk(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

}  // namespace

bool is_png_name(const OutputJob& job, std::string_view path) {
  return job.format == PictureFormat::kPng && path.ends_with(picture_extension(job.format));
}

std::optional<PngPieces> encode_png_on_worker(OutputJob& job) {
  // A difference not yet composed is left for its turn, since its canvas still holds differences
  // and not the final picture.
  if (!job.encode_png || job.hold_only || (!job.base_path.empty() && !job.composed) ||
      job.base_error || job.decoded.status != CrxgStatus::kDecoded)
    return std::nullopt;
  Result<PngPieces> png = thread_encoder().encode_pieces(job.path, job.canvas);
  if (!png) {
    job.encode_error = png.take_error();
    return std::nullopt;
  }
  // The size is stored in the job because the pieces point into this thread's encoder and do not
  // outlast its next picture.
  job.encoded_size = png->size;
  return std::move(*png);
}

void keep_png_for_turn(OutputJob& job, const PngPieces& png) {
  Result<Buffer> file = whole_png_file(job.path, png);
  if (!file) {
    job.encode_error = file.take_error();
    return;
  }
  job.encoded = std::move(*file);
}

bool warn_if_no_png(OutputJob& job) {
  if (job.format != PictureFormat::kPng || (job.canvas.width != 0 && job.canvas.height != 0))
    return false;
  // An error the worker's encoding left is dropped, so that png_to_write does not return it on top
  // of this warning.
  job.encode_error.reset();
  warn(job.messages, "%s", error_message(Error{ErrorKind::kNoPixels, job.path}).c_str());
  return true;
}

Result<PngPieces> png_to_write(OutputJob& job) {
  if (job.encode_error) {
    Error error = std::move(*job.encode_error);
    // Moving the error out leaves the optional engaged, so it is reset by hand; the error is
    // handed over once.
    job.encode_error.reset();
    return error;
  }
  // A non-null block means keep_png_for_turn ran. The single piece points into job.encoded, which
  // must stay untouched until the write is over.
  if (job.encoded.data() != nullptr) return PngPieces{{job.encoded.span()}, job.encoded.size};
  Result<PngPieces> png = thread_encoder().encode_pieces(job.path, job.canvas);
  if (png) job.encoded_size = png->size;
  return png;
}

std::string base_to_read(const OutputJob& job,
                         const std::map<std::string, HeldOutput, std::less<>>& held) {
  const std::optional<std::string> fallback = fallback_base_path(job.base_path, job.format);
  // Outputs the run holds are asked for before the disk, under both names. With a.png as the base
  // and a.bmp as its fallback, a held a.bmp is chosen even when a.png is on disk; with neither
  // held, a.bmp is taken only if it exists and a.png does not.
  if (!fallback || held.contains(job.base_path)) return job.base_path;
  if (held.contains(*fallback)) return *fallback;
  if (on_disk(job.base_path) || !on_disk(*fallback)) return job.base_path;
  return *fallback;
}

void compose_over_picture_file(const OutputJob& job, const std::string& base_path,
                               std::span<const std::uint8_t> file, PixelBuffer& canvas,
                               PixelBuffer& decoded, Diagnostics& diagnostics) {
  // The test is made on the path base_to_read chose, so a PNG run that fell back to a BMP base
  // takes the BMP branch, where `decoded` is not used.
  if (is_png_name(job, base_path))
    return compose_over_png_file(job.name, base_path, file, canvas, decoded, diagnostics);
  compose_over_base_file(job.name, base_path, file, canvas, diagnostics);
}

}  // namespace crx
