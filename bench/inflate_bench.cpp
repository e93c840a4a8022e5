// Benchmark: zlib's uncompress against inflate_zlib on the row streams of sample pictures.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "inflate/deflate_validator.h"
#include "inflate/inflate.h"
#include "inflate/strict_inflate.h"
#include "inflate/uncompress.h"
#include "inflate/whole_inflate.h"
#include "testing/crx_encoder.h"
#include "testing/sample_pictures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One input: a picture's row stream (what the decoder inflates) and its zlib stream, whole
// or with the 4-byte trailer cut off as payload mode 3 with delta_variant 1 hands it over.
struct Input {
  Bytes rows;
  Bytes stream;
};

constexpr std::uint32_t kSizes[][2] = {{256, 256}, {1920, 1080}, {4096, 4096}};

Bytes compress_rows(const Bytes& rows) {
  uLongf size = compressBound(rows.size());
  Bytes out(size);
  if (compress2(out.data(), &size, rows.data(), rows.size(), 6) != Z_OK) return {};
  out.resize(size);
  return out;
}

// Built once per size and kept: artwork (gradients, flat shapes with soft edges, grain
// and faint noise) at 4 bytes per pixel, coded with a mix of row types.
const Input& input(std::size_t size_index, bool trailer_cut) {
  static std::map<std::pair<std::size_t, bool>, Input> inputs;
  const auto key = std::make_pair(size_index, trailer_cut);
  const auto found = inputs.find(key);
  if (found != inputs.end()) return found->second;
  const crx::test::Picture picture =
      crx::test::sample_artwork(kSizes[size_index][0], kSizes[size_index][1], 4);
  const Bytes row_types = {1, 2, 3, 1, 4};
  Input in;
  in.rows = crx::test::encode_row_stream(picture, row_types, 0);
  in.stream = compress_rows(in.rows);
  if (trailer_cut && in.stream.size() >= 4) in.stream.resize(in.stream.size() - 4);
  return inputs.emplace(key, std::move(in)).first->second;
}

std::size_t run_uncompress(Bytes& out, const Bytes& stream) {
  return crx::zlib_uncompress(out, stream).length;
}

std::size_t run_inflate_zlib(Bytes& out, const Bytes& stream) {
  return crx::inflate_zlib(out, stream).length;
}

// The walk that vouches for the fast inflater's result, on its own: the deflate blocks
// after the 2-byte zlib header. The output is what uncompress gives, for the check.
std::size_t run_validate(Bytes& out, const Bytes& stream) {
  const std::span<const std::uint8_t> blocks = std::span(stream).subspan(2);
  const std::optional<crx::DeflateExtent> extent = crx::validate_deflate(blocks, out.size());
  if (!extent) return 0;
  return crx::zlib_uncompress(out, stream).length == extent->output_bytes ? extent->output_bytes
                                                                          : 0;
}

// The fast inflater on its own, without the walk: the time the walk is held against.
std::size_t run_whole_inflate(Bytes& out, const Bytes& stream) {
  const std::optional<crx::DeflateExtent> inflated =
      crx::inflate_blocks_whole(out, std::span(stream).subspan(2));
  return inflated ? inflated->output_bytes : 0;
}

// The strict inflater on the same raw deflate blocks: what takes libdeflate's place.
std::size_t run_strict_inflate(Bytes& out, const Bytes& stream) {
  const std::optional<crx::DeflateExtent> inflated =
      crx::strict_inflate(out, std::span(stream).subspan(2));
  return inflated ? inflated->output_bytes : 0;
}

// The strict inflater in slices, into a sink that copies each slice to its place in `out`
// (as the decoder's rows take it from the caches).
std::size_t run_strict_in_slices(Bytes& out, const Bytes& stream) {
  struct Copy {
    Bytes& out;
    std::size_t taken = 0;
    static std::size_t take(void* context, std::span<const std::uint8_t> window) {
      auto& copy = *static_cast<Copy*>(context);
      std::memcpy(copy.out.data() + copy.taken, window.data(), window.size());
      copy.taken += window.size();
      return window.size();
    }
  } copy{out};
  const std::optional<crx::SlicedExtent> inflated = crx::strict_inflate_in_slices(
      std::span(stream).subspan(2), out.size(), 0, crx::SliceSink{&copy, &Copy::take, nullptr});
  return inflated ? inflated->extent.output_bytes : 0;
}

template <std::size_t (*kInflate)(Bytes&, const Bytes&)>
void bm_inflate(benchmark::State& state) {
  const Input& in = input(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  Bytes out(in.rows.size(), 0);
  // Warm up, and check the output before timing it.
  if (kInflate(out, in.stream) != in.rows.size() ||
      std::memcmp(out.data(), in.rows.data(), out.size()) != 0) {
    state.SkipWithError("output differs from the picture's row stream");
    return;
  }
  for (auto _ : state) {
    if constexpr (kInflate == run_validate) {
      const std::span<const std::uint8_t> blocks = std::span(in.stream).subspan(2);
      benchmark::DoNotOptimize(crx::validate_deflate(blocks, out.size()));
      continue;
    }
    benchmark::DoNotOptimize(kInflate(out, in.stream));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(in.rows.size()));
  state.counters["stream_bytes"] = static_cast<double>(in.stream.size());
}

// Arguments: size index into kSizes, trailer cut (1) or not (0).
void inflate_args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"size", "trailer_cut"});
  for (std::int64_t size = 0; size < 3; ++size)
    for (std::int64_t cut = 0; cut < 2; ++cut) b->Args({size, cut});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(bm_inflate<run_uncompress>)->Name("uncompress")->Apply(inflate_args);
BENCHMARK(bm_inflate<run_inflate_zlib>)->Name("inflate_zlib")->Apply(inflate_args);
BENCHMARK(bm_inflate<run_whole_inflate>)->Name("inflate_blocks_whole")->Apply(inflate_args);
BENCHMARK(bm_inflate<run_strict_inflate>)->Name("strict_inflate")->Apply(inflate_args);
BENCHMARK(bm_inflate<run_strict_in_slices>)->Name("strict_inflate_in_slices")->Apply(inflate_args);
BENCHMARK(bm_inflate<run_validate>)->Name("validate_deflate")->Apply(inflate_args);

}  // namespace

BENCHMARK_MAIN();
