// Thread scaling of fltLoad and fltSave: a crew of host threads, each with
// its own file (and, with host file operations, its own in-memory files
// behind its own user word), each making the same calls at the same time.
// Shared by the Google Benchmark of cutfilter_bench (threads_bench.cpp) and
// cut_threads, the program scripts/compare runs on Linux and under Wine.
//
// Invariant: a round's time runs from the start signal to the end of the
// last thread's last call, and nothing of one thread's work (its file, its
// rows, its bitmap) is shared with another thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace cut::bench {

// The yardsticks: kDecode, the same file's lines decoded from memory with
// no module call, no file and no lock, so its scaling is what the machine
// (and the other work on it) allows at that moment; kFileRead and
// kFileWrite, the same file's bytes read or written whole through the C
// library's files (fopen, one fread or fwrite, fclose) in the folder the
// module's default file operations use, with no module call: what the
// system's file calls allow threads of one process at that moment.
enum class ScalingOp { kDecode, kFileRead, kFileWrite, kLoad, kSave };
enum class ScalingFiles { kDefault, kHost };  // the module's file operations or the host's
enum class ScalingSize { kSmall, kLarge };

struct ScalingCase {
  ScalingOp op;
  ScalingFiles files;
  ScalingSize size;
};

inline constexpr ScalingCase kScalingCases[] = {
    {ScalingOp::kDecode, ScalingFiles::kHost, ScalingSize::kSmall},
    {ScalingOp::kDecode, ScalingFiles::kHost, ScalingSize::kLarge},
    {ScalingOp::kFileRead, ScalingFiles::kDefault, ScalingSize::kSmall},
    {ScalingOp::kFileRead, ScalingFiles::kDefault, ScalingSize::kLarge},
    {ScalingOp::kFileWrite, ScalingFiles::kDefault, ScalingSize::kSmall},
    {ScalingOp::kFileWrite, ScalingFiles::kDefault, ScalingSize::kLarge},
    {ScalingOp::kLoad, ScalingFiles::kDefault, ScalingSize::kSmall},
    {ScalingOp::kLoad, ScalingFiles::kHost, ScalingSize::kSmall},
    {ScalingOp::kLoad, ScalingFiles::kDefault, ScalingSize::kLarge},
    {ScalingOp::kLoad, ScalingFiles::kHost, ScalingSize::kLarge},
    {ScalingOp::kSave, ScalingFiles::kDefault, ScalingSize::kSmall},
    {ScalingOp::kSave, ScalingFiles::kHost, ScalingSize::kSmall},
    {ScalingOp::kSave, ScalingFiles::kDefault, ScalingSize::kLarge},
    {ScalingOp::kSave, ScalingFiles::kHost, ScalingSize::kLarge},
};

// "fltLoad/default/small" and the like; the yardsticks are "decode/memory/small",
// "files/read/small" and "files/write/small".
std::string ScalingName(const ScalingCase& c);
// Calls a thread makes in one round: enough that a round is long against
// waking the crew (small: 400, as a host's batch of small files; large: 4).
int32_t ScalingCallsPerRound(ScalingSize size);
// The image's pixels (for rates in pixels).
uint64_t ScalingPixels(ScalingSize size);

// Thread counts measured: 1, 2, 4, 8, ... and the processor count.
std::string ScalingThreadCounts();  // "1,2,4,8,15", for reports

class ScalingCrew {
 public:
  // Starts `threads` threads; each writes its own file (through the case's
  // file operations) before it waits for the first round.
  ScalingCrew(const ScalingCase& c, int32_t threads);
  ~ScalingCrew();
  ScalingCrew(const ScalingCrew&) = delete;
  ScalingCrew& operator=(const ScalingCrew&) = delete;

  // Each thread makes `calls` calls. The wall seconds of the round, or a
  // negative value when a call failed or a thread's result was not its own.
  double Round(int32_t calls);
  const std::string& error() const;

 private:
  struct Shared;
  std::unique_ptr<Shared> shared_;
};

}  // namespace cut::bench
