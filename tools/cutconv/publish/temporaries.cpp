#include "tools/cutconv/publish/temporaries.h"

#include "tools/cutconv/publish/file_steps.h"
#include "tools/cutconv/publish/path_parts.h"
#include "tools/cutconv/publish/sweep.h"
#include "tools/cutconv/publish/temporary_names.h"
#include "tools/cutconv/publish/undo_registry.h"

namespace cutconv {

namespace {

// Words for a temporary that could not be made, where the folder's own
// reason (reasons.h) gives none: a long path is the likely cause then.
std::string CannotReserve(const std::string& final, const std::string& name) {
  if (name.size() < kPathLimit) return "cannot create a file beside " + final;
  return "cannot create a file beside " + final + ": its path is " + std::to_string(name.size()) +
         " bytes long, and Windows file calls take at most " + std::to_string(kPathLimit - 1);
}

}  // namespace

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

}  // namespace cutconv
