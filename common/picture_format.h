// The file format pictures are written in, and the names that follow from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace crx {

enum class PictureFormat : std::uint8_t { kBmp, kPng };

// ".bmp" or ".png".
[[nodiscard]] std::string_view picture_extension(PictureFormat format);

// `bmp_path`, a picture's name ending ".bmp", with the extension of `format` instead.
[[nodiscard]] std::string picture_path(std::string bmp_path, PictureFormat format);

// The name a base picture of `format` is looked for under when `path` is not there: the
// ".bmp" name of a ".png" path; none for a BMP path.
[[nodiscard]] std::optional<std::string> fallback_base_path(std::string_view path,
                                                            PictureFormat format);

}  // namespace crx
