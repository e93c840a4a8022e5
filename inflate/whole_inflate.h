// libdeflate's inflation of raw deflate blocks into a whole buffer, and its checksum.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "inflate/deflate_validator.h"

namespace crx {

// Inflates the raw deflate `blocks` into `out` with libdeflate. Returns the bytes of input
// used up to the end of the final block and the bytes produced, or nothing when libdeflate
// refuses the stream or `out` is too small for it (it then defines no output at all).
// libdeflate takes some streams zlib refuses: the tools do not use it to inflate; the
// benchmarks hold the strict inflater against it.
[[nodiscard]] std::optional<DeflateExtent> inflate_blocks_whole(
    std::span<std::uint8_t> out, std::span<const std::uint8_t> blocks);

// The Adler-32 checksum `adler` continued over `bytes`.
[[nodiscard]] std::uint32_t adler32_of(std::uint32_t adler, std::span<const std::uint8_t> bytes);

}  // namespace crx
