// Composition: add_difference of a decoded difference canvas onto its base picture.
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/bench_inputs.h"
#include "crx/compose.h"

namespace crx::bench {
namespace {

void bm_add_difference(benchmark::State& state, PictureSize size, std::uint32_t bpp) {
  // The base and a changed picture; the canvas is their difference, so adding it onto
  // the base must give the changed picture exactly.
  const test::Picture& base = artwork(size.width, size.height, bpp, 1);
  const test::Picture& changed = artwork(size.width, size.height, bpp, 2);
  std::vector<std::uint8_t> composed = test::bottom_up_rows(base);
  const std::vector<std::uint8_t> delta = test::bottom_up_rows(test::difference(base, changed));
  add_difference(composed, delta, bpp);
  if (composed != test::bottom_up_rows(changed))
    return fail_verification(state, "composed picture differs from the changed one");
  // The addition takes the same time whatever the bytes hold, so it goes on adding onto
  // the same buffer.
  for (auto _ : state) {
    add_difference(composed, delta, bpp);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * pixel_bytes(base));
}

void register_all() {
  for (const PictureSize size : kPictureSizes) {
    for (const std::uint32_t bpp : kDepths) {
      const std::string name = "add_difference/" + geometry_label(size.width, size.height, bpp);
      configure(benchmark::RegisterBenchmark(name.c_str(), bm_add_difference, size, bpp));
    }
  }
}

}  // namespace
}  // namespace crx::bench

int main(int argc, char** argv) {
  crx::bench::register_all();
  return crx::bench::run_benchmarks(argc, argv);
}
