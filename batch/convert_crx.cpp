// Converting one CRX image file into one BMP file.
#include "batch/convert_crx.h"

#include <utility>

#include "batch/one_file_run.h"

namespace crx {

void make_crx_file_job(OutputJob& job, std::string input_path, std::string output_path,
                       std::shared_ptr<const FileDescriptor> file) {
  job.action = JobAction::kDecode;
  // Copies input_path, because the next line moves it into the name; moving it here already would
  // leave that name without the path.
  job.source = JobSource{std::move(file), input_path, 0, 0, true};
  job.name = std::move(input_path);
  job.path = std::move(output_path);
  job.not_a_picture_warning = true;
  job.keep_crx_files = true;
  job.entries = 1;
}

Status convert_crx(std::string_view input_path, std::string output_path, bool output_typed,
                   const std::function<void(Diagnostics&)>& deliver) {
  bool made = false;
  const auto make = [&](OutputJob& job) {
    // A second request gets false, so one job is all there is; the first moved output_path away,
    // and it could not fill another.
    if (made) return false;
    made = true;
    make_crx_file_job(job, std::string(input_path), std::move(output_path), nullptr);
    job.follow_links = output_typed;
    return true;
  };
  return run_one_file(1, make, deliver);
}

}  // namespace crx
