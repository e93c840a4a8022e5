// What a difference entry is made of, found from headers alone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "vessilk/crxb_directory.h"

namespace crx {

struct DifferenceSource {
  std::string base_name;  // the outermost header's base_name, which governs the chain
  // The blob offered to the image decoder: the inline body, or the entry that the chain
  // of references ends in. Empty when the chain ends in nothing the decoder is offered
  // (an unknown body, a reference to nothing or back into the chain).
  std::span<const std::uint8_t> image;
  // What is written raw, under the entry's own name, when `image` is empty or is not a
  // CRX image after all: the body of the last level followed.
  std::span<const std::uint8_t> raw_body;
};

// The source of the difference entry `entry` (the data at `data_offset`), or nothing when
// `entry` is not a difference entry. Only headers are read.
[[nodiscard]] std::optional<DifferenceSource> find_difference_source(
    const CrxbDirectory& directory, std::span<const std::uint8_t> archive,
    std::uint32_t data_offset, std::span<const std::uint8_t> entry);

}  // namespace crx
