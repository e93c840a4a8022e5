// The window a sliced inflation writes into, and hands on from to its sink.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "inflate/inflate.h"

namespace crx {

// The output goes to the sink in slices of this size: each is used while it is still in
// the processor's caches. zlib's output is never held whole, so no stream-sized block of
// fresh memory is touched for it. (Slices of 64 KB to 512 KB measure alike.)
inline constexpr std::size_t kSliceBytes = std::size_t{128} << 10;

// The output not taken by the sink yet lies in `bytes` from `start` on; new output goes
// after it. Without a `take` function the sink takes nothing, and the window is the whole
// output.
struct SliceWindow {
  std::span<std::uint8_t> bytes;
  SliceSink sink;
  std::size_t start = 0;    // where the bytes not taken yet begin
  std::size_t filled = 0;   // how many there are
  std::uint64_t taken = 0;  // bytes of output taken, all before them
  bool offered = false;     // whether the sink has been handed anything

  // The output so far.
  [[nodiscard]] std::uint64_t end() const { return taken + filled; }

  // The room after the filled bytes: at least `wanted` bytes where the window has them.
  // The filled bytes move to the front only when too little room is left behind them.
  [[nodiscard]] std::span<std::uint8_t> room(std::size_t wanted) {
    if (bytes.size() - start - filled < wanted && start > 0) {
      std::memmove(bytes.data(), bytes.data() + start, filled);
      start = 0;
    }
    return bytes.subspan(start + filled);
  }

  // Hands the output up to `point` to the sink; what it takes leaves the window.
  void offer_through(std::uint64_t point) {
    if (sink.take == nullptr || point <= taken) return;
    const auto ready = static_cast<std::size_t>(std::min(point, end()) - taken);
    offered = true;
    const std::size_t used = std::min(ready, sink.take(sink.context, bytes.subspan(start, ready)));
    start += used;
    filled -= used;
    taken += used;
    if (filled == 0) start = 0;
  }

  // Forgets all output, telling a sink that was handed any.
  void restart() {
    if (offered && sink.restart != nullptr) sink.restart(sink.context);
    offered = false;
    start = 0;
    filled = 0;
    taken = 0;
  }
};

}  // namespace crx
