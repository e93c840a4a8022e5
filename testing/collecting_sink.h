// A slice sink that keeps what sliced inflation hands on, for the tests and fuzz targets
// that hold it against zlib's whole-buffer result.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "inflate/inflate.h"

namespace crx::test {

// Keeps every window it is offered where it lies in `out`, and leaves the last `leave`
// bytes of each untaken, as the rows leave an unfinished record. A window that reaches past
// `out` is not kept: `overran` is set and the window taken whole. A restart clears what it
// was handed.
struct CollectingSink {
  std::span<std::uint8_t> out;
  std::size_t leave = 0;
  std::size_t taken = 0;
  bool overran = false;

  static std::size_t take(void* context, std::span<const std::uint8_t> window) {
    auto& sink = *static_cast<CollectingSink*>(context);
    if (window.size() > sink.out.size() - sink.taken) {
      sink.overran = true;
      return window.size();
    }
    std::memcpy(sink.out.data() + sink.taken, window.data(), window.size());
    const std::size_t used = window.size() - std::min(sink.leave, window.size());
    sink.taken += used;
    return used;
  }
  static void restart(void* context) {
    auto& sink = *static_cast<CollectingSink*>(context);
    std::memset(sink.out.data(), 0, sink.out.size());
    sink.taken = 0;
  }
  [[nodiscard]] SliceSink slice_sink() { return SliceSink{this, &take, &restart}; }
};

}  // namespace crx::test
