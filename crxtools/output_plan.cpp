// The outputs a run plans, checked against its FILEs and each other before anything is
// written: an output that is a FILE of the run, or one path two FILEs write.
#include "crxtools/output_plan.h"

#include <filesystem>
#include <system_error>

namespace crx {

std::string OutputPlan::identity(const std::string& path) {
  const std::filesystem::path normal = std::filesystem::path(path).lexically_normal();
  const std::string directory = normal.has_parent_path() ? normal.parent_path().string() : ".";
  auto [resolved, fresh] = resolved_directories_.try_emplace(directory);
  if (fresh) {
    std::error_code ignored;
    resolved->second = std::filesystem::weakly_canonical(directory, ignored).string();
  }
  return resolved->second + "/" + normal.filename().string();
}

void OutputPlan::add_input(const std::string& file, const struct stat& status) {
  input_paths_.emplace(identity(file), file);
  input_files_.emplace(std::pair{status.st_dev, status.st_ino}, file);
  if (status.st_nlink > 1) inputs_have_other_names_ = true;
}

std::optional<std::string> OutputPlan::input_at(const std::string& key,
                                                const std::string& output) const {
  if (const auto input = input_paths_.find(key); input != input_paths_.end()) return input->second;
  // A path of another name can still be a FILE through a hard link: looked for only when a
  // FILE has more than one name, as it costs a query per output.
  struct stat status {};
  if (!inputs_have_other_names_ || ::stat(output.c_str(), &status) != 0) return std::nullopt;
  const auto input = input_files_.find({status.st_dev, status.st_ino});
  if (input == input_files_.end()) return std::nullopt;
  return input->second;
}

std::optional<std::string> OutputPlan::claim(const std::string& file, const std::string& output) {
  const std::string key = identity(output);
  if (const std::optional<std::string> input = input_at(key, output))
    return file + ": its output " + output + " would replace " + *input;
  const auto [owner, fresh] = outputs_.emplace(key, file);
  if (fresh || owner->second == file) return std::nullopt;
  return file + ": its outputs would share " + output + " with those of " + owner->second;
}

}  // namespace crx
