// The files a run works on: the FILEs as given, a directory among them replaced by the
// files of its tree, and where the outputs of each go.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "archive/input_file.h"
#include "common/error.h"

namespace crx {

struct RunFile {
  std::string path;       // as given, or as the walk of a directory FILE found it
  std::string directory;  // where its outputs go; empty: beside it
  // Of a file found by a walk with an output directory: the directory it lay in below the
  // walked one ("bg/" for game/bg/a.crm walked from game/), where its outputs go below the
  // output directory. Empty otherwise.
  std::string subdirectory;
  bool walked = false;  // found by a walk: skipped quietly when it is no file of ours
};

struct RunFiles {
  std::vector<RunFile> files;
  std::vector<Error> errors;  // directories of the trees that could not be read
};

// Each of `files` as a run file, its outputs into `directory` (empty: beside each); a
// directory is walked (walk_directory) in its place, the output directory left out.
[[nodiscard]] RunFiles expand_run_files(const std::vector<std::string>& files,
                                        const std::string& directory);

// The output directories of `files`, one for each, as the output names take them.
[[nodiscard]] std::vector<std::string> output_directories(const std::vector<RunFile>& files);

// For each of `files` (inputs[i] the file opened, null when it could not be): the line
// that says why the run leaves it out, for a walked file that is no CRX image, CRXB or PCK
// archive ("<path>: skipped, not a CRX image, CRXB or PCK archive") or that is a planned
// output of another file of the run, as an entry an earlier extraction left beside its
// archive ("<path>: skipped, an output of <other>"); nothing for every other file.
[[nodiscard]] std::vector<std::optional<std::string>> quietly_skipped(
    const std::vector<RunFile>& files, const std::vector<const InputFile*>& inputs);

// The paths of `files`, one for each.
[[nodiscard]] std::vector<std::string> run_file_paths(const std::vector<RunFile>& files);

}  // namespace crx
