// Converting one CRX image file into one BMP file.
#include "batch/convert_crx.h"

#include <utility>

#include "batch/one_file_run.h"

namespace crx {

Status convert_crx(std::string_view input_path, std::string output_path, bool output_typed,
                   const std::function<void(Diagnostics&)>& deliver) {
  bool made = false;
  const auto make = [&](OutputJob& job) {
    if (made) return false;
    made = true;
    job.action = JobAction::kDecode;
    job.name = std::string(input_path);
    job.path = std::move(output_path);
    job.source = JobSource{nullptr, job.name, 0, 0, true};
    job.not_a_picture_warning = true;
    job.keep_crx_files = true;
    job.follow_links = output_typed;
    job.entries = 1;
    return true;
  };
  return run_one_file(1, make, deliver);
}

}  // namespace crx
