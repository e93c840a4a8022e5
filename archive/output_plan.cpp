// The outputs a run plans, checked against its FILEs and each other before anything is
// written: an output that is a FILE of the run, or one path two FILEs write.
#include "archive/output_plan.h"

#include "archive/output_names.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace crx {

std::vector<std::string> shared_output_refusals(const std::vector<std::string>& files,
                                                const std::vector<std::optional<InputKind>>& kinds,
                                                const std::vector<std::string>& directories) {
  std::vector<std::string> refusals;
  std::map<std::string, std::size_t> owners;  // output identity -> the FILE that has it
  std::map<std::string, std::string, std::less<>> resolved;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!kinds[i] || *kinds[i] == InputKind::kUnrecognised) continue;
    const auto [owner, fresh] =
        owners.emplace(output_identity(files[i], directories[i], *kinds[i], resolved), i);
    if (!fresh) {
      refusals.push_back(files[i] + ": its outputs would share " +
                         output_root(files[i], directories[i], *kinds[i]) + " with those of " +
                         files[owner->second] + "; nothing is written");
    }
  }
  return refusals;
}

std::string OutputPlan::identity(const std::string& path) {
  // The directory is resolved once for all the outputs in it: an archive's thousands of
  // outputs share one or a few.
  const std::size_t separator = path.rfind('/');
  const std::string directory =
      separator == std::string::npos ? "." : path.substr(0, separator + 1);
  auto [resolved, fresh] = resolved_directories_.try_emplace(directory);
  if (fresh) {
    std::error_code ignored;
    resolved->second = std::filesystem::weakly_canonical(
                           std::filesystem::path(directory).lexically_normal(), ignored)
                           .string();
    if (resolved->second.empty() || resolved->second.back() != '/') resolved->second += '/';
  }
  return resolved->second + (separator == std::string::npos ? path : path.substr(separator + 1));
}

void OutputPlan::add_input(const std::string& file, const struct stat& status) {
  several_files_ = !input_paths_.empty();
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

std::vector<bool> OutputPlan::may_clash(const std::vector<std::string>& roots) {
  std::vector<bool> clashing(roots.size(), inputs_have_other_names_);
  if (inputs_have_other_names_) return clashing;
  // Every root and every FILE's path, sorted: the names that begin with a root follow it.
  constexpr std::size_t kInput = SIZE_MAX;
  std::vector<std::pair<std::string, std::size_t>> names;
  for (std::size_t i = 0; i < roots.size(); ++i)
    if (!roots[i].empty()) names.emplace_back(identity(roots[i]), i);
  for (const auto& input : input_paths_) names.emplace_back(input.first, kInput);
  std::sort(names.begin(), names.end());
  for (std::size_t first = 0; first < names.size(); ++first) {
    const auto& [root, owner] = names[first];
    if (owner == kInput) continue;
    for (std::size_t next = first + 1; next < names.size() && names[next].first.starts_with(root);
         ++next) {
      clashing[owner] = true;
      if (names[next].second != kInput) clashing[names[next].second] = true;
    }
  }
  return clashing;
}

std::optional<std::string> OutputPlan::claim(const std::string& file, const std::string& output) {
  const std::string key = identity(output);
  if (const std::optional<std::string> input = input_at(key, output))
    return file + ": its output " + output + " would replace " + *input;
  if (!several_files_) return std::nullopt;  // no other FILE's outputs to meet
  const auto [owner, fresh] = outputs_.emplace(key, file);
  if (fresh || owner->second == file) return std::nullopt;
  return file + ": its outputs would share " + output + " with those of " + owner->second;
}

}  // namespace crx
