// cut_threads: the thread scaling of fltLoad and fltSave as one JSON object
// a line, for scripts/compare (bench/peers/threads.py), built on Linux
// (bench preset) and for Windows (run under Wine).
//
//   cut_threads [SECONDS]   each case at every thread count, about SECONDS
//                           (default 0.5) of rounds each, best of three runs
//   cut_threads --rounds CASE THREADS ROUNDS
//                           a fixed amount of work, for timing the whole process
//                           from outside: ROUNDS rounds of CASE on THREADS threads
//
// A line: {"case": "fltLoad/default/small", "threads": 4, "calls_per_second": ...,
// "pixels_per_call": ..., "scaling": rate / (threads x one thread's rate)}.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "bench/threads/thread_scaling.h"

namespace {

int FixedRounds(const std::string& name, int32_t threads, int32_t rounds) {
  using namespace cut::bench;
  for (const ScalingCase& c : kScalingCases) {
    if (ScalingName(c) != name) continue;
    ScalingCrew crew(c, threads);
    double seconds = 0;
    for (int32_t i = 0; i < rounds; ++i) {
      const double round = crew.Round(ScalingCallsPerRound(c.size));
      if (round < 0) {
        std::fprintf(stderr, "cut_threads: %s\n", crew.error().c_str());
        return 1;
      }
      seconds += round;
    }
    std::printf("{\"case\": \"%s\", \"threads\": %d, \"seconds\": %.4f, \"calls_per_second\": %.1f}\n",
                name.c_str(), threads, seconds,
                seconds > 0 ? double(rounds) * ScalingCallsPerRound(c.size) * threads / seconds : 0.0);
    return 0;
  }
  std::fprintf(stderr, "cut_threads: no case %s\n", name.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace cut::bench;
  if (argc == 5 && std::string(argv[1]) == "--rounds")
    return FixedRounds(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  const double budget = argc > 1 ? std::atof(argv[1]) : 0.5;
  if (argc > 2 || !(budget > 0)) {
    std::fprintf(stderr, "usage: cut_threads [SECONDS] | --rounds CASE THREADS ROUNDS\n");
    return 2;
  }
  int failures = 0;
  for (const ScalingCase& c : kScalingCases) {
    const int32_t calls = ScalingCallsPerRound(c.size);
    double single = 0;
    std::istringstream counts(ScalingThreadCounts());
    for (std::string n; std::getline(counts, n, ',');) {
      const int32_t threads = std::stoi(n);
      ScalingCrew crew(c, threads);
      double best = 0;  // the best of three runs of rounds: the machine is shared
      bool ok = true;
      for (int run = 0; run < 3 && ok; ++run) {
        double seconds = 0;
        int64_t done = 0;
        while (seconds < budget / 3) {
          const double round = crew.Round(calls);
          if (round < 0) {
            ok = false;
            break;
          }
          seconds += round;
          done += int64_t{calls} * threads;
        }
        if (ok && done / seconds > best) best = done / seconds;
      }
      if (!ok) {
        std::printf("{\"case\": \"%s\", \"threads\": %d, \"error\": \"%s\"}\n", ScalingName(c).c_str(),
                    threads, crew.error().c_str());
        ++failures;
        continue;
      }
      if (threads == 1) single = best;
      std::printf("{\"case\": \"%s\", \"threads\": %d, \"calls_per_second\": %.1f, \"pixels_per_call\": %llu, "
                  "\"scaling\": %.3f}\n",
                  ScalingName(c).c_str(), threads, best, static_cast<unsigned long long>(ScalingPixels(c.size)),
                  single > 0 ? best / (threads * single) : 0.0);
      std::fflush(stdout);
    }
  }
  return failures == 0 ? 0 : 1;
}
