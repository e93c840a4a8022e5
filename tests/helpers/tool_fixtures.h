// What the whole-run tests of the tools share to make their inputs.
#pragma once

#include <cstdint>
#include <vector>

#include "testing/crx_encoder.h"
#include "testing/sample_pictures.h"

namespace crx::test {

// `picture` as a CRX image whose rows are all of `row_type` (1: each on the row above),
// the encoding an archive's entries and their differences use throughout the tests.
[[nodiscard]] inline std::vector<std::uint8_t> crxg_of(const Picture& picture,
                                                       std::uint8_t row_type = 1) {
  return encode_crxg(picture, {.row_types = {row_type}});
}

}  // namespace crx::test
