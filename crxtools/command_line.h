// The command line of crxtools: subcommands, options and FILEs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "common/picture_format.h"

namespace crx {

enum class Subcommand : std::uint8_t { kExtract, kList, kTest };

struct CommandLine {
  Subcommand subcommand = Subcommand::kExtract;
  std::vector<std::string> files;
  std::string directory;                       // -C DIR; empty: beside each FILE
  unsigned jobs = 0;                           // -j N; 0: every core this process may use
  bool verbose = false;                        // -v
  bool quiet = false;                          // -q
  bool json = false;                           // --json
  bool keep_old_files = false;                 // -k: an output that existed before the run is kept
  std::vector<std::string> include;            // --include PATTERN: only the entries it matches
  std::vector<std::string> exclude;            // --exclude PATTERN: not the entries it matches
  bool ignore_case = false;                    // --ignore-case: the patterns match either case
  std::string files_from;                      // --files-from LIST: more FILEs, "-" standard input
  bool null_separated = false;                 // --null: LIST's names end with NUL, not newline
  PictureFormat format = PictureFormat::kBmp;  // --format png|bmp
};

struct ParsedCommandLine {
  std::optional<CommandLine> command;  // set when there is work to do
  int exit_status = 0;                 // otherwise: 0 after --help or --version, else 2
  std::string standard_output;         // what to print before exiting: help, version
  std::string standard_error;          // or what was wrong, and where to look for help
};

// Parses GNU style: -C DIR, -CDIR, --directory DIR, --directory=DIR, -j N, --jobs=N,
// options anywhere among the FILEs, and `--` ending the options.
[[nodiscard]] ParsedCommandLine parse_command_line(int argc, const char* const* argv);

// "crxtools 1.0" and the versions of the three tools whose outputs it writes.
[[nodiscard]] std::string version_text();

}  // namespace crx
