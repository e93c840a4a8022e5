// Where the outputs of one file given to crxtools go.
#pragma once

#include <string>
#include <string_view>

namespace crx {

// With `directory` empty the outputs lie beside `file` (its stem, directory kept);
// otherwise in `directory`, named from the file's name without its directory.

// The prefix of an archive's outputs: "data/scenes+" for data/scenes.crm.
[[nodiscard]] std::string output_prefix(std::string_view file, std::string_view directory);

// The BMP file of a CRX image: "data/title.bmp" for data/title.crx.
[[nodiscard]] std::string image_output_path(std::string_view file, std::string_view directory);

}  // namespace crx
