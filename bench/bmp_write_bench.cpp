// The BMP writer: write_bmp with flags 0 (what the decoder does) and with a conversion
// pass, into a file in a temporary directory (the page cache, as the tools write).
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/bench_inputs.h"
#include "common/bmp_writer.h"
#include "testing/temp_dir.h"

namespace crx::bench {
namespace {

// The file's pixel rows as write_bmp must leave them.
std::vector<std::uint8_t> expected_rows(const test::Picture& picture, std::uint32_t flags) {
  if ((flags & kFlipRows) == 0) return test::bottom_up_rows(picture);
  test::Picture top_down = picture;
  const std::size_t row_nbytes = std::size_t{picture.width} * picture.bpp;
  for (std::size_t r = 0; r < picture.height; ++r)
    std::copy_n(picture.pixels.begin() + static_cast<std::ptrdiff_t>(r * row_nbytes), row_nbytes,
                top_down.pixels.begin() +
                    static_cast<std::ptrdiff_t>((picture.height - 1 - r) * row_nbytes));
  return test::bottom_up_rows(top_down);
}

void bm_write_bmp(benchmark::State& state, PictureSize size, std::uint32_t bpp,
                  std::uint32_t flags) {
  static const test::TempDir dir;
  const std::string path = dir.file("bench.bmp");
  const test::Picture& picture = artwork(size.width, size.height, bpp);
  const std::vector<std::uint8_t> canvas = test::bottom_up_rows(picture);
  const auto write_once = [&] {
    return !write_bmp(path, canvas, picture.width, picture.height, picture.bpp, flags);
  };
  if (!write_once()) return fail_verification(state, "write failed");
  const std::optional<test::BmpFile> file = test::parse_bmp(test::read_bytes(path));
  if (!file || file->pixel_bytes != expected_rows(picture, flags))
    return fail_verification(state, "written pixel rows differ");
  for (auto _ : state) {
    // A new file each time, as the tools write: rewriting a file in place would also time
    // the flush that the file system starts when a truncated file is closed.
    state.PauseTiming();
    std::filesystem::remove(path);
    state.ResumeTiming();
    write_once();
  }
  state.SetBytesProcessed(state.iterations() * pixel_bytes(picture));
}

void register_all() {
  for (const PictureSize size : kPictureSizes) {
    for (const std::uint32_t bpp : kDepths) {
      const std::string geometry = geometry_label(size.width, size.height, bpp);
      configure(benchmark::RegisterBenchmark(("write_bmp/flags_0/" + geometry).c_str(),
                                             bm_write_bmp, size, bpp, 0u));
      configure(benchmark::RegisterBenchmark(("write_bmp/flip_rows/" + geometry).c_str(),
                                             bm_write_bmp, size, bpp, kFlipRows));
    }
  }
}

}  // namespace
}  // namespace crx::bench

int main(int argc, char** argv) {
  crx::bench::register_all();
  return crx::bench::run_benchmarks(argc, argv);
}
