// cutconv's publication of an output (tools/cutconv/publish/publish.h) on a real
// folder, with the file system's steps as the input chooses them: which
// operations fail (each named operation of the publication can), whether
// an old pair (or an old PNG) stands, --force or not, and at which step the
// process is killed (its files frozen there: the folder is put back as it
// stood at that moment, as kill -9 leaves it). Invariants:
//   - at every step a reader of the final names finds the old pair, the
//     new pair or no CUT file, never one picture's CUT with another's PAL;
//   - a publication that returns leaves the new pair, or the old pair with
//     every file it could not put back named in its words;
//   - a later run's clearing leaves a killed (ended) process's files alone
//     while it runs, and once it has ended leaves no temporary and the old
//     pair or the new one (without --force, at most a new PAL alone).
// The process identity is faked: the killed process is this one, ended by
// the fake's word.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <system_error>

#include "tools/cutconv/common/test_hooks.h"
#include "tools/cutconv/publish/path_parts.h"
#include "tools/cutconv/publish/process_identity.h"
#include "tools/cutconv/publish/publish.h"
#include "tools/cutconv/publish/sweep.h"
#include "tools/cutconv/publish/temporaries.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kOwner = 4242;
bool ownerEnded = false;

const char* const kOperations[] = {"copy-old-pal", "move-old-cut", "move-new-pal", "move-new-cut",
                                   "restore-pal",  "restore-cut",  "remove-new-pal", "link-pal",
                                   "link-cut",     "move-file",    "link-file"};
uint32_t failing = 0;  // a bit per operation above
int points = 0;        // steps and operations passed
int killAt = -1;       // the point at which the process is killed
void (*observe)() = nullptr;

struct Killed {};
using Folder = std::map<std::string, std::string>;
Folder frozen;  // the folder as the kill left it

std::string folder;  // ends in a separator

// The folder, made once per process and removed at its end.
struct Made {
  ~Made() {
    std::error_code ec;
    if (!folder.empty()) fs::remove_all(folder, ec);
  }
} made;

Folder Read() {
  Folder files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

void Write(const Folder& files) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) fs::remove(entry.path(), ec);
  for (const auto& [name, bytes] : files) std::ofstream(folder + name, std::ios::binary) << bytes;
}

void Point() {
  if (observe != nullptr) observe();
  if (points++ == killAt) {
    frozen = Read();
    throw Killed{};
  }
}

// What stands at a final name.
enum class Holds { Nothing, Old, New, Other };
Holds At(const Folder& files, const std::string& name, const std::string& old, const std::string& fresh) {
  const auto at = files.find(name);
  if (at == files.end()) return Holds::Nothing;
  return at->second == old ? Holds::Old : at->second == fresh ? Holds::New : Holds::Other;
}

bool oldCut = false, oldPal = false, pairMode = true;

// A reader's view of the final names: the old pair as it stood, the new
// pair, or no CUT file (a PNG: the old file as it stood, or the new one).
bool Whole(const Folder& files, bool afterwards) {
  if (!pairMode) {
    const Holds png = At(files, "pic.png", "OLDPNG", "NEWPNG");
    return png == Holds::New || png == (oldCut ? Holds::Old : Holds::Nothing);
  }
  const Holds cut = At(files, "pic.cut", "OLDCUT", "NEWCUT"), pal = At(files, "pic.PAL", "OLDPAL", "NEWPAL");
  if (cut == Holds::New) return pal == Holds::New;
  if (cut == Holds::Old) return pal == (oldPal ? Holds::Old : Holds::Nothing);
  if (cut == Holds::Other || pal == Holds::Other) return false;
  return !(afterwards && oldCut);  // afterwards, an old CUT stands again
}

bool Temporary(const std::string& name) { return name.find('~') != std::string::npos; }

void CheckReader() {
  if (!Whole(Read(), false)) __builtin_trap();
}

}  // namespace

namespace cutconv {

uint32_t CurrentProcessId() { return kOwner; }

uint32_t MachineMark() { return 1; }

ProcessState ProcessStart(uint32_t id, uint64_t* start) {
  if (id != kOwner || ownerEnded) return ProcessState::Gone;
  *start = 77;
  return ProcessState::Running;
}

bool TestFails(const char* operation) {
  Point();
  for (size_t i = 0; i < std::size(kOperations); ++i)
    if ((failing >> i & 1) != 0 && std::string(operation) == kOperations[i]) return true;
  return false;
}

void TestStep(const char*) { Point(); }

}  // namespace cutconv

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (folder.empty()) {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    const fs::path made = (ec ? fs::path(".") : base) / ("publication_fuzzer-" + std::to_string(std::random_device{}()));
    fs::create_directories(made, ec);
    folder = made.string() + static_cast<char>(fs::path::preferred_separator);
  }
  FuzzedDataProvider input(data, size);
  pairMode = input.ConsumeBool();
  const bool force = input.ConsumeBool();
  oldCut = input.ConsumeBool();
  oldPal = pairMode && input.ConsumeBool();
  failing = input.ConsumeIntegral<uint16_t>();
  killAt = input.ConsumeIntegralInRange<int>(-1, 24);
  points = 0;
  ownerEnded = false;

  Folder start;
  if (oldCut) start[pairMode ? "pic.cut" : "pic.png"] = pairMode ? "OLDCUT" : "OLDPNG";
  if (oldPal) start["pic.PAL"] = "OLDPAL";
  Write(start);
  const std::string finalCut = folder + (pairMode ? "pic.cut" : "pic.png"), finalPal = folder + "pic.PAL";

  bool killed = false;
  cutconv::Outcome outcome;
  try {
    cutconv::Temporaries temporaries;
    std::string why;
    const std::string temporary = temporaries.Reserve(finalCut, pairMode, &why);
    if (temporary.empty()) __builtin_trap();
    std::ofstream(temporary, std::ios::binary) << (pairMode ? "NEWCUT" : "NEWPNG");
    if (pairMode) std::ofstream(cutconv::CompanionFor(temporary), std::ios::binary) << "NEWPAL";
    observe = CheckReader;
    outcome = pairMode ? cutconv::PublishPair(temporary, cutconv::CompanionFor(temporary), finalCut, finalPal, force)
                       : cutconv::PublishFile(temporary, finalCut, force);
    observe = nullptr;
  } catch (const Killed&) {
    observe = nullptr;
    killed = true;
    Write(frozen);  // the files as the kill left them
  }

  Folder after = Read();
  if (!Whole(after, false)) __builtin_trap();
  if (!killed) {
    if (outcome.ok()) {
      if (At(after, pairMode ? "pic.cut" : "pic.png", "", pairMode ? "NEWCUT" : "NEWPNG") != Holds::New) __builtin_trap();
    } else {
      // What could not be put back is named; an old CUT is at its name or there.
      bool oldKept = At(after, pairMode ? "pic.cut" : "pic.png", pairMode ? "OLDCUT" : "OLDPNG", "") == Holds::Old;
      for (const auto& [name, bytes] : after) {
        if (!Temporary(name)) continue;
        if (outcome.what.find(name) == std::string::npos) __builtin_trap();
        oldKept = oldKept || bytes == "OLDCUT";
      }
      if (oldCut && !oldKept) __builtin_trap();
    }
  } else {
    // While the killed process counts as running, a later run leaves its files.
    if (!cutconv::ClearEndedTemporaries(folder) || Read() != after) __builtin_trap();
  }
  // Once it has ended, a later run clears what it left.
  ownerEnded = true;
  if (!cutconv::ClearEndedTemporaries(folder)) __builtin_trap();
  after = Read();
  for (const auto& entry : after)
    if (Temporary(entry.first)) __builtin_trap();
  if (!Whole(after, true)) __builtin_trap();
  // Without --force an old output is never replaced.
  if (!force && oldCut && At(after, pairMode ? "pic.cut" : "pic.png", pairMode ? "OLDCUT" : "OLDPNG", "") != Holds::Old)
    __builtin_trap();
  return 0;
}
