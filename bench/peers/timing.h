// Timing and output of the comparison programs: wall and CPU time of one
// operation, repeated; one JSON object per measurement on standard output,
// which scripts/compare reads.
#pragma once

#include <time.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace compare {

inline double Seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Timings {
  std::vector<double> wall, cpu;  // seconds, one entry per repetition

  double total() const {
    double sum = 0;
    for (double w : wall) sum += w;
    return sum;
  }
};

// Runs `operation` (which returns false on failure) `repetitions` times, or
// fewer once `budget` seconds have been spent, but at least once. `prepare`
// runs untimed before each repetition, `finish` untimed after it.
template <typename Prepare, typename Operation, typename Finish>
bool Repeat(int32_t repetitions, double budget, Timings* timings, Prepare prepare,
            Operation operation, Finish finish) {
  for (int32_t i = 0; i < repetitions; ++i) {
    if (i > 0 && timings->total() > budget) break;
    if (!prepare()) return false;
    const double wall = Seconds(CLOCK_MONOTONIC), cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    const bool ok = operation();
    timings->cpu.push_back(Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu);
    timings->wall.push_back(Seconds(CLOCK_MONOTONIC) - wall);
    if (!ok) return false;
    finish();
  }
  return true;
}

inline std::string List(const std::vector<double>& values) {
  std::string out = "[";
  char number[32];
  for (size_t i = 0; i < values.size(); ++i) {
    std::snprintf(number, sizeof number, "%s%.6f", i ? ", " : "", values[i]);
    out += number;
  }
  return out + "]";
}

// {"wall": [...], "cpu": [...], "width": w, "height": h, ...extra}
inline void Print(const Timings& t, int64_t width, int64_t height, const std::string& extra = "") {
  std::printf("{\"wall\": %s, \"cpu\": %s, \"width\": %lld, \"height\": %lld%s%s}\n",
              List(t.wall).c_str(), List(t.cpu).c_str(), static_cast<long long>(width),
              static_cast<long long>(height), extra.empty() ? "" : ", ", extra.c_str());
  std::fflush(stdout);
}

inline int Fail(const char* what) {
  std::printf("{\"error\": \"%s\"}\n", what);
  std::fflush(stdout);
  return 1;
}

}  // namespace compare
