#include "tools/cutconv/publish/publish.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <random>
#include <shared_mutex>
#include <thread>

#include "filter/pal_file.h"
#include "runtime/result.h"
#include "platform/files.h"
#include "tools/cutconv/publish/file_identity.h"
#include "tools/cutconv/publish/process_identity.h"
#include "tools/cutconv/common/test_hooks.h"

namespace cutconv {

namespace fs = std::filesystem;

namespace {

// Limits a final name may meet, which its temporaries then keep too: a
// name (one path component) of 255 bytes, and a path of fewer than 260
// (Windows paths, and the module's companion buffer).
constexpr size_t kNameLimit = 255;
constexpr size_t kPathLimit = cut::PAL_PATH_CAPACITY;
constexpr size_t kTagLength = 6;

constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr uint32_t kBase = sizeof kAlphabet - 1;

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

// This process as its temporaries' names say it: "PID-CHECK-MACHINE", the
// id in base 36. A process whose start cannot be read says "PID-0000-...",
// which no later run takes for ended while that id runs.
const std::string& OwnerWords() {
  static const std::string words = [] {
    const uint32_t id = CurrentProcessId();
    uint64_t start = 0;
    const bool known = ProcessStart(id, &start) == ProcessState::Running;
    return Base36(id) + "-" + (known ? StartCheck(start) : std::string(kCheckLength, '0')) + "-" + MachineWords();
  }();
  return words;
}

// The kinds of temporary a name says: a new output, a scratch file or a
// copy of standard input ('t'), one of an old pair set aside under its final
// name with the tag put in ('a'), or one set aside under a name shortened
// for the length limits, which no longer tells the final name ('b').
constexpr char kTemporary = 't', kAside = 'a', kAsideShortened = 'b';

// Six random letters or digits; every thread draws from its own generator.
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

// Creates `path` only when nothing stands there.
bool CreateExclusively(const std::string& path) {
  const platform::FileHandle file = platform::FileOpen(
      path.c_str(), platform::kAccessWrite, 0, platform::kCreateNew, platform::kAttributeNormal);
  if (file == platform::kInvalidFile) return false;
  platform::FileClose(file);
  return true;
}

void RemoveQuietly(const std::string& path) { (void)RemoveFile(path); }

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(NativePath(path), ec));
}

Outcome Failed(const std::string& what) { return {cut::RESULT_WRITE_FAILED, what}; }

std::error_code Injected() { return std::make_error_code(std::errc::io_error); }

// The file operations of a publication, each named for the failure hook.
std::error_code Rename(const char* operation, const std::string& from, const std::string& to) {
  if (TestFails(operation)) return Injected();
  return MoveReplacing(from, to);
}

std::error_code Link(const char* operation, const std::string& from, const std::string& to) {
  if (TestFails(operation)) return Injected();
  std::error_code ec;
  fs::create_hard_link(NativePath(from), NativePath(to), ec);
  return ec;
}

std::error_code Remove(const char* operation, const std::string& path) {
  if (TestFails(operation)) return Injected();
  return RemoveFile(path);
}

// Copies the bytes of `from` over the file `to`, every write checked.
bool CopyBytes(const char* operation, const std::string& from, const std::string& to) {
  if (TestFails(operation)) return false;
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  char buffer[4096];
  while (in && out) {
    in.read(buffer, sizeof buffer);
    out.write(buffer, in.gcount());
  }
  out.close();
  return in.eof() && !out.fail();
}

std::string Moving(const std::string& from, const std::string& to, const std::error_code& ec) {
  return "cannot move " + from + " to " + to + " (" + ec.message() + ")";
}

// A pair's publication under way, as far as undoing it goes: the old pair's
// names aside, and which steps are done.
struct PairInFlight {
  std::string finalCut, finalPal, asideCut, asidePal;
  bool palCopied = false;     // the old PAL file's bytes are at asidePal
  bool cutAside = false;      // the old CUT file is at asideCut
  bool palPublished = false;  // the new PAL file stands at finalPal
};

// Every temporary of the process and every pair being published, for the
// undoing of an interruption. Each step of a publication holds `steps`
// (shared: the threads of a batch change their own files side by side)
// while it changes the files, and the interruption holds it alone, so that
// it finds each step done or not begun. `mutex` guards the sets. Never
// destroyed: an interruption may come while the process ends.
struct Registry {
  std::shared_mutex steps;
  std::atomic<bool> ending{false};
  std::mutex mutex;
  std::set<std::string> temporaries;
  std::set<PairInFlight*> pairs;
};
Registry& Files() {
  static Registry* registry = new Registry;
  return *registry;
}

using Held = std::lock_guard<std::mutex>;

// One step's changes to the files. Once the interruption has begun, no step
// begins: the thread waits for the process to end.
class Step {
 public:
  Step() : held_(Files().steps) {
    if (!Files().ending.load()) return;
    held_.unlock();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;

 private:
  std::shared_lock<std::shared_mutex> held_;
};

void Remember(const std::string& path) {
  const Held held(Files().mutex);
  Files().temporaries.insert(path);
}

// False when the path was not (or no longer) a temporary.
bool Forget(const std::string& path) {
  const Held held(Files().mutex);
  return Files().temporaries.erase(path) != 0;
}

// Puts the old pair of `p` back, with the registry's sets locked. What cannot be
// put back stays aside, no longer a temporary; the words name it, or are
// empty when everything is back.
std::string RestoreLocked(Registry& registry, PairInFlight& p) {
  std::string words;
  bool palBack = true;
  if (p.palPublished) {
    palBack = !(p.palCopied ? Rename("restore-pal", p.asidePal, p.finalPal) : Remove("remove-new-pal", p.finalPal));
    if (palBack) {
      p.palPublished = false;
      p.palCopied = false;
    }
  }
  // The old CUT file goes back only beside its own palette (or none, as it
  // stood), never beside the new one.
  if (p.cutAside && palBack) p.cutAside = static_cast<bool>(Rename("restore-cut", p.asideCut, p.finalCut));
  if (p.palPublished && !p.palCopied && !p.cutAside) return "the new " + p.finalPal + " could not be removed";
  const bool keepCut = p.cutAside, keepPal = p.palCopied && !palBack;
  // An old CUT file without PAL is set aside beside an empty PAL file, which
  // says so to a later run that puts it back (SweepFolder); it stays with it.
  const bool keepMarker = keepCut && !p.palCopied;
  if (keepCut) registry.temporaries.erase(p.asideCut);
  if (keepPal || keepMarker) registry.temporaries.erase(p.asidePal);
  if (keepCut && keepPal) {
    words = "the old pair could not be put back; it is kept as " + p.asideCut + " and " + p.asidePal;
  } else if (keepMarker) {
    words = "the old " + p.finalCut + " could not be put back; it is kept as " + p.asideCut + " (beside the empty " +
            p.asidePal + ": it had no PAL file)";
  } else if (keepCut) {
    words = "the old " + p.finalCut + " could not be put back; it is kept as " + p.asideCut;
  } else if (keepPal) {
    words = "the old " + p.finalPal + " could not be put back; it is kept as " + p.asidePal;
  }
  if (!palBack && p.palCopied && !words.empty()) words += " (" + p.finalPal + " is the new one)";
  return words;
}

// RestoreLocked during a step, with the sets locked for it.
std::string Restore(PairInFlight& p) {
  const Held held(Files().mutex);
  return RestoreLocked(Files(), p);
}

// A registered pair for the length of one publication.
class PairGuard {
 public:
  explicit PairGuard(PairInFlight* pair) : pair_(pair) {
    const Held held(Files().mutex);
    Files().pairs.insert(pair_);
  }
  ~PairGuard() {
    const Held held(Files().mutex);
    Files().pairs.erase(pair_);
  }
  PairGuard(const PairGuard&) = delete;
  PairGuard& operator=(const PairGuard&) = delete;

 private:
  PairInFlight* pair_;
};

// Gives `temporary` the name `final` unless something stands there already.
// A hard link is created or refused in one step; where the file system has
// none, a check and a rename come closest (other cutconv writers wait on the
// folder's lock meanwhile).
Outcome LinkExclusively(const char* link, const char* move, const std::string& temporary,
                        const std::string& final) {
  std::error_code ec = Link(link, temporary, final);
  if (!ec) {
    RemoveQuietly(temporary);
    return {};
  }
  if (Exists(final)) return {cut::RESULT_OPEN_FAILED, final + " exists (use --force)"};
  ec = Rename(move, temporary, final);
  if (ec) return Failed("cannot move the output into place as " + final + " (" + ec.message() + ")");
  return {};
}

// Words for a temporary that could not be made, where the folder's own
// reason (reasons.h) gives none: a long path is the likely cause then.
std::string CannotReserve(const std::string& final, const std::string& name) {
  if (name.size() < kPathLimit) return "cannot create a file beside " + final;
  return "cannot create a file beside " + final + ": its path is " + std::to_string(name.size()) +
         " bytes long, and Windows file calls take at most " + std::to_string(kPathLimit - 1);
}

std::string FolderOf(const std::string& path) { return SplitPath(path).directory; }

// The folder's lock (file_identity.h), shared by the threads of this
// process: they never publish one output (a batch whose inputs would share
// one is refused before it starts), so only other processes are kept out,
// and a batch into one folder does not publish one pair at a time. The
// first thread takes the system's lock and holds it until every thread
// that joined meanwhile is done; threads that come after it is done wait
// until the lock has been released and taken again, so that a process
// waiting for the folder gets its turn, and the thread that took the
// system's lock is the one that releases it (as a Windows mutex must be).
//
// Readers of a pair take turns of their own (`reading`), which hold the
// system's lock shared: they keep publications out, not each other.
class FolderTurn {
 public:
  explicit FolderTurn(const std::string& folder, bool reading = false) {
    Key identity;
    identity.reading = reading;
    if (!IdentityOf(folder.empty() ? "." : folder, &identity.folder)) {
      lock_.emplace(folder, reading);  // not shared; it fails as this does
      return;
    }
    Turns& turns = All();
    std::unique_lock<std::mutex> held(turns.mutex);
    for (;;) {
      const auto at = turns.folders.find(identity);
      if (at == turns.folders.end()) break;
      if (at->second.open) {
        ++at->second.users;
        key_ = identity;
        return;
      }
      turns.changed.wait(held);
    }
    turns.folders[identity];  // being taken: others wait for it
    held.unlock();
    lock_.emplace(folder, reading);
    held.lock();
    turns.folders[identity] = {true, 1};
    key_ = identity;
    owner_ = true;
    turns.changed.notify_all();
  }
  ~FolderTurn() {
    if (!key_) return;
    Turns& turns = All();
    std::unique_lock<std::mutex> held(turns.mutex);
    Turn& turn = turns.folders[*key_];
    --turn.users;
    turns.changed.notify_all();
    if (!owner_) return;
    turn.open = false;
    turns.changed.wait(held, [&] { return turn.users == 0; });
    held.unlock();
    lock_.reset();
    held.lock();
    turns.folders.erase(*key_);
    turns.changed.notify_all();
  }
  FolderTurn(const FolderTurn&) = delete;
  FolderTurn& operator=(const FolderTurn&) = delete;

 private:
  struct Key {
    FileIdentity folder;
    bool reading = false;
    friend auto operator<=>(const Key&, const Key&) = default;
  };
  struct Turn {
    bool open = false;  // the system's lock is held and others may join
    int users = 0;
  };
  // A folder is here from the moment its lock is being taken until it is released.
  struct Turns {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<Key, Turn> folders;
  };
  static Turns& All() {
    static Turns* turns = new Turns;  // never destroyed, as the registry
    return *turns;
  }

  std::optional<Key> key_;
  bool owner_ = false;
  std::optional<FolderLock> lock_;
};

// What a temporary's name says of it: NAME~RRRRRR-KPID-CHECK-MACHINE[.EXT].
struct TemporaryOf {
  std::string name;  // the NAME before the tag
  char kind = 0;
  uint32_t owner = 0;
  std::string check, machine;
};

bool IsDigit36(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

// False for a name that is not a temporary's.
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

// True when the process that made a temporary has ended: no process has
// its id, or one that started at another time (the id given again). A
// process that cannot be looked at, or whose start its name does not say,
// is taken as running.
bool OwnerEnded(const TemporaryOf& of) {
  if (of.machine != MachineWords()) return false;  // made on another machine: its ids are not ours
  uint64_t start = 0;
  switch (ProcessStart(of.owner, &start)) {
    case ProcessState::Gone: return true;
    case ProcessState::Running: return of.check != std::string(kCheckLength, '0') && StartCheck(start) != of.check;
    case ProcessState::Unknown: return false;
  }
  return false;
}

uint64_t SizeOf(const std::string& path) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(NativePath(path), ec);
  return ec ? 0 : static_cast<uint64_t>(size);
}

// An old pair an ended process had set aside, BASE.EXT (`cut`, empty when
// it is missing) and BASE.PAL in `directory`. While its final CUT name is free,
// the publication was cut short after the old CUT went aside: the old pair
// goes back (its PAL first: a copy, or an empty file for none), as the
// interruption would have put it. Otherwise it is left over and removed.
void PutBackOrRemove(const std::string& directory, const std::string& base, const TemporaryOf& of,
                     const std::string& cut) {
  const std::string asideCut = directory + cut, asidePal = directory + base + ".PAL";
  const bool cutThere = !cut.empty() && Exists(asideCut) && SizeOf(asideCut) > 0;
  if (cutThere && of.kind == kAsideShortened) return;  // its final name is not known: it stays for the user
  const std::string finalCut = cutThere ? directory + of.name + SplitPath(cut).extension : std::string();
  const std::string finalPal = cutThere ? CompanionFor(finalCut) : std::string();
  if (cutThere && !finalPal.empty() && !Exists(finalCut)) {
    if (Exists(asidePal)) {
      if (SizeOf(asidePal) > 0) {
        if (MoveReplacing(asidePal, finalPal)) return;
      } else {
        if (Exists(finalPal) && RemoveFile(finalPal)) return;
        RemoveQuietly(asidePal);
      }
    }
    (void)MoveReplacing(asideCut, finalCut);
    return;
  }
  if (!cut.empty()) RemoveQuietly(asideCut);
  RemoveQuietly(asidePal);
}

// Clears the temporaries that ended processes left in `directory`, under
// its lock: taken only when it is free, so that no writer is half way
// there (and none waits); false when it was not.
bool SweepFolder(const std::string& directory) {
  const FolderLock lock(directory, false, false);
  if (!lock.held()) return false;
  std::error_code ec;
  // Each old pair set aside, by its base name: what its name says, and its
  // CUT file's name (empty when only its PAL file is there).
  std::map<std::string, std::pair<TemporaryOf, std::string>> asides;
  for (const auto& entry : fs::directory_iterator(NativePath(directory.empty() ? "." : directory), ec)) {
    const std::string name = NarrowName(entry.path().filename());
    const PathParts parts = SplitPath(name);
    TemporaryOf of;
    if (!ParseTemporary(parts.base, &of)) continue;
    if (!OwnerEnded(of)) continue;
    if (of.kind == kTemporary) {
      RemoveQuietly(directory + name);
      continue;
    }
    auto& aside = asides[parts.base];
    aside.first = of;
    if (parts.extension != ".PAL") aside.second = name;
  }
  for (const auto& [base, aside] : asides) PutBackOrRemove(directory, base, aside.first, aside.second);
  return true;
}

// SweepFolder once per folder and process, before the first temporary made
// there; other threads wait for it meanwhile. A folder whose lock was busy
// is swept at a later reservation.
void SweepOnce(const std::string& directory) {
  FileIdentity identity;
  if (!IdentityOf(directory.empty() ? "." : directory, &identity)) return;
  struct Sweeps {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<FileIdentity, bool> folders;  // true: swept; false: being swept
  };
  static Sweeps* sweeps = new Sweeps;  // never destroyed, as the registry
  std::unique_lock<std::mutex> held(sweeps->mutex);
  for (auto at = sweeps->folders.find(identity); at != sweeps->folders.end() && !at->second;
       at = sweeps->folders.find(identity))
    sweeps->changed.wait(held);
  if (sweeps->folders.count(identity) != 0) return;
  sweeps->folders[identity] = false;
  held.unlock();
  const bool swept = SweepFolder(directory);
  held.lock();
  if (swept) {
    sweeps->folders[identity] = true;
  } else {
    sweeps->folders.erase(identity);
  }
  sweeps->changed.notify_all();
}

}  // namespace

void SweepBeside(const std::string& path) { SweepOnce(FolderOf(path)); }

bool ClearEndedTemporaries(const std::string& directory) { return SweepFolder(directory); }

Outcome UnderFolderLock(const std::string& path, const std::function<Outcome()>& work) {
  const FolderTurn turn(FolderOf(path));
  return work();
}

struct PairReadLock::Held {
  FolderTurn turn;
  explicit Held(const std::string& folder) : turn(folder, true) {}
};

PairReadLock::PairReadLock(const std::string& cutPath) : held_(std::make_unique<Held>(FolderOf(cutPath))) {}
PairReadLock::~PairReadLock() = default;

PathParts SplitPath(const std::string& path) {
  // The companion rule's split, so that a temporary's PAL is the one the module names.
  const cut::CutPathParts split = cut::SplitCutPath(path);
  PathParts parts;
  parts.directory = std::string(split.drive) + std::string(split.directory);
  parts.base = split.base;
  parts.extension = split.extension;
  return parts;
}

std::string CompanionFor(const std::string& cutPath) {
  char path[cut::PAL_PATH_CAPACITY];
  return cut::PalPathFor(cutPath.c_str(), path) ? std::string(path) : std::string();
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

Temporaries::~Temporaries() { RemoveAll(); }

void Temporaries::RemoveAll() {
  const Step step;
  for (const std::string& path : paths_) {
    if (Forget(path)) RemoveQuietly(path);
  }
  paths_.clear();
}

std::string Temporaries::Reserve(const std::string& final, bool companion, std::string* error, bool aside) {
  // An old pair is set aside during a publication, under the folder's lock:
  // no sweep then, which would have to wait for that lock.
  if (!aside) SweepOnce(FolderOf(final));
  // A clash with another writer's temporary is rare; a few draws settle it.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string random = RandomTag() + "-";
    std::string name = TemporaryName(final, random + (aside ? kAside : kTemporary) + OwnerWords(), companion);
    if (aside && SplitPath(name).base.size() < SplitPath(final).base.size() + 1 + random.size() + 1 + OwnerWords().size())
      name = TemporaryName(final, random + kAsideShortened + OwnerWords(), companion);
    const std::string pal = companion ? CompanionFor(name) : std::string();
    if (companion && pal.empty()) {
      *error = "the temporary name's companion path is too long for the module";
      return {};
    }
    const Step step;
    if (!CreateExclusively(name)) {
      if (Exists(name)) continue;
      *error = CannotReserve(final, name);
      return {};
    }
    if (companion && !CreateExclusively(pal)) {
      RemoveQuietly(name);
      if (Exists(pal)) continue;
      *error = CannotReserve(final, pal);
      return {};
    }
    paths_.push_back(name);
    Remember(name);
    if (companion) {
      paths_.push_back(pal);
      Remember(pal);
    }
    return name;
  }
  *error = "cannot find a free temporary name beside " + final;
  return {};
}

Outcome RefuseNonFile(const std::string& path) {
  std::error_code ec;
  const fs::path native = NativePath(path);
  if (IsDeviceOrPipe(path)) return {cut::RESULT_OPEN_FAILED, path + " is not a regular file; it is not replaced"};
  const fs::file_status status = fs::symlink_status(native, ec);
  if (!fs::exists(status) || fs::is_regular_file(status)) return {};
  if (fs::is_symlink(status)) {
    // A link to a file is replaced like the file; a link to anything else is refused.
    const fs::file_status target = fs::status(native, ec);
    if (!fs::exists(target) || fs::is_regular_file(target)) return {};
  }
  const char* what = fs::is_directory(fs::status(native, ec)) ? "a directory" : "not a regular file";
  return {cut::RESULT_OPEN_FAILED, path + " is " + what + "; it is not replaced"};
}

Outcome PublishFile(const std::string& temporary, const std::string& final, bool force) {
  TestStep("written");
  Outcome outcome;
  if (force) {
    outcome = RefuseNonFile(final);
    if (outcome.ok()) {
      const Step step;
      if (const std::error_code ec = Rename("move-file", temporary, final); ec) {
        outcome = Failed(Moving(temporary, final, ec));
      } else {
        Forget(temporary);
      }
    }
  } else {
    const Step step;
    outcome = LinkExclusively("link-file", "move-file", temporary, final);
    if (outcome.ok()) Forget(temporary);
  }
  if (!outcome.ok()) return outcome;
  TestStep("published");
  return {};
}

Outcome PublishPair(const std::string& temporaryCut, const std::string& temporaryPal,
                    const std::string& finalCut, const std::string& finalPal, bool force,
                    const std::function<Outcome()>& check) {
  // Other processes writing this folder wait until this pair stands, or has failed.
  const FolderTurn turn(FolderOf(finalCut));
  if (check)
    if (Outcome refused = check(); !refused.ok()) return refused;
  TestStep("written");
  PairInFlight pair{finalCut, finalPal, {}, {}};
  if (!force) {
    // A CUT file already there would stand beside the new PAL for a moment
    // (for good, if the process were killed then): refused before that.
    if (Exists(finalCut)) return {cut::RESULT_OPEN_FAILED, finalCut + " exists (use --force)"};
    const PairGuard guard(&pair);
    {
      const Step step;
      if (Outcome pal = LinkExclusively("link-pal", "move-new-pal", temporaryPal, finalPal); !pal.ok()) return pal;
      Forget(temporaryPal);
      pair.palPublished = true;
    }
    TestStep("pal-published");
    {
      const Step step;
      if (Outcome cut = LinkExclusively("link-cut", "move-new-cut", temporaryCut, finalCut); !cut.ok()) {
        // The PAL file linked just now goes, so that no PAL stands alone.
        if (const std::string kept = Restore(pair); !kept.empty()) cut.what += "; " + kept;
        return cut;
      }
      Forget(temporaryCut);
      pair.palPublished = false;
    }
    TestStep("published");
    return {};
  }

  for (const std::string* path : {&finalCut, &finalPal})
    if (Outcome refused = RefuseNonFile(*path); !refused.ok()) return refused;
  // The old pair is set aside under a temporary pair of names of its own:
  // a copy of its PAL first, while the old pair still stands, then its CUT
  // by a rename. From then on no reader finds the old CUT with a new PAL,
  // and the set-aside pair reads as the old picture.
  Temporaries aside;
  std::string why;
  pair.asideCut = aside.Reserve(finalCut, true, &why, true);
  if (pair.asideCut.empty()) return Failed(why);
  pair.asidePal = CompanionFor(pair.asideCut);
  const PairGuard guard(&pair);
  {
    const Step step;
    if (Exists(finalPal)) {
      if (!CopyBytes("copy-old-pal", finalPal, pair.asidePal))
        return Failed("cannot set the old " + finalPal + " aside");
      pair.palCopied = true;
    }
    // Else asidePal stays empty: an old CUT without PAL, as it is set aside.
  }
  TestStep("old-pal-aside");
  {
    const Step step;
    if (Exists(finalCut)) {
      if (const std::error_code ec = Rename("move-old-cut", finalCut, pair.asideCut); ec)
        return Failed("cannot set the old " + finalCut + " aside (" + ec.message() + ")");
      pair.cutAside = true;
    }
  }
  TestStep("old-cut-aside");
  // Renames a new file onto its final name; when it cannot, the old pair
  // is put back.
  auto moveNew = [&pair](const char* operation, const std::string& from, const std::string& to) -> Outcome {
    if (const std::error_code ec = Rename(operation, from, to); ec) {
      Outcome failed = Failed(Moving(from, to, ec));
      if (const std::string kept = Restore(pair); !kept.empty()) failed.what += "; " + kept;
      return failed;
    }
    Forget(from);
    return {};
  };
  {
    const Step step;
    if (Outcome moved = moveNew("move-new-pal", temporaryPal, finalPal); !moved.ok()) return moved;
    pair.palPublished = true;
  }
  TestStep("pal-published");
  {
    const Step step;
    if (Outcome moved = moveNew("move-new-cut", temporaryCut, finalCut); !moved.ok()) return moved;
    // The new pair stands: nothing to undo, and the old pair goes with `aside`.
    pair.palPublished = pair.cutAside = pair.palCopied = false;
  }
  TestStep("published");
  return {};
}

std::string UndoForInterruption() {
  Registry& registry = Files();
  // Never released: the process ends now. Steps under way finish first.
  registry.ending.store(true);
  registry.steps.lock();
  registry.mutex.lock();
  std::string words;
  for (PairInFlight* pair : registry.pairs) {
    if (const std::string kept = RestoreLocked(registry, *pair); !kept.empty()) words += "cutconv: " + kept + "\n";
  }
  for (const std::string& path : registry.temporaries) RemoveQuietly(path);
  registry.temporaries.clear();
  return words;
}

}  // namespace cutconv
