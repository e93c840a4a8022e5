// Where the outputs of one FILE go.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "archive/input_kind.h"
#include "common/picture_format.h"

namespace crx {

// With `directory` empty the outputs lie beside `file` (its stem, directory kept);
// otherwise in `directory`, named from the file's name without its directory.

// The prefix of an archive's outputs: "data/scenes+" for data/scenes.crm.
[[nodiscard]] std::string output_prefix(std::string_view file, std::string_view directory);

// The picture file of a CRX image: "data/title.bmp" for data/title.crx (".png" in PNG).
[[nodiscard]] std::string image_output_path(std::string_view file, std::string_view directory,
                                            PictureFormat format = PictureFormat::kBmp);

// What every output of a FILE of `kind` begins with: an archive's prefix, an image's picture
// path.
[[nodiscard]] std::string output_root(std::string_view file, std::string_view directory,
                                      InputKind kind, PictureFormat format = PictureFormat::kBmp);

// What the outputs of one file are named from (an archive's prefix, an image's BMP path),
// its directory as the file system sees it: two files with one identity would write over
// each other's outputs, so that "a/x.crm" and "./a/x.pck", or a directory reached through
// a link, count as one. `resolved` keeps each directory resolved so far (by its path as
// named), so that the files of one directory cost one resolution.
[[nodiscard]] std::string output_identity(
    std::string_view file, std::string_view directory, InputKind kind,
    std::map<std::string, std::string, std::less<>>& resolved);

}  // namespace crx
