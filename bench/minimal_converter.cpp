// The least a CRX converter must do, as a yardstick for pictorn and vessilk.
#include "bench/minimal_converter.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "common/bmp_writer.h"
#include "common/buffer.h"
#include "common/file_io.h"
#include "crx/crxg_header.h"

namespace crx::bench {

// Takes the inflater as a parameter, so programs that differ only in it share the same reading,
// layout parsing and writing; any failure it detects returns 1.
int run_minimal_converter(int argc, char** argv, InflateFunction inflate) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <input.crx> <output.bmp>\n", argv[0]);
    return 1;
  }
  const Result<Buffer> input = read_whole_file(argv[1]);
  if (!input) {
    std::fprintf(stderr, "%s\n", error_message(input.error()).c_str());
    return 1;
  }
  const std::optional<CrxgLayout> layout = parse_crxg(input->span());
  if (!layout) {
    std::fprintf(stderr, "%s: not a CRX image\n", argv[1]);
    return 1;
  }
  Buffer stream;
  // One buffer serves both spans, so it needs the larger size: with a stream of 100 bytes and a
  // canvas of 120, bytes 100 to 119 are written as zeros.
  if (!allocate_zeroed(stream, std::max(layout->stream_size, layout->canvas_size))) return 1;
  if (layout->compressed) {
    (void)inflate(stream.span().first(layout->stream_size), layout->payload);
  } else {
    const std::size_t n = std::min<std::size_t>(layout->payload.size(), layout->stream_size);
    // An empty payload may have a null data pointer, which memcpy must not get even for zero
    // bytes.
    if (n > 0) std::memcpy(stream.data(), layout->payload.data(), n);
  }
  const std::array<std::uint8_t, kBmpHeadersSize> headers{};
  // A Status that tests true holds an error.
  if (const Status written =
          write_file(argv[2], {headers, stream.span().first(layout->canvas_size)})) {
    std::fprintf(stderr, "%s\n", error_message(*written).c_str());
    return 1;
  }
  return 0;
}

}  // namespace crx::bench
