// Publishing outputs: every output is written under a temporary name beside
// its final one and then moved into place, so that a reader sees either the
// old file or the complete new one, never a part, and never a CUT file with
// the PAL file of another picture.
//
// Temporary names are NAME~XXXXXX-KPID-SSSS-HHH.EXT beside NAME.EXT (six
// random letters or digits; K the kind: t a new output, scratch file or
// copy of standard input, a an old pair set aside, b one set aside under a
// shortened NAME; PID the owner's process id in base 36, SSSS four digits
// of its start time and HHH three of its machine's, process_identity.h),
// created exclusively so
// that no two writers share one; NAME is shortened when that is needed to
// keep the temporary, and the PAL file it implies, within the limits the
// final name meets (255 bytes a name, 260 a path). A CUT temporary's PAL
// companion is NAME~XXXXXX-KPID-SSSS-HHH.PAL, a temporary too.
//
// A process killed outright leaves its temporaries. The first reservation
// of a later process in the folder clears those whose owner (on this
// machine) has ended,
// under the folder's lock (taken only if free): an old pair set aside goes
// back while its final CUT name is free (its PAL first; an empty PAL set
// aside says the old CUT had none), everything else is removed.
//
// Steps, each also a point where the test build's hooks stop or pause a
// process (test_hooks.h):
//   "written"        the new files are complete under temporary names
//   "old-pal-aside"  (--force) the old PAL file is copied aside, to A.PAL
//   "old-cut-aside"  (--force) the old CUT file is renamed aside, to A.cut;
//                    A.cut and A.PAL read as the old picture
//   "pal-published"  the new PAL file stands under its final name
//   "published"      the new CUT (or PNG) file stands under its final name;
//                    the temporaries and the old files set aside are removed
//                    after this step
// Without --force a final name is created exclusively (a hard link, or a
// rename after a check where the file system has no links), so a file that
// appeared meanwhile is never replaced.
//
// A pair is published under its folder's lock (file_identity.h): two
// cutconv processes writing one output take turns, and the pair of the last
// to finish stands whole. The threads of one process share the lock and
// publish side by side, since a batch never gives two of them one output.
// When a step fails, the old pair is put back; what cannot be put back
// stays under its temporary names, which the failure's words then give. An interruption (interrupt.h) does the same: it puts back
// a pair set aside and removes every temporary.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/cutconv/module/outcome.h"

namespace cutconv {

// The module's split of a path: everything up to the last slash or
// backslash (a drive included), the base name, and the extension from the
// base name's last dot on.
struct PathParts {
  std::string directory;
  std::string base;
  std::string extension;
};
PathParts SplitPath(const std::string& path);

// The companion path the module derives for a CUT path; empty when it does
// not fit the module's 260-byte buffer.
std::string CompanionFor(const std::string& cutPath);

// A temporary name beside `final` (see above) with `tag` as its six random
// characters; `companion` also keeps its PAL path within the limits.
std::string TemporaryName(const std::string& final, const std::string& tag, bool companion);

// Files made under temporary names, removed when this goes out of scope
// unless they were published (moved away) meanwhile. Every temporary of the
// process is also known to the undoing of an interruption.
class Temporaries {
 public:
  Temporaries() = default;
  ~Temporaries();
  Temporaries(const Temporaries&) = delete;
  Temporaries& operator=(const Temporaries&) = delete;

  // Creates an empty file at a fresh temporary name beside `final`; with
  // `companion`, its PAL companion too. Returns the name, or empty with
  // *error set. `aside` names an old pair set aside (under the folder's
  // lock). The first reservation in a folder first clears the temporaries
  // that ended processes left there (SweepOnce).
  std::string Reserve(const std::string& final, bool companion, std::string* error, bool aside = false);
  // Removes every file still there.
  void RemoveAll();

 private:
  std::vector<std::string> paths_;
};

// Clears, once per process, the temporaries that ended processes left in
// the folder of `path` (see the top of this file), as the first reservation
// there does; for a caller about to hold that folder's lock for reading.
void SweepBeside(const std::string& path);

// The clearing itself, now: in the folder `directory` (a path that ends in
// a separator, or empty for the current folder), when its lock is free;
// false when it was not.
bool ClearEndedTemporaries(const std::string& directory);

// Runs `work` under the publication lock of the folder of `path`, where no
// writer is half way through a publication.
Outcome UnderFolderLock(const std::string& path, const std::function<Outcome()>& work);

// Held while cutconv reads a CUT file and its PAL companion (info, decode):
// the folder's lock (file_identity.h) taken shared, so that no publication
// of a pair in the folder runs meanwhile and the pair read is one picture,
// never a CUT file with the PAL file of another. Readers do not wait for
// each other (but on Windows, whose folder lock has no shared mode,
// readers in other processes do).
class PairReadLock {
 public:
  explicit PairReadLock(const std::string& cutPath);
  ~PairReadLock();
  PairReadLock(const PairReadLock&) = delete;
  PairReadLock& operator=(const PairReadLock&) = delete;

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};

// An existing output that is not a regular file (a directory, a pipe) is
// never replaced: the failure for it, or OK.
Outcome RefuseNonFile(const std::string& path);

// Moves a complete temporary into place: replacing an existing file with
// `force`, creating the final name exclusively without it.
Outcome PublishFile(const std::string& temporary, const std::string& final, bool force);

// Publishes a CUT file and its PAL companion, the PAL first and the CUT
// last, with an old pair moved aside (with `force`) until the new pair
// stands complete and put back when publishing fails. `check`, when given,
// runs first under the folder's lock, where no other writer is half way;
// its failure stops the publication before any step.
Outcome PublishPair(const std::string& temporaryCut, const std::string& temporaryPal,
                    const std::string& finalCut, const std::string& finalPal, bool force,
                    const std::function<Outcome()>& check = {});

// For an interruption: puts back every old pair set aside by a publication
// under way and removes every temporary, then holds the publications' lock
// for good, so that no step follows. Words for what could not be put back,
// one line each, or empty. Called once, as the process ends.
std::string UndoForInterruption();

}  // namespace cutconv
