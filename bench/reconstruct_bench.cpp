// Row reconstruction: reconstruct_rows per row type and depth, and unrle_plane, beside
// the inflation of the same row stream (the step it follows in the decoder).
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/bench_inputs.h"
#include "common/buffer.h"
#include "common/pixel_buffer.h"
#include "crx/row_reconstruction.h"
#include "inflate/inflate.h"
#include "inflate/uncompress.h"

namespace crx::bench {
namespace {

// The row stream of one picture, compressed too, and the canvas it must decode to.
struct StreamCase {
  std::uint32_t width = 0, height = 0, bpp = 0;
  std::vector<std::uint8_t> stream;
  std::vector<std::uint8_t> compressed;
  std::vector<std::uint8_t> expected;  // bottom_up_rows of the picture
  std::int64_t pixel_nbytes = 0;
};

// Google Benchmark calls a benchmark function once per repetition; the inputs of the
// benchmark running now are made on its first call and kept for the others.
const StreamCase& stream_case(PictureSize size, std::uint32_t bpp, const RowCoding& coding) {
  static std::string key;
  static std::unique_ptr<StreamCase> held;
  const std::string wanted =
      std::string(coding.label) + geometry_label(size.width, size.height, bpp);
  if (held && key == wanted) return *held;
  held.reset();
  const test::Picture& picture = artwork(size.width, size.height, bpp);
  auto made = std::make_unique<StreamCase>();
  made->width = size.width;
  made->height = size.height;
  made->bpp = bpp;
  made->stream = test::encode_row_stream(picture, row_types_for(picture, coding), 0);
  made->compressed = test::zlib_compress(made->stream);
  made->expected = test::bottom_up_rows(picture);
  made->pixel_nbytes = pixel_bytes(picture);
  key = wanted;
  held = std::move(made);
  return *held;
}

void reconstruct(const StreamCase& c, std::span<std::uint8_t> canvas) {
  Diagnostics diagnostics;  // the streams hold no bad row types: it stays empty
  reconstruct_rows("bench", c.stream, canvas, c.width, c.height, c.width, c.height, 0, 0, c.bpp, 0,
                   diagnostics);
}

void bm_reconstruct_rows(benchmark::State& state, PictureSize size, std::uint32_t bpp,
                         RowCoding coding) {
  const StreamCase& c = stream_case(size, bpp, coding);
  Buffer canvas;
  if (!allocate_zeroed(canvas, c.expected.size())) return fail_verification(state, "no memory");
  // Every pixel of the canvas is rewritten each time, so one canvas serves every run.
  reconstruct(c, canvas.span());
  if (std::memcmp(canvas.data(), c.expected.data(), c.expected.size()) != 0)
    return fail_verification(state, "canvas differs from the picture");
  for (auto _ : state) {
    reconstruct(c, canvas.span());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * c.pixel_nbytes);
  state.counters["stream_MB"] = static_cast<double>(c.stream.size()) / 1e6;
}

// The inflation of the same stream, once with zlib's uncompress and once through the
// decoder's inflater: reconstruct_rows is measured against these.
void bm_inflate(benchmark::State& state, PictureSize size, std::uint32_t bpp, RowCoding coding,
                bool with_uncompress) {
  const StreamCase& c = stream_case(size, bpp, coding);
  Buffer out;
  if (!allocate_zeroed(out, c.stream.size())) return fail_verification(state, "no memory");
  const auto inflate_once = [&] {
    if (!with_uncompress) return inflate_zlib(out.span(), c.compressed).length;
    return zlib_uncompress(out.span(), c.compressed).length;
  };
  if (inflate_once() != c.stream.size() ||
      std::memcmp(out.data(), c.stream.data(), c.stream.size()) != 0)
    return fail_verification(state, "inflated stream differs");
  for (auto _ : state) {
    benchmark::DoNotOptimize(inflate_once());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * c.pixel_nbytes);
  state.counters["ratio"] =
      static_cast<double>(c.stream.size()) / static_cast<double>(c.compressed.size());
}

// Every plane of the picture (alpha first with bpp 4, then blue, green, red, per row),
// byte-run coded one after another, and the planes they decode to.
struct PlanesCase {
  std::uint32_t width = 0;
  std::vector<std::uint8_t> coded;
  std::vector<std::uint8_t> planes;
};

PlanesCase planes_case(const test::Picture& picture) {
  PlanesCase c;
  c.width = picture.width;
  const std::size_t bpp = picture.bpp;
  std::vector<std::uint8_t> plane(picture.width);
  const std::vector<std::size_t> channels =
      bpp == 4 ? std::vector<std::size_t>{3, 0, 1, 2} : std::vector<std::size_t>{0, 1, 2};
  for (std::size_t i = 0; i < picture.height; ++i) {
    for (const std::size_t channel : channels) {
      for (std::size_t j = 0; j < picture.width; ++j)
        plane[j] = picture.pixels[(i * picture.width + j) * bpp + channel];
      const std::vector<std::uint8_t> coded = test::encode_rle_plane(plane);
      c.coded.insert(c.coded.end(), coded.begin(), coded.end());
      c.planes.insert(c.planes.end(), plane.begin(), plane.end());
    }
  }
  return c;
}

bool decode_planes(const PlanesCase& c, std::span<std::uint8_t> out) {
  std::size_t position = 0;
  bool complete = true;
  for (std::size_t at = 0; at < out.size(); at += c.width)
    complete &= unrle_plane(c.coded, position, out.subspan(at, c.width));
  return complete && position == c.coded.size();
}

void bm_unrle_plane(benchmark::State& state, PictureSize size, std::uint32_t bpp) {
  const test::Picture& picture = artwork(size.width, size.height, bpp);
  static std::string key;
  static PlanesCase c;
  const std::string wanted = geometry_label(size.width, size.height, bpp);
  if (key != wanted) {
    c = planes_case(picture);
    key = wanted;
  }
  std::vector<std::uint8_t> out(c.planes.size());
  if (!decode_planes(c, out) || out != c.planes) return fail_verification(state, "planes differ");
  for (auto _ : state) {
    benchmark::DoNotOptimize(decode_planes(c, out));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * pixel_bytes(picture));
  state.counters["coded_MB"] = static_cast<double>(c.coded.size()) / 1e6;
}

void register_all() {
  for (const PictureSize size : kPictureSizes) {
    for (const std::uint32_t bpp : kDepths) {
      const std::string geometry = geometry_label(size.width, size.height, bpp);
      for (const RowCoding& coding : kRowCodings) {
        const std::string label = std::string(coding.label) + "/" + geometry;
        configure(benchmark::RegisterBenchmark(("reconstruct_rows/" + label).c_str(),
                                               bm_reconstruct_rows, size, bpp, coding));
        // The two codings of real pictures: inflation beside reconstruction.
        if (coding.row_type == -1 || coding.row_type == 4) {
          configure(benchmark::RegisterBenchmark(("uncompress/" + label).c_str(), bm_inflate, size,
                                                 bpp, coding, true));
          configure(benchmark::RegisterBenchmark(("inflate_zlib/" + label).c_str(), bm_inflate,
                                                 size, bpp, coding, false));
        }
      }
      configure(benchmark::RegisterBenchmark(("unrle_plane/" + geometry).c_str(), bm_unrle_plane,
                                             size, bpp));
    }
  }
}

}  // namespace
}  // namespace crx::bench

int main(int argc, char** argv) {
  crx::bench::register_all();
  return crx::bench::run_benchmarks(argc, argv);
}
