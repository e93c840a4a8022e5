// Outputs written aside and placed at their names in one step: a path holds the earlier
// file or the complete new one, never a file cut short.
#pragma once

#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/file_io.h"
#include "common/output_directory.h"

namespace crx {

// An output being written. Usually a new file aside in the output's directory, unnamed
// (O_TMPFILE) where the filesystem can link one into place, else under a short random
// hidden name; the output itself, written in place, where it is no regular file (a
// device, a pipe) or where the directory takes no new file but the output may be written.
// Dropped (the hidden name removed) unless it was placed.
struct PlacedOutput {
  std::string path;                             // the output, for messages
  std::shared_ptr<PlacingDirectory> directory;  // the directory that holds it
  std::string name;                             // its name in `directory`
  FileDescriptor file;                          // what is written
  std::string hidden;     // the hidden name `file` has; empty for an unnamed file
  int hidden_slot = -1;   // the hidden name among those a signal removes
  bool in_place = false;  // `file` is the output itself
  bool follow_links = false;
  // Nothing stood at the name when the output was started: placing tries the link first,
  // which fails (EEXIST) for whatever came since, and only then looks at what that is.
  bool fresh = false;

  PlacedOutput() = default;
  PlacedOutput(const PlacedOutput&) = delete;
  PlacedOutput& operator=(const PlacedOutput&) = delete;
  PlacedOutput(PlacedOutput&& other) noexcept;
  PlacedOutput& operator=(PlacedOutput&& other) noexcept;
  ~PlacedOutput();
};

// Opens the file the output at `path` is written into, by `rules` (no link followed at a
// name or below a directory that come from the input). The refusals of open_output as they
// stand now: kOpen (a link at the output: ELOOP; an existing file that may not be written:
// EACCES; a directory that takes no file), kCrxFileKept.
// With `open_in_place` false an output to be written in place is not opened (nor emptied):
// it comes back with `in_place` set and no file, for its writer to open in its turn.
[[nodiscard]] Result<PlacedOutput> start_output(std::string_view path, const OutputRules& rules,
                                                bool open_in_place = true);

// Writes the pieces one after another into the output's file: kWrite when a write fails or
// writes nothing.
[[nodiscard]] Status write_pieces(PlacedOutput& output,
                                  std::span<const std::span<const std::uint8_t>> pieces);
[[nodiscard]] inline Status write_pieces(
    PlacedOutput& output, std::initializer_list<std::span<const std::uint8_t>> pieces) {
  return write_pieces(output, std::span(pieces.begin(), pieces.size()));
}

// Writes `bytes` at `offset` of the output's file, whatever was written before: kWrite as
// write_pieces.
[[nodiscard]] Status write_pieces_at(PlacedOutput& output, std::uint64_t offset,
                                     std::span<const std::uint8_t> bytes);

// Makes the output's file `size` bytes long, zeros where nothing was written: kWrite when it
// cannot be (a file-size limit: "File too large").
[[nodiscard]] Status set_output_size(PlacedOutput& output, std::uint64_t size);

// Gives the written file its name, the rules checked again as the path stands now: linked
// there when no file is, else exchanged with the earlier file (whose permission bits it takes),
// which is then removed. The refusals of start_output, kOutputKept for an existing file that
// `keep_existing` keeps, kWrite when the name cannot be given or the file not closed.
[[nodiscard]] Status place_output(PlacedOutput& output, const OutputRules& rules);

// For the tests of both ways: with `on`, every new output is written under a hidden name
// and renamed, as on filesystems that cannot link an unnamed file into place.
void write_aside_by_hidden_names(bool on);

// For the tests of both links of an unnamed file: with `on`, every one goes through its
// /proc/self/fd name, as where the kernel refuses the link by descriptor.
void link_through_proc_only(bool on);

}  // namespace crx
