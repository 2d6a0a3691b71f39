#include "tools/cutconv/publish/sweep.h"

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "tools/cutconv/common/native_path.h"
#include "tools/cutconv/publish/file_identity.h"
#include "tools/cutconv/publish/file_steps.h"
#include "tools/cutconv/publish/path_parts.h"
#include "tools/cutconv/publish/temporary_names.h"

namespace cutconv {

namespace fs = std::filesystem;

namespace {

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

}  // namespace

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

void SweepBeside(const std::string& path) { SweepOnce(FolderOf(path)); }

bool ClearEndedTemporaries(const std::string& directory) { return SweepFolder(directory); }

}  // namespace cutconv
