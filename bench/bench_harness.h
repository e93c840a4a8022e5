// What every benchmark program shares: repetitions, units and failed verifications.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

namespace crx::bench {

// The median of 5 repetitions is the figure each benchmark reports (mean and spread
// are printed beside it).
inline benchmark::internal::Benchmark* configure(benchmark::internal::Benchmark* b) {
  return b->Repetitions(5)
      ->ReportAggregatesOnly(true)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

inline bool verification_failed = false;

// A benchmark whose output is wrong is not timed, and the program exits non-zero.
inline void fail_verification(benchmark::State& state, const std::string& what) {
  verification_failed = true;
  state.SkipWithError(what.c_str());
}

// main() of every benchmark program, after its benchmarks are registered.
inline int run_benchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return verification_failed ? 1 : 0;
}

}  // namespace crx::bench
