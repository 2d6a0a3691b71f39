#include "tools/cutconv/publish/publish.h"

#include <filesystem>
#include <system_error>

#include "runtime/result.h"
#include "tools/cutconv/common/native_path.h"
#include "tools/cutconv/common/test_hooks.h"
#include "tools/cutconv/publish/file_identity.h"
#include "tools/cutconv/publish/file_steps.h"
#include "tools/cutconv/publish/folder_turn.h"
#include "tools/cutconv/publish/path_parts.h"
#include "tools/cutconv/publish/temporaries.h"
#include "tools/cutconv/publish/undo_registry.h"

namespace cutconv {

namespace fs = std::filesystem;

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

}  // namespace cutconv
