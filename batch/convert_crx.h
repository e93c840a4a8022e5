// Converting one CRX image file into one BMP file.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "batch/output_job.h"
#include "common/diagnostics.h"
#include "common/error.h"

namespace crx {

// Fills `job` with the conversion of the CRX image file `input_path` into the BMP file
// `output_path`: the file read whole (through `file` when the run opened it already), a
// file that is no CRX image warned about, a CRX file at the output never replaced.
void make_crx_file_job(OutputJob& job, std::string input_path, std::string output_path,
                       std::shared_ptr<const FileDescriptor> file);

// Decodes the CRX image file `input_path` and writes it to `output_path` as a BMP file, on
// the calling thread. An output path the user typed (`output_typed`) is opened as given,
// links included; one made from the input's name is not opened through a link. A CRX file
// at the output is never replaced. A file that is no CRX image, or a picture too large for
// a BMP file, is warned about and nothing is written. The messages are handed to
// `deliver`; the first error (reading the input, memory, writing the output) is returned.
[[nodiscard]] Status convert_crx(std::string_view input_path, std::string output_path,
                                 bool output_typed,
                                 const std::function<void(Diagnostics&)>& deliver);

}  // namespace crx
