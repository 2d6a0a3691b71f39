// fltLoad and fltSave on 1, 2, 4, 8 ... and all processors' worth of host
// threads at once, each thread its own file (bench/threads/thread_scaling.h):
// Threads/<operation>/<file operations>/<size>/<threads>. The rate is calls
// per second of wall time over the whole crew; the comparison's thread
// table (scripts/compare) divides it by the threads times the one-thread rate.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "bench/threads/thread_scaling.h"

namespace cut::bench {
namespace {

void RunCrew(benchmark::State& state, ScalingCase c, int32_t threads) {
  ScalingCrew crew(c, threads);
  const int32_t calls = ScalingCallsPerRound(c.size);
  for (auto _ : state) {
    const double seconds = crew.Round(calls);
    if (seconds < 0) return state.SkipWithError(crew.error().c_str());
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(state.iterations() * calls * threads);
  state.counters["threads"] = threads;
  state.counters["pixels_per_call"] = static_cast<double>(ScalingPixels(c.size));
}

const int kRegistered = [] {
  for (const ScalingCase& c : kScalingCases) {
    std::istringstream counts(ScalingThreadCounts());
    for (std::string n; std::getline(counts, n, ',');) {
      const int32_t threads = std::stoi(n);
      benchmark::RegisterBenchmark(("Threads/" + ScalingName(c) + "/" + n).c_str(),
                                   [c, threads](benchmark::State& state) { RunCrew(state, c, threads); })
          ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.3);
    }
  }
  return 0;
}();

}  // namespace
}  // namespace cut::bench
