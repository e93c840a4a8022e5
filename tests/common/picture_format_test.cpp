// Picture names for each format, and the name a PNG base is looked for under next.
#include "common/picture_format.h"

#include <gtest/gtest.h>

namespace crx {
namespace {

TEST(PictureFormat, NamesFollowTheFormat) {
  const struct {
    std::string bmp_path;
    PictureFormat format;
    std::string path;
    std::optional<std::string> fallback;  // of `path`
  } cases[] = {
      {"a+bg.bmp", PictureFormat::kBmp, "a+bg.bmp", std::nullopt},
      {"a+bg.bmp", PictureFormat::kPng, "a+bg.png", "a+bg.bmp"},
      {"d.x/a+bg.bmp", PictureFormat::kPng, "d.x/a+bg.png", "d.x/a+bg.bmp"},
      {".bmp", PictureFormat::kPng, ".png", ".bmp"},
      // Not a picture's name: left as it is, and no other name looked for.
      {"a+notes.txt", PictureFormat::kPng, "a+notes.txt", std::nullopt},
      {"a+bg.BMP", PictureFormat::kPng, "a+bg.BMP", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bmp_path);
    EXPECT_EQ(picture_path(c.bmp_path, c.format), c.path);
    EXPECT_EQ(fallback_base_path(c.path, c.format), c.fallback);
  }
  EXPECT_EQ(picture_extension(PictureFormat::kBmp), ".bmp");
  EXPECT_EQ(picture_extension(PictureFormat::kPng), ".png");
}

}  // namespace
}  // namespace crx
