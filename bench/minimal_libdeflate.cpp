// A converter built on libdeflate, as a yardstick for the CPU time of pictorn: it reads the
// file, inflates the whole stream with libdeflate, rebuilds the rows with the decoder's own
// row kernels and writes the BMP. Nothing is checked beyond what libdeflate checks.
#include <libdeflate.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "common/bmp_writer.h"
#include "common/buffer.h"
#include "common/diagnostics.h"
#include "common/file_io.h"
#include "crx/crxg_header.h"
#include "crx/row_reconstruction.h"

namespace {

// Inflates the zlib stream `in` into `out`; returns the bytes produced (0 when libdeflate
// refuses the stream: it defines no partial output).
std::size_t inflate_whole(std::span<std::uint8_t> out, std::span<const std::uint8_t> in) {
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  if (decompressor == nullptr) return 0;
  std::size_t produced = 0;
  const libdeflate_result result = libdeflate_zlib_decompress(decompressor, in.data(), in.size(),
                                                              out.data(), out.size(), &produced);
  libdeflate_free_decompressor(decompressor);
  return result == LIBDEFLATE_SUCCESS ? produced : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <input.crx> <output.bmp>\n", argv[0]);
    return 1;
  }
  const crx::Result<crx::Buffer> input = crx::read_whole_file(argv[1]);
  if (!input) {
    std::fprintf(stderr, "%s\n", crx::error_message(input.error()).c_str());
    return 1;
  }
  const std::optional<crx::CrxgLayout> layout = crx::parse_crxg(input->span());
  if (!layout) {
    std::fprintf(stderr, "%s: not a CRX image\n", argv[1]);
    return 1;
  }
  crx::Buffer stream;
  crx::Buffer canvas;
  if (!crx::allocate_uninitialized(stream, layout->stream_size) ||
      !crx::allocate_zeroed(canvas, layout->canvas_size))
    return 1;
  std::size_t length = 0;
  if (layout->compressed) {
    length = inflate_whole(stream.span(), layout->payload);
  } else {
    length = std::min<std::size_t>(layout->payload.size(), layout->stream_size);
    if (length > 0) std::memcpy(stream.data(), layout->payload.data(), length);
  }
  crx::Diagnostics diagnostics;
  crx::reconstruct_rows(argv[1], stream.span().first(length), canvas.span(), layout->canvas_width,
                        layout->canvas_height, layout->header.width, layout->header.height,
                        layout->x_offset, layout->y_offset, layout->bpp, layout->header.color_type,
                        diagnostics);
  if (const crx::Status written = crx::write_bmp(argv[2], canvas.span(), layout->canvas_width,
                                                 layout->canvas_height, layout->bpp, 0)) {
    std::fprintf(stderr, "%s\n", crx::error_message(*written).c_str());
    return 1;
  }
  return 0;
}
