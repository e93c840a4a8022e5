// The fast inflater, trusted only where the deflate validator has vouched for the stream.
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "inflate/deflate_validator.h"
#include "inflate/fast_inflate.h"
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

// Where the deflate data of a finished inflation ended: what the inflater took, less whole
// bytes still unread in its bit buffer. Nothing when its state makes no sense of it.
std::optional<std::size_t> deflate_end(const inflate_state& state,
                                       std::span<const std::uint8_t> blocks) {
  if (state.block_state != ISAL_BLOCK_FINISH || state.read_in_length < 0) return std::nullopt;
  const std::size_t taken = blocks.size() - state.avail_in;
  const std::size_t unread = static_cast<std::size_t>(state.read_in_length) / 8;
  if (unread > taken) return std::nullopt;
  return taken - unread;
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
  const std::optional<std::size_t> end = deflate_end(*state, blocks);
  if (!end) return std::nullopt;
  return DeflateExtent{*end, state->total_out};
}

// zlib's verdict on a stream whose deflate data it inflates to the end: with the whole
// trailer there it compares the checksum; with less it just runs out of input after
// producing everything. Bytes after the trailer are never read.
bool checksum_disagrees(std::span<const std::uint8_t> blocks, std::size_t blocks_size,
                        std::uint32_t adler) {
  std::uint32_t stored = 0;
  return stored_adler32(blocks, blocks_size, stored) && stored != adler;
}

}  // namespace

std::optional<Inflated> inflate_fast(std::span<std::uint8_t> out,
                                     std::span<const std::uint8_t> in) {
  if (out.empty()) return Inflated{};  // what uncompress reports, whatever the stream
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
  const bool damaged =
      checksum_disagrees(blocks, expected->input_bytes, isal_adler32(1, out.data(), produced));
  // The inflater may have stored scratch bytes past the end of its output.
  if (produced < out.size()) std::memset(out.data() + produced, 0, out.size() - produced);
  return Inflated{produced, damaged};
}

std::optional<Inflated> inflate_fast_in_slices(std::span<const std::uint8_t> in,
                                               std::uint64_t capacity, SliceWindow& window) {
  if (!zlib_header_ok(in)) return std::nullopt;
  const std::span<const std::uint8_t> blocks = in.subspan(kZlibHeaderSize);
  if (capacity > kMaxFastBytes || blocks.size() > kMaxFastBytes) return std::nullopt;

  ValidationThread check(blocks, capacity);
  // The state also keeps the last 32 KB of output, which the window need not keep.
  const InflateState state = start_raw_inflate(blocks);
  if (!state) return std::nullopt;
  const auto give_up = [&window]() -> std::optional<Inflated> {
    window.restart();
    return std::nullopt;
  };

  std::uint32_t adler = 1;
  while (state->block_state != ISAL_BLOCK_FINISH) {
    const std::uint64_t produced = window.end();
    // At `capacity` one byte more is asked for: a stream that still gives one is longer
    // than the buffer uncompress would fill, and only zlib knows where it then stops.
    std::uint8_t beyond = 0;
    const bool full = produced == capacity;
    const std::span<std::uint8_t> room = window.room(kSliceBytes);
    const std::size_t size = full ? 1
                                  : static_cast<std::size_t>(std::min<std::uint64_t>(
                                        {room.size(), kSliceBytes, capacity - produced}));
    if (size == 0) return give_up();  // the sink takes nothing from a full window
    state->next_out = full ? &beyond : room.data();
    state->avail_out = static_cast<std::uint32_t>(size);
    if (isal_inflate(state.get()) != ISAL_DECOMP_OK) return give_up();
    const std::size_t got = size - state->avail_out;
    if (full && got > 0) return give_up();
    // No progress before the end: the input ran out (a cut stream).
    if (got == 0 && state->block_state != ISAL_BLOCK_FINISH) return give_up();
    adler = isal_adler32(adler, room.data(), got);
    window.filled += got;
    window.offer_through(window.end());
  }

  const std::optional<std::size_t> end = deflate_end(*state, blocks);
  const std::optional<DeflateExtent> expected = check.result();
  if (!end || !expected || *end != expected->input_bytes || window.end() != expected->output_bytes)
    return give_up();
  return Inflated{static_cast<std::size_t>(window.end()),
                  checksum_disagrees(blocks, expected->input_bytes, adler)};
}

}  // namespace crx
