/*
 * Builds the names that temporaries carry and reads them back, so that a later process can tell
 * whose a leftover file is. OwnerWords folds this process's id, start time and machine into text,
 * which a caller joins with RandomTag and a kind letter and hands to TemporaryName. ParseTemporary
 * takes such a base name apart, and OwnerEnded compares its parts with the processes running now.
 * Both sides share the lengths and folds here, so changing them can make names already on disk
 * unreadable or misjudged.
 */
#include "tools/cutconv/publish/temporary_names.h"

#include <algorithm>
#include <functional>
#include <random>
#include <thread>

#include "tools/cutconv/publish/path_parts.h"
#include "tools/cutconv/publish/process_identity.h"

namespace cutconv {

namespace {

constexpr size_t kTagLength = 6;

constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr uint32_t kBase = sizeof kAlphabet - 1;

// The loop body runs once even for 0, which gives "0" and not an empty string.
std::string Base36(uint64_t value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), kAlphabet[value % kBase]);
    value /= kBase;
  } while (value != 0);
  return digits;
}

// A start time folded to four digits: a later process given the same id
// differs in them but for one chance in 36^4, and then its temporaries are
// only left alone, never removed while their owner runs.
constexpr size_t kCheckLength = 4;
std::string StartCheck(uint64_t start) {
  uint64_t folded = start * 0x9E3779B97F4A7C15ull;
  folded ^= folded >> 29;
  // The remainder is below 36^4, so it has at most four digits and the padding count below cannot
  // wrap.
  std::string check = Base36(folded % (uint64_t{kBase} * kBase * kBase * kBase));
  return std::string(kCheckLength - check.size(), '0') + check;
}

// The machine folded to three digits.
constexpr size_t kMachineLength = 3;
std::string MachineWords() {
  static const std::string words = [] {
    const std::string mark = Base36(MachineMark() % (uint64_t{kBase} * kBase * kBase));
    return std::string(kMachineLength - mark.size(), '0') + mark;
  }();
  return words;
}

bool IsDigit36(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

}  // namespace

const std::string& OwnerWords() {
  static const std::string words = [] {
    const uint32_t id = CurrentProcessId();
    uint64_t start = 0;
    const bool known = ProcessStart(id, &start) == ProcessState::Running;
    // Four zeros stand for a start that could not be read; OwnerEnded looks for exactly them.
    return Base36(id) + "-" + (known ? StartCheck(start) : std::string(kCheckLength, '0')) + "-" + MachineWords();
  }();
  return words;
}

std::string RandomTag() {
  thread_local std::mt19937 random([] {
    std::random_device device;
    std::seed_seq seed{device(), device(),
                       static_cast<unsigned>(std::hash<std::thread::id>{}(std::this_thread::get_id()))};
    return std::mt19937(seed);
  }());
  std::string tag(kTagLength, '0');
  for (char& c : tag) c = kAlphabet[random() % kBase];
  return tag;
}

// In rose~k3x9ab-t1z-04fd-0c2 the machine 0c2 comes off the end first, which leaves two dashes, at
// 6 and 10, around the kind t and the owner 1z, read as 1 * 36 + 35 = 71. On false, *of may
// already be partly filled.
bool ParseTemporary(const std::string& base, TemporaryOf* of) {
  const size_t tilde = base.rfind('~');
  if (tilde == std::string::npos) return false;
  std::string tag = base.substr(tilde + 1);
  if (tag.size() < kMachineLength + 1 || tag[tag.size() - kMachineLength - 1] != '-') return false;
  of->machine = tag.substr(tag.size() - kMachineLength);
  tag.resize(tag.size() - kMachineLength - 1);
  const size_t first = tag.find('-'), second = tag.rfind('-');
  if (first != kTagLength || second == first || tag.size() - second - 1 != kCheckLength) return false;
  const std::string owner = tag.substr(first + 2, second - first - 2);
  // UINT32_MAX takes seven digits in base 36. This bound keeps the sum below from overflowing, and
  // the range check after it catches the larger seven-digit values.
  if (owner.empty() || owner.size() > 7) return false;
  for (size_t i = 0; i < tag.size(); ++i)
    if (i != first && i != second && !IsDigit36(tag[i])) return false;
  for (char c : of->machine)
    if (!IsDigit36(c)) return false;
  uint64_t id = 0;
  for (char c : owner) id = id * kBase + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  if (id > UINT32_MAX) return false;
  of->name = base.substr(0, tilde);
  of->kind = tag[first + 1];
  of->owner = static_cast<uint32_t>(id);
  of->check = tag.substr(second + 1);
  return of->kind == kTemporary || of->kind == kAside || of->kind == kAsideShortened;
}

bool OwnerEnded(const TemporaryOf& of) {
  if (of.machine != MachineWords()) return false;  // made on another machine: its ids are not ours
  uint64_t start = 0;
  switch (ProcessStart(of.owner, &start)) {
    case ProcessState::Gone: return true;
    // A running process with another check was given the id again, so the maker is gone. A real
    // start that happens to fold to 0000 counts as unknown too, and its files stay.
    case ProcessState::Running: return of.check != std::string(kCheckLength, '0') && StartCheck(start) != of.check;
    case ProcessState::Unknown: return false;
  }
  return false;
}

std::string TemporaryName(const std::string& final, const std::string& tag, bool companion) {
  const PathParts parts = SplitPath(final);
  const std::string suffix = "~" + tag;
  const size_t name = parts.base.size() + parts.extension.size();
  const size_t path = parts.directory.size() + name;
  const size_t pal = parts.directory.size() + parts.base.size() + 4;  // ".PAL"
  // How much longer than a limit the temporary would be, for each limit the
  // final name meets.
  size_t excess = 0;
  // A 254-byte name with a 20-byte suffix is 19 over the limit of 255, so 19 bytes must leave the
  // base. A limit the final name itself breaks is not counted.
  auto keep = [&](size_t finalLength, size_t limit) {
    if (finalLength <= limit && finalLength + suffix.size() > limit)
      excess = std::max(excess, finalLength + suffix.size() - limit);
  };
  keep(name, kNameLimit);
  keep(path, kPathLimit - 1);
  if (companion) keep(pal, kPathLimit - 1);
  std::string base = parts.base.substr(0, parts.base.size() - std::min(excess, parts.base.size()));
  // Never cut a multi-byte UTF-8 character in two.
  while (!base.empty() && base.size() < parts.base.size() &&
         (static_cast<unsigned char>(parts.base[base.size()]) & 0xC0) == 0x80)
    base.pop_back();
  return parts.directory + base + suffix + parts.extension;
}

}  // namespace cutconv
