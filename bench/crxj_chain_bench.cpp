// CRXB archives of reference chains: a ring of difference entries, each referring to the
// next, and tails running into it. The whole extraction (extract_crxb, as vessilk runs it)
// into a fresh directory; its cost must grow with the number of entries, not its square.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/extract_crxb.h"
#include "bench/bench_harness.h"
#include "testing/crxb_builder.h"
#include "testing/temp_dir.h"

namespace crx::bench {
namespace {

constexpr std::size_t kReferenceSize = 32 + 12;  // a CRXD header and a CRXJ body

struct ChainArchive {
  std::vector<std::uint8_t> bytes;
  std::vector<std::vector<std::uint8_t>> expected;  // per entry, the bytes written for it
};

std::string entry_label(std::size_t index) {
  char label[24];
  std::snprintf(label, sizeof label, "r%06zu", index);
  return label;
}

// `ring` entries, each referring to the next and the last to the first, after `tails`
// entries that each refer to the one after them, the last tail to the ring's first entry.
// Every walk comes back onto itself, so every body is written raw: a ring entry's output
// is the body of the ring entry before it, a tail's that of the ring's last entry.
ChainArchive chain_archive(std::size_t tails, std::size_t ring) {
  const std::size_t count = tails + ring;
  const std::vector<std::size_t> sizes(count, kReferenceSize);
  std::vector<std::uint32_t> offsets(count);
  for (std::size_t i = 0; i < count; ++i) offsets[i] = test::crxb_data_offset(count, sizes, i);
  const auto next = [&](std::size_t i) { return i + 1 < count ? i + 1 : tails; };

  std::vector<test::CrxbItem> items;
  ChainArchive archive;
  for (std::size_t i = 0; i < count; ++i) {
    items.push_back({entry_label(i), test::make_crxd("bg", test::make_crxj(offsets[next(i)]))});
    const std::size_t ends_at = i < tails ? count - 1 : (i == tails ? count - 1 : i - 1);
    archive.expected.push_back(test::make_crxj(offsets[next(ends_at)]));
  }
  archive.bytes = test::build_crxb(items).bytes;
  return archive;
}

void bm_extract_chains(benchmark::State& state, std::size_t tails, std::size_t ring) {
  const ChainArchive archive = chain_archive(tails, ring);
  const auto extract_into_fresh_directory = [&](const test::TempDir& dir) {
    const std::string path = dir.file("p.crm");
    test::write_bytes(path, archive.bytes);
    Diagnostics diagnostics;
    return !extract_crxb(path, diagnostics);
  };
  {
    const test::TempDir dir;
    if (!extract_into_fresh_directory(dir)) return fail_verification(state, "extraction failed");
    for (std::size_t i = 0; i < archive.expected.size(); ++i)
      if (test::read_bytes(dir.file("p+" + entry_label(i))) != archive.expected[i])
        return fail_verification(state, "wrong output for entry " + entry_label(i));
  }
  for (auto _ : state) {
    state.PauseTiming();
    {
      const test::TempDir dir;
      state.ResumeTiming();
      benchmark::DoNotOptimize(extract_into_fresh_directory(dir));
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tails + ring));
  state.counters["archive_bytes"] = static_cast<double>(archive.bytes.size());
}

void register_all() {
  struct Shape {
    const char* label;
    std::size_t tails, ring;
  };
  for (const Shape shape : {Shape{"ring/16000", 0, 16000}, Shape{"ring/32000", 0, 32000},
                            Shape{"tail_into_ring/8000+8000", 8000, 8000}}) {
    configure(benchmark::RegisterBenchmark((std::string("extract_crxb/") + shape.label).c_str(),
                                           bm_extract_chains, shape.tails, shape.ring));
  }
}

}  // namespace
}  // namespace crx::bench

int main(int argc, char** argv) {
  crx::bench::register_all();
  return crx::bench::run_benchmarks(argc, argv);
}
