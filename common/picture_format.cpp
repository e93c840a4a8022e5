// The file format pictures are written in, and the names that follow from it.
#include "common/picture_format.h"

namespace crx {

namespace {
constexpr std::string_view kBmpExtension = ".bmp";
constexpr std::string_view kPngExtension = ".png";
}  // namespace

std::string_view picture_extension(PictureFormat format) {
  return format == PictureFormat::kPng ? kPngExtension : kBmpExtension;
}

// With kPng, "a.bmp" is cut to "a" and becomes "a.png"; the match is case-sensitive, so "a.BMP"
// comes back unchanged.
std::string picture_path(std::string bmp_path, PictureFormat format) {
  if (format == PictureFormat::kBmp || !std::string_view(bmp_path).ends_with(kBmpExtension))
    return bmp_path;
  // The ending matched above, so the name has at least four characters and the subtraction cannot
  // wrap.
  bmp_path.resize(bmp_path.size() - kBmpExtension.size());
  return bmp_path.append(kPngExtension);
}

// Undoes picture_path for kPng: "a.png" gives "a.bmp".
std::optional<std::string> fallback_base_path(std::string_view path, PictureFormat format) {
  if (format != PictureFormat::kPng || !path.ends_with(kPngExtension)) return std::nullopt;
  std::string bmp(path.substr(0, path.size() - kPngExtension.size()));
  return bmp.append(kBmpExtension);
}

}  // namespace crx
