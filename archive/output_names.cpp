// Where the outputs of one FILE go.
#include "archive/output_names.h"

#include <filesystem>
#include <system_error>

#include "common/path.h"

namespace crx {

namespace {

std::string output_stem(std::string_view file, std::string_view directory) {
  if (directory.empty()) return path_stem(file, false);
  // For "data/title.crx", both "out" and "out/" give "out/title". The directory is not empty here,
  // which back() requires.
  std::string stem(directory);
  if (stem.back() != '/') stem += '/';
  return stem + path_stem(file, true);
}

}  // namespace

std::string output_prefix(std::string_view file, std::string_view directory) {
  return output_stem(file, directory) + "+";
}

std::string image_output_path(std::string_view file, std::string_view directory,
                              PictureFormat format) {
  return output_stem(file, directory) + std::string(picture_extension(format));
}

std::string output_root(std::string_view file, std::string_view directory, InputKind kind,
                        PictureFormat format) {
  return kind == InputKind::kCrxgImage ? image_output_path(file, directory, format)
                                       : output_prefix(file, directory);
}

std::string output_identity(std::string_view file, std::string_view directory, InputKind kind,
                            std::map<std::string, std::string, std::less<>>& resolved) {
  // The format is left at its default, so an image's identity is the same whatever format the run
  // writes.
  const std::filesystem::path path(output_root(file, directory, kind));
  const std::string parent = path.has_parent_path() ? path.parent_path().string() : ".";
  // One lookup both finds and reserves the slot; fresh tells that this spelling of the directory
  // still has to be resolved. "a" and "./a" take separate slots but resolve to the same text.
  auto [known, fresh] = resolved.try_emplace(parent);
  if (fresh) {
    std::error_code ignored;
    known->second = std::filesystem::weakly_canonical(parent, ignored).string();
  }
  // Only the directory is resolved; the last component stays as named, even if a link lies there.
  return (std::filesystem::path(known->second) / path.filename()).string();
}

}  // namespace crx
