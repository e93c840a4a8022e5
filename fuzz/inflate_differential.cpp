// Fuzz target: inflate_zlib, and the fast path wherever it takes a stream, must leave the
// same bytes and length as zlib's uncompress.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "inflate/inflate.h"
#include "inflate/uncompress.h"

namespace {

constexpr std::size_t kMaxOutput = std::size_t{1} << 20;

// An output buffer reused across runs: fresh megabyte blocks would spend most of the time in
// page faults. The bytes past the current size are poisoned, so that AddressSanitizer still
// reports any write past the end.
class OutputBuffer {
 public:
  std::span<std::uint8_t> take_zeroed(std::size_t size) {
    ASAN_UNPOISON_MEMORY_REGION(bytes_.data(), bytes_.size());
    std::memset(bytes_.data(), 0, size);
    ASAN_POISON_MEMORY_REGION(bytes_.data() + size, bytes_.size() - size);
    return {bytes_.data(), size};
  }

 private:
  std::vector<std::uint8_t> bytes_ = std::vector<std::uint8_t>(kMaxOutput);
};

}  // namespace

// Input layout:
//   offset 0   u24 LE  output buffer size in bytes, capped at 1 MiB
//   offset 3   ...     the zlib stream handed to both inflaters
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kSizeBytes = 3;
  if (size < kSizeBytes) return 0;
  const std::span<const std::uint8_t> input(data, size);
  const std::size_t out_size = std::min(kMaxOutput, static_cast<std::size_t>(input[0]) |
                                                        (static_cast<std::size_t>(input[1]) << 8) |
                                                        (static_cast<std::size_t>(input[2]) << 16));
  const std::span<const std::uint8_t> stream = input.subspan(kSizeBytes);

  static OutputBuffer reference_buffer;
  static OutputBuffer inflated_buffer;
  static OutputBuffer fast_buffer;
  const std::span<std::uint8_t> reference = reference_buffer.take_zeroed(out_size);
  const std::size_t reference_length = crx::zlib_uncompress(reference, stream).length;

  const std::span<std::uint8_t> inflated = inflated_buffer.take_zeroed(out_size);
  if (crx::inflate_zlib(inflated, stream) != reference_length) __builtin_trap();
  if (!std::equal(inflated.begin(), inflated.end(), reference.begin())) __builtin_trap();

  // inflate_zlib leaves small buffers to zlib; the fast path on its own is checked at every
  // size.
  const std::span<std::uint8_t> fast = fast_buffer.take_zeroed(out_size);
  if (const std::optional<std::size_t> fast_length = crx::inflate_fast(fast, stream)) {
    if (*fast_length != reference_length) __builtin_trap();
    if (!std::equal(fast.begin(), fast.end(), reference.begin())) __builtin_trap();
  }
  return 0;
}
