// The fast inflater, trusted only where the deflate validator has vouched for the stream.
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "inflate/deflate_validator.h"
#include "inflate/inflate.h"
#include "inflate/validation_thread.h"
#include "inflate/zlib_stream.h"

namespace crx {

namespace {

struct InflateStateDeleter {
  void operator()(inflate_state* p) const { std::free(p); }
};

// The fast inflater counts input and output in 32 bits.
constexpr std::size_t kMaxFastBytes = std::numeric_limits<std::uint32_t>::max();

using InflateState = std::unique_ptr<inflate_state, InflateStateDeleter>;

// The fast inflater's state, set to read the raw deflate `blocks` (at most 2^32 - 1 bytes):
// about 90 KB of decoding tables and history, from the heap and without exceptions. Null
// when the memory cannot be had.
InflateState start_raw_inflate(std::span<const std::uint8_t> blocks) {
  InflateState state(static_cast<inflate_state*>(std::calloc(1, sizeof(inflate_state))));
  if (!state) return state;
  isal_inflate_init(state.get());
  state->crc_flag = ISAL_DEFLATE;  // raw blocks: the zlib header and trailer are checked here
  // The inflater only reads through next_in; its C interface lacks the const.
  state->next_in = const_cast<std::uint8_t*>(blocks.data());
  state->avail_in = static_cast<std::uint32_t>(blocks.size());
  return state;
}

// Inflates raw deflate blocks with the fast inflater. Returns the bytes produced and the
// bytes of input used, or nothing when it reports anything but a finished stream.
std::optional<DeflateExtent> inflate_blocks_fast(std::span<std::uint8_t> out,
                                                 std::span<const std::uint8_t> blocks) {
  const InflateState state = start_raw_inflate(blocks);
  if (!state) return std::nullopt;
  state->next_out = out.data();
  state->avail_out = static_cast<std::uint32_t>(out.size());
  if (isal_inflate_stateless(state.get()) != ISAL_DECOMP_OK) return std::nullopt;
  if (state->block_state != ISAL_BLOCK_FINISH || state->read_in_length < 0) return std::nullopt;
  // What was taken, less whole bytes still unread in its bit buffer.
  const std::size_t taken = blocks.size() - state->avail_in;
  const std::size_t unread = static_cast<std::size_t>(state->read_in_length) / 8;
  if (unread > taken) return std::nullopt;
  return DeflateExtent{taken - unread, state->total_out};
}

}  // namespace

std::optional<std::size_t> inflate_fast(std::span<std::uint8_t> out,
                                        std::span<const std::uint8_t> in) {
  if (out.empty()) return 0;  // what uncompress reports, whatever the stream
  if (!zlib_header_ok(in)) return std::nullopt;
  const std::span<const std::uint8_t> blocks = in.subspan(kZlibHeaderSize);
  if (out.size() > kMaxFastBytes || blocks.size() > kMaxFastBytes) return std::nullopt;

  std::optional<DeflateExtent> expected;
  std::optional<DeflateExtent> inflated;
  if (out.size() >= kFastPathBytes) {
    ValidationThread check(blocks, out.size());
    inflated = inflate_blocks_fast(out, blocks);
    expected = check.result();
  } else {
    expected = validate_deflate(blocks, out.size());
    if (!expected) return std::nullopt;
    inflated = inflate_blocks_fast(out, blocks);
  }
  if (!expected || !inflated || inflated->input_bytes != expected->input_bytes ||
      inflated->output_bytes != expected->output_bytes)
    return std::nullopt;
  const auto produced = static_cast<std::size_t>(inflated->output_bytes);

  // With the whole trailer present zlib compares it; with less it just runs out of input
  // after producing everything. Bytes after the trailer are never read. A checksum that
  // disagrees is left to zlib: it is also the last guard against the two inflaters
  // disagreeing on a stream that an encoder wrote.
  std::uint32_t stored = 0;
  if (stored_adler32(blocks, expected->input_bytes, stored) &&
      isal_adler32(1, out.data(), produced) != stored)
    return std::nullopt;
  // The inflater may have stored scratch bytes past the end of its output.
  if (produced < out.size()) std::memset(out.data() + produced, 0, out.size() - produced);
  return produced;
}

std::optional<std::size_t> inflate_fast_in_slices(std::span<const std::uint8_t> in,
                                                  std::uint64_t capacity,
                                                  std::span<std::uint8_t> window, SliceSink sink) {
  if (!zlib_header_ok(in)) return std::nullopt;
  const std::span<const std::uint8_t> blocks = in.subspan(kZlibHeaderSize);
  if (capacity > kMaxFastBytes || blocks.size() > kMaxFastBytes || window.size() > kMaxFastBytes)
    return std::nullopt;

  ValidationThread check(blocks, capacity);
  // The state also keeps the last 32 KB of output, which the window need not keep.
  const InflateState state = start_raw_inflate(blocks);
  if (!state) return std::nullopt;

  std::uint64_t produced = 0;
  std::uint32_t adler = 1;
  std::size_t held = 0;  // bytes at the front of the window that the consumer left
  while (state->block_state != ISAL_BLOCK_FINISH) {
    // At `capacity` one byte more is asked for: a stream that still gives one is longer
    // than the buffer uncompress would fill, and is left to zlib.
    const bool full = produced == capacity;
    std::uint8_t beyond = 0;
    const std::size_t room = full ? 1
                                  : static_cast<std::size_t>(std::min<std::uint64_t>(
                                        window.size() - held, capacity - produced));
    if (room == 0) return std::nullopt;  // the consumer takes nothing from a full window
    state->next_out = full ? &beyond : window.data() + held;
    state->avail_out = static_cast<std::uint32_t>(room);
    if (isal_inflate(state.get()) != ISAL_DECOMP_OK) return std::nullopt;
    const std::size_t got = room - state->avail_out;
    if (full && got > 0) return std::nullopt;
    // No progress before the end: the input ran out (a cut stream).
    if (got == 0 && state->block_state != ISAL_BLOCK_FINISH) return std::nullopt;
    if (got == 0) break;
    adler = isal_adler32(adler, window.data() + held, got);
    produced += got;
    const std::size_t filled = held + got;
    const std::size_t used = sink.take(sink.context, window.first(filled));
    held = filled - used;
    if (held > 0 && used > 0) std::memmove(window.data(), window.data() + used, held);
  }

  // Where the deflate data ended, as in inflate_blocks_fast(); then the same checks as
  // inflate_fast() makes.
  if (state->read_in_length < 0) return std::nullopt;
  const std::size_t taken = blocks.size() - state->avail_in;
  const std::size_t unread = static_cast<std::size_t>(state->read_in_length) / 8;
  if (unread > taken) return std::nullopt;
  const std::optional<DeflateExtent> expected = check.result();
  if (!expected || taken - unread != expected->input_bytes || produced != expected->output_bytes)
    return std::nullopt;
  std::uint32_t stored = 0;
  if (stored_adler32(blocks, expected->input_bytes, stored) && adler != stored) return std::nullopt;
  return static_cast<std::size_t>(produced);
}

}  // namespace crx
