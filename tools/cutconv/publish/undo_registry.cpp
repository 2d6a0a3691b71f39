#include "tools/cutconv/publish/undo_registry.h"

#include "tools/cutconv/publish/file_steps.h"

namespace cutconv {

Registry& Files() {
  static Registry* registry = new Registry;
  return *registry;
}

void Remember(const std::string& path) {
  const Held held(Files().mutex);
  Files().temporaries.insert(path);
}

bool Forget(const std::string& path) {
  const Held held(Files().mutex);
  return Files().temporaries.erase(path) != 0;
}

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

std::string Restore(PairInFlight& p) {
  const Held held(Files().mutex);
  return RestoreLocked(Files(), p);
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
