// Where the outputs of one file given to crxtools go.
#include "crxtools/output_names.h"

#include "common/path.h"

namespace crx {

namespace {

std::string output_stem(std::string_view file, std::string_view directory) {
  if (directory.empty()) return path_stem(file, false);
  std::string stem(directory);
  if (stem.back() != '/') stem += '/';
  return stem + path_stem(file, true);
}

}  // namespace

std::string output_prefix(std::string_view file, std::string_view directory) {
  return output_stem(file, directory) + "+";
}

std::string image_output_path(std::string_view file, std::string_view directory) {
  return output_stem(file, directory) + ".bmp";
}

}  // namespace crx
