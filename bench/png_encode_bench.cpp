// The PNG encoders weighed against each other on one core: the project's chunk writer over
// libdeflate (crx/png_writer) and libspng's encoder, at several compression levels, on
// the sample artwork at full size. Each reports MB/s of pixels and, as the counter
// "png_bytes", the size of the file it makes.
#include <spng.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/bench_inputs.h"
#include "crx/png_writer.h"

namespace crx::bench {
namespace {

void bm_own_encoder(benchmark::State& state, PictureSize size, std::uint32_t bpp, int level) {
  const test::Picture& picture = artwork(size.width, size.height, bpp);
  const PixelBuffer canvas = test::bottom_up_canvas(picture);
  PngEncoder encoder(level);
  std::size_t file_size = 0;
  for (auto _ : state) {
    // The pieces the file is written from, as extraction writes them.
    Result<PngPieces> file = encoder.encode_pieces("bench", canvas);
    if (!file) return fail_verification(state, "encoding failed");
    file_size = file->size;
    benchmark::DoNotOptimize(file->pieces.data());
  }
  state.SetBytesProcessed(state.iterations() * pixel_bytes(picture));
  state.counters["png_bytes"] = static_cast<double>(file_size);
}

struct SpngDeleter {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

// libspng takes rows top first in file order, so the swap and flip are timed with it.
std::size_t spng_encode_once(const PixelBuffer& canvas, std::vector<std::uint8_t>& rows,
                             int level) {
  const std::size_t row_bytes = std::size_t{canvas.width} * canvas.bpp;
  for (std::uint32_t y = 0; y < canvas.height; ++y) {
    const std::uint8_t* source = canvas.pixels.data() + (canvas.height - 1 - y) * canvas.stride;
    std::uint8_t* row = rows.data() + y * row_bytes;
    for (std::uint32_t x = 0; x < canvas.width; ++x, source += canvas.bpp, row += canvas.bpp) {
      row[0] = source[2];
      row[1] = source[1];
      row[2] = source[0];
      if (canvas.bpp == 4) row[3] = source[3];
    }
  }
  const std::unique_ptr<spng_ctx, SpngDeleter> context(spng_ctx_new(SPNG_CTX_ENCODER));
  spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_option(context.get(), SPNG_IMG_COMPRESSION_LEVEL, level);
  spng_ihdr header{};
  header.width = canvas.width;
  header.height = canvas.height;
  header.bit_depth = 8;
  header.color_type = canvas.bpp == 4 ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
  spng_set_ihdr(context.get(), &header);
  if (spng_encode_image(context.get(), rows.data(), rows.size(), SPNG_FMT_PNG,
                        SPNG_ENCODE_FINALIZE) != 0)
    return 0;
  std::size_t size = 0;
  int error = 0;
  void* png = spng_get_png_buffer(context.get(), &size, &error);
  std::free(png);
  return error == 0 ? size : 0;
}

void bm_spng_encoder(benchmark::State& state, PictureSize size, std::uint32_t bpp, int level) {
  const test::Picture& picture = artwork(size.width, size.height, bpp);
  const PixelBuffer canvas = test::bottom_up_canvas(picture);
  std::vector<std::uint8_t> rows(std::size_t{canvas.width} * canvas.bpp * canvas.height);
  std::size_t file_size = 0;
  for (auto _ : state) {
    file_size = spng_encode_once(canvas, rows, level);
    if (file_size == 0) return fail_verification(state, "encoding failed");
  }
  state.SetBytesProcessed(state.iterations() * pixel_bytes(picture));
  state.counters["png_bytes"] = static_cast<double>(file_size);
}

void register_all() {
  constexpr std::array<PictureSize, 2> sizes{{{1920, 1080}, {4096, 4096}}};
  for (const PictureSize size : sizes) {
    for (const std::uint32_t bpp : kDepths) {
      const std::string geometry = geometry_label(size.width, size.height, bpp);
      for (const int level : {0, 1, 3, 6}) {  // 0: the filters and the framing alone
        const std::string suffix = "/level_" + std::to_string(level) + "/" + geometry;
        configure(benchmark::RegisterBenchmark(("png_own" + suffix).c_str(), bm_own_encoder, size,
                                               bpp, level));
      }
      for (const int level : {1, 6}) {
        const std::string suffix = "/level_" + std::to_string(level) + "/" + geometry;
        configure(benchmark::RegisterBenchmark(("png_spng" + suffix).c_str(), bm_spng_encoder, size,
                                               bpp, level));
      }
    }
  }
}

}  // namespace
}  // namespace crx::bench

int main(int argc, char** argv) {
  crx::bench::register_all();
  return crx::bench::run_benchmarks(argc, argv);
}
