// The least a CRX converter must do, as a yardstick for pictorn and vessilk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace crx::bench {

// Inflates `in` into the zero-filled `out`; returns the bytes produced.
using InflateFunction = std::size_t (*)(std::span<std::uint8_t> out,
                                        std::span<const std::uint8_t> in);

// `program <input.crx> <output.bmp>`: reads the file, inflates its payload into a buffer
// of the row stream's size (or the BMP's, if larger) and writes a file of the BMP's size
// from it. No rows are rebuilt and nothing is checked: the bytes written are no picture.
int run_minimal_converter(int argc, char** argv, InflateFunction inflate);

}  // namespace crx::bench
