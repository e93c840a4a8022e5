// Reading back the BMP files that the tools write, with the test's own BMP parser.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "testing/crx_encoder.h"

namespace crx::test {

// The pixel bytes of the BMP file at `path` as stored (bottom-up rows, each padded to 4
// bytes), after checking that its width, height and bit count are those of `like`. A file
// that cannot be read fails the test with an exception; one that is not a BMP file fails it
// and gives no bytes.
[[nodiscard]] std::vector<std::uint8_t> bmp_pixels(const std::string& path, const Picture& like);

// The pixel rows of a BMP file, top-down, each with its padding. A file that is not a BMP
// file, has a negative size or lacks rows fails the test and gives no rows.
[[nodiscard]] std::vector<std::vector<std::uint8_t>> bmp_rows(std::span<const std::uint8_t> file);

}  // namespace crx::test
