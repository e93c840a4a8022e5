// What extraction would make of every entry of a FILE, read from directories and headers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/input_file.h"
#include "archive/input_kind.h"
#include "common/diagnostics.h"
#include "common/picture_format.h"

namespace crx {

enum class ListedKind : std::uint8_t {
  kImage,       // decoded to a BMP file
  kDifference,  // decoded and composed over its base picture
  kRaw,         // written byte for byte
};

// The picture of an image or difference entry, as its headers give it.
struct ListedGeometry {
  std::uint32_t width = 0, height = 0;                // the picture itself
  std::uint32_t bpp = 3;                              // bytes per pixel
  std::uint32_t canvas_width = 0, canvas_height = 0;  // the picture placed on its canvas
};

// One row: one entry as extraction handles it (of records that share a data offset, the
// one extraction keeps). A CRX image FILE is one row of its own.
struct ListedEntry {
  std::string archive;  // the FILE, as given
  std::string name;     // the entry's name; for a CRX image FILE, its name without directory
  std::uint64_t offset = 0;
  std::uint64_t length = 0;  // the bytes of the entry that the FILE holds
  ListedKind kind = ListedKind::kRaw;
  std::optional<std::string> output;  // the file extraction writes; none when it writes none
  std::optional<ListedGeometry> geometry;
  std::optional<std::string> base;  // for a difference: the picture it is composed over
  std::vector<std::string> problems;
};

struct ListedFile {
  std::vector<ListedEntry> entries;
  Diagnostics diagnostics;     // about the FILE as a whole, as extraction reports them
  std::uint64_t problems = 0;  // the entries' problems and the FILE's own
  bool failed = false;         // the FILE could not be opened or read
};

// What the FILEs of one run have written so far (lexically normal paths, each with the FILE
// that writes it), in the order extraction writes them: a difference finds its base among
// these or on disk, and a second write of one path by one FILE is a problem (by another
// FILE, one that extraction refuses before it writes anything).
struct ListedOutputs {
  std::map<std::string, std::string, std::less<>> paths;
  PictureFormat format = PictureFormat::kBmp;  // what the run writes its pictures as
};

// Lists `file` as extraction into `directory` (empty: beside the FILE) would handle it,
// after the FILEs whose outputs `outputs` holds. Nothing is decoded or written.
[[nodiscard]] ListedFile list_file(const std::string& file, std::string_view directory,
                                   ListedOutputs& outputs);

// The same for `file` opened already as `input`: all its bytes are read through its
// descriptor, and the kind is told from the bytes listed.
[[nodiscard]] ListedFile list_input(const std::string& file, const InputFile& input,
                                    std::string_view directory, ListedOutputs& outputs);

// The same for `bytes`, the whole of `file` already in memory: `file` names the rows and
// their outputs, and bases and outputs on disk are looked up beside it as list_file does.
[[nodiscard]] ListedFile list_bytes(const std::string& file, std::span<const std::uint8_t> bytes,
                                    std::string_view directory, ListedOutputs& outputs);

// The paths extraction of `file`, opened as `input`, would write, as list_input finds them.
[[nodiscard]] std::vector<std::string> planned_output_paths(const std::string& file,
                                                            const InputFile& input,
                                                            std::string_view directory,
                                                            ListedOutputs& outputs);

[[nodiscard]] const char* kind_name(ListedKind kind);

}  // namespace crx
