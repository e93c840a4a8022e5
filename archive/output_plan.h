// The outputs a run plans, checked against its FILEs and each other before anything is
// written: an output that is a FILE of the run, or one path two FILEs write.
#pragma once

#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/input_kind.h"

namespace crx {

// Of `files` (kinds[i] the kind of each; none for a FILE that could not be opened or read;
// directories[i] where its outputs go, empty for beside it), the message lines, without their
// ending, for each whose outputs would share a prefix in one directory with an earlier one's:
// "<file>: its outputs would share <root> with those of <other>; nothing is written". FILEs that
// could not be read, or are of no known kind, write nothing that could meet.
[[nodiscard]] std::vector<std::string> shared_output_refusals(
    const std::vector<std::string>& files, const std::vector<std::optional<InputKind>>& kinds,
    const std::vector<std::string>& directories);

class OutputPlan {
 public:
  // Every FILE of the run, before the first output is claimed. `status` is the open file's.
  void add_input(const std::string& file, const struct stat& status);

  // Of FILEs whose outputs all begin with `roots[i]` (an archive's output prefix, an
  // image's BMP path; empty for a FILE that writes nothing), those whose outputs could be a
  // FILE of the run or meet those of another: only theirs need claiming one by one.
  [[nodiscard]] std::vector<bool> may_clash(const std::vector<std::string>& roots);

  // Claims `output` for FILE `file`. When it is a FILE of the run, or an output of an
  // earlier FILE, returns the clash as a message line without its ending ("<file>: its
  // output <output> would replace <input>", "<file>: its outputs would share <output> with
  // those of <other>"). A FILE may claim one path again: that is its own affair.
  [[nodiscard]] std::optional<std::string> claim(const std::string& file,
                                                 const std::string& output);

 private:
  // `path` with its directory as the file system resolves it; one resolution per directory.
  std::string identity(const std::string& path);
  std::optional<std::string> input_at(const std::string& key, const std::string& output) const;

  std::map<std::string, std::string> resolved_directories_;
  std::map<std::string, std::string> input_paths_;  // identity -> the FILE as given
  std::map<std::pair<dev_t, ino_t>, std::string> input_files_;
  bool inputs_have_other_names_ = false;                  // a FILE with more than one hard link
  bool several_files_ = false;                            // the outputs need keeping only then
  std::unordered_map<std::string, std::string> outputs_;  // identity -> the FILE writing it
};

}  // namespace crx
