// zlib's inflate, driven exactly as uncompress drives it, its output going through a window.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "inflate/inflate.h"
#include "inflate/slice_window.h"

namespace crx {

// Inflates `in` as uncompress would into a buffer of `capacity` bytes, appending the
// output to `window` (empty at the start) and offering it to its sink as it comes.
// Nothing when zlib cannot have the memory for its state.
[[nodiscard]] std::optional<Inflated> inflate_with_zlib(std::span<const std::uint8_t> in,
                                                        std::uint64_t capacity,
                                                        SliceWindow& window);

}  // namespace crx
