// zlib's inflate, driven exactly as uncompress drives it, its output going through a window.
#include "inflate/zlib_inflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace crx {

namespace {

// Ends zlib's inflate state however the inflation ends.
struct InflateEnd {
  z_stream& stream;
  ~InflateEnd() { (void)inflateEnd(&stream); }
};

}  // namespace

std::optional<Inflated> inflate_with_zlib(std::span<const std::uint8_t> in, std::uint64_t capacity,
                                          SliceWindow& window) {
  // uncompress hands zlib all the input at once (in pieces of at most UINT_MAX bytes) and
  // the whole output buffer, then calls inflate until it returns anything but Z_OK. The
  // output goes here in pieces instead; inflate produces the same bytes, finds the same
  // faults and stops at the same place however its output space is cut up, as long as
  // the total is the same and no piece is empty before the buffer is full.
  z_stream stream{};
  // zlib's interface lacks the const; it only reads the input.
  stream.next_in = const_cast<Bytef*>(in.data());
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  const InflateEnd end{stream};
  std::uint64_t input_left = in.size();
  std::uint8_t discarded = 0;  // an output place once the buffer is full
  int result = Z_OK;
  do {
    if (stream.avail_in == 0) {
      stream.avail_in = static_cast<uInt>(std::min<std::uint64_t>(input_left, UINT_MAX));
      input_left -= stream.avail_in;
    }
    const std::uint64_t produced = stream.total_out;
    const std::span<std::uint8_t> room = window.room(kSliceBytes);
    const std::uint64_t size = std::min<std::uint64_t>(
        {room.size(), capacity - produced, window.sink.take ? kSliceBytes : UINT_MAX});
    stream.next_out = size == 0 ? &discarded : room.data();
    stream.avail_out = static_cast<uInt>(size);
    result = inflate(&stream, Z_NO_FLUSH);
    window.filled += static_cast<std::size_t>(stream.total_out - produced);
    window.offer_through(window.end());
  } while (result == Z_OK);

  if (result == Z_MEM_ERROR) return std::nullopt;
  // uncompress reports Z_NEED_DICT as a data error too: no dictionary can be given.
  return Inflated{static_cast<std::size_t>(stream.total_out),
                  result == Z_DATA_ERROR || result == Z_NEED_DICT};
}

}  // namespace crx
