// Outputs opened below the directory they belong to, with no symbolic link followed on the way.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/file_io.h"

namespace crx {

// A directory that outputs are placed in, opened once for all of them.
struct PlacingDirectory {
  FileDescriptor fd;  // an O_PATH descriptor of the directory
  // How the directory takes new files aside, once the first output there has learnt it
  // (common/placed_output's to say); 0 while it is not known.
  std::atomic<std::uint8_t> aside_way{0};
};

// The directories below an OutputDirectory that outputs were placed in, each reached once,
// with no link on the way, when its first output is placed. Its later outputs go to the
// directory so reached: one renamed meanwhile keeps them, a link put in its place never
// takes them.
class PlacingDirectories {
 public:
  // The directory `relative` ("" for the OutputDirectory itself, else "d/e/") opened below
  // `below` as open_below opens it, or the one opened for an output before; the errno of
  // the open that failed (a failure is not kept: the directory may come later).
  [[nodiscard]] std::shared_ptr<PlacingDirectory> open(int below, std::string_view relative,
                                                       int& error_number);

 private:
  // At most this many are kept: an archive of many directories must not hold a descriptor
  // for each. Those in use stay open with their outputs.
  static constexpr std::size_t kMostKept = 64;
  std::mutex lock_;
  std::map<std::string, std::shared_ptr<PlacingDirectory>, std::less<>> opened_;
};

// The directory an extraction's outputs belong to: the input's, or the one the user named.
// It is opened once, as given (links included: the user chose it); every name below it
// comes from the input and is reached by open_below.
struct OutputDirectory {
  std::string path;    // how the output paths begin: "" (the working directory) or up to a "/"
  FileDescriptor fd;   // an O_PATH descriptor of the directory
  int open_error = 0;  // errno when it could not be opened; each output then fails with it
  // The directories below it that outputs were placed in. A cache, shared by every copy.
  std::shared_ptr<PlacingDirectories> placing = std::make_shared<PlacingDirectories>();
};

// The directory part of `output_prefix` (up to and including its last "/"), opened.
[[nodiscard]] OutputDirectory open_output_directory(std::string_view output_prefix);

// Opens `path`, which begins with `directory.path`, with `flags` and `mode`. No component
// after the directory's own is followed when it is a symbolic link, and none may lead out
// of it: such a path fails with ELOOP, as a link at the output itself does under
// O_NOFOLLOW, whichever way the kernel lets it be checked. kOpen with the system's error.
[[nodiscard]] Result<FileDescriptor> open_below(const OutputDirectory& directory,
                                                std::string_view path, int flags, mode_t mode);

// The directory that holds `path` (which begins with `directory.path`; `relative_parent` is
// the part between them, "" or ending in "/"), opened as open_below opens it, once for every
// output placed there; kOpen (naming `path`) with the system's error.
[[nodiscard]] Result<std::shared_ptr<PlacingDirectory>> placing_directory(
    const OutputDirectory& directory, std::string_view relative_parent, std::string_view path);

// True when open_below would refuse `path` for a link at it or on its way (or a ".."):
// what a run that opens nothing reports in its place.
[[nodiscard]] bool reached_through_link(const OutputDirectory& directory, std::string_view path);

// Makes the directories of `relative` ("bg/old/") below `directory` where they are missing,
// each reached from the one before without following a link (a link on the way fails with
// ELOOP). Returns 0, or the errno of the first that could not be made or reached.
[[nodiscard]] int make_directories_below(const OutputDirectory& directory,
                                         std::string_view relative);

// For the tests of both ways: with `on`, open_below walks the path one component at a time
// even where openat2 would resolve it, as it does where openat2 is missing or filtered.
void walk_components_only(bool on);

}  // namespace crx
