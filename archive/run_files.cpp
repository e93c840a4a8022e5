// The files a run works on: the FILEs as given, a directory among them replaced by the
// files of its tree, and where the outputs of each go.
#include "archive/run_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>

#include "archive/listing.h"
#include "archive/output_names.h"
#include "common/directory_walk.h"

namespace crx {

namespace {

// The directory part of `path` below `root` (which it begins with): "bg/" for game/bg/a.crm
// below game/.
std::string directory_below(const std::string& root, const std::string& path) {
  // "game" and "game/" must give the same result, so a separator after the root is stepped over:
  // both start at 5 in game/bg/a.crm, whose last slash is at 7, giving "bg/". For game/a.crm the
  // last slash is at 4, before the start, so the result is empty.
  std::size_t start = root.size();
  if (start < path.size() && path[start] == '/') ++start;
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash < start) return {};
  return path.substr(start, slash + 1 - start);
}

void add_walked(const std::string& root, const std::string& directory, DirectoryWalk walk,
                RunFiles& run) {
  for (std::string& path : walk.files) {
    // The walk is owned here, so its paths are moved out; from this point the path is read from
    // `file`, not from `path`.
    RunFile file{std::move(path), directory, {}, true};
    if (!directory.empty()) {
      file.subdirectory = directory_below(root, file.path);
      // With "out" and "bg/" the outputs go to "out/bg/". A file directly in the walked directory
      // keeps the output directory as it was given.
      if (!file.subdirectory.empty())
        file.directory =
            (directory.back() == '/' ? directory : directory + "/") + file.subdirectory;
    }
    run.files.push_back(std::move(file));
  }
  // Errors inside a tree do not discard the files that were found in it.
  for (Error& error : walk.errors) run.errors.push_back(std::move(error));
}

}  // namespace

RunFiles expand_run_files(const std::vector<std::string>& files, const std::string& directory) {
  // The output directory, when it exists already, is never walked: its files are outputs.
  std::optional<std::pair<dev_t, ino_t>> outputs;
  // The output directory is known by device and inode, so another spelling of its path, or a link
  // to it, still matches.
  struct stat status {};
  if (!directory.empty() && ::stat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
    outputs = std::pair{status.st_dev, status.st_ino};
  RunFiles run;
  run.files.reserve(files.size());
  for (const std::string& file : files) {
    // A path that stat fails on is kept as an ordinary file, so that opening it later reports the
    // error in its place among the others.
    if (::stat(file.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
      run.files.push_back(RunFile{file, directory, {}, false});
      continue;
    }
    Result<DirectoryWalk> walk = walk_directory(file, outputs);
    if (!walk) {
      run.errors.push_back(walk.take_error());
      continue;
    }
    add_walked(file, directory, std::move(*walk), run);
  }
  return run;
}

namespace {

// Works on the text alone, turning "./a//b" into "a/b"; links are not resolved, and the path need
// not exist.
std::string normal(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().string();
}

using WalkedPaths = std::vector<std::pair<std::string, std::size_t>>;  // sorted: path, index

// Of the walked files, those that begin with `root`.
auto walked_below(const WalkedPaths& walked, const std::string& root) {
  // Paths sharing a prefix stand together in sorted order, so the search finds the first and the
  // loop stops at the first that differs. Index 0 sorts before any other index of an equal path.
  auto first = std::lower_bound(walked.begin(), walked.end(), std::pair{root, std::size_t{0}});
  auto last = first;
  while (last != walked.end() && last->first.starts_with(root)) ++last;
  return std::pair{first, last};
}

}  // namespace

std::vector<std::optional<std::string>> quietly_skipped(
    const std::vector<RunFile>& files, const std::vector<const InputFile*>& inputs) {
  std::vector<std::optional<std::string>> skipped(files.size());
  WalkedPaths walked;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Only walked files can be skipped; a file named directly by the user never enters `walked` or
    // gets a line here.
    if (!files[i].walked || inputs[i] == nullptr) continue;
    if (inputs[i]->kind == InputKind::kUnrecognised)
      skipped[i] = files[i].path + ": skipped, not a CRX image, CRXB or PCK archive";
    else
      walked.emplace_back(normal(files[i].path), i);
  }
  // walked_below searches by halves and needs this order.
  std::sort(walked.begin(), walked.end());
  // Only a file whose outputs' names a walked file begins with is listed.
  ListedOutputs listed;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Files named directly count here too, since their outputs may lie in a walked tree. A file
    // already marked as skipped still has its own outputs looked up.
    if (inputs[i] == nullptr || inputs[i]->kind == InputKind::kUnrecognised) continue;
    const std::string root =
        normal(output_root(files[i].path, files[i].directory, inputs[i]->kind));
    if (const auto [first, last] = walked_below(walked, root); first == last) continue;
    for (const std::string& output :
         planned_output_paths(files[i].path, *inputs[i], files[i].directory, listed)) {
      const auto [first, last] = walked_below(walked, normal(output));
      for (auto match = first; match != last; ++match) {
        // The range holds every path that begins with the output's name, so longer names are
        // passed over. A file is not skipped for matching its own output, and the first reason
        // found for a file is kept.
        if (match->first != normal(output) || match->second == i || skipped[match->second])
          continue;
        skipped[match->second] =
            files[match->second].path + ": skipped, an output of " + files[i].path;
      }
    }
  }
  return skipped;
}

// The order and length follow `files`, so that index i means the same file in this list, in
// run_file_paths and in the kinds passed beside them to shared_output_refusals.
std::vector<std::string> output_directories(const std::vector<RunFile>& files) {
  std::vector<std::string> directories;
  directories.reserve(files.size());
  for (const RunFile& file : files) directories.push_back(file.directory);
  return directories;
}

std::vector<std::string> run_file_paths(const std::vector<RunFile>& files) {
  std::vector<std::string> paths;
  paths.reserve(files.size());
  for (const RunFile& file : files) paths.push_back(file.path);
  return paths;
}

}  // namespace crx
