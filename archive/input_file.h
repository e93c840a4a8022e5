// A FILE given to a tool: opened once, and what the bytes read through that one
// descriptor make of it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>

#include "archive/input_kind.h"
#include "archive/pck_table.h"
#include "common/buffer.h"
#include "common/error.h"
#include "common/file_io.h"

namespace crx {

struct InputFile {
  // Every read of the FILE goes through this descriptor, so that a file put in its place
  // after the run began is never read; null once closed for want of descriptors
  // (allow_open_files).
  std::shared_ptr<const FileDescriptor> descriptor;
  struct stat status {};
  // From the bytes read so far: the magic, or a believable PCK entry table.
  InputKind kind = InputKind::kUnrecognised;
  PckTable table;  // of a PCK archive: its entry table, what the walk works from
};

// Opens `path` read-only and tells its kind from its first bytes and, lacking a magic, its
// PCK entry table. A FIFO is opened without waiting for a writer; anything that is not a
// regular file (a device, a FIFO, a directory) is refused with kNotRegularFile, since it
// could deliver bytes without end.
[[nodiscard]] Result<InputFile> open_input_file(const std::string& path);

// Raises the limit of open descriptors, as far as the system lets it, to hold `files` FILEs
// open at once beside `besides` descriptors the run needs for other things; returns how many
// of the FILEs may stay open (all of them, or what the limit leaves). A FILE beyond those
// is looked at, closed, and opened again by its path when its turn comes.
[[nodiscard]] std::size_t allow_open_files(std::size_t files, std::size_t besides);

// The whole FILE as it reads now, through its descriptor (by its path once that is closed).
[[nodiscard]] Result<Buffer> read_whole_input(const InputFile& file, const std::string& path);

}  // namespace crx
