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
#include <string>

#include "tools/cutconv/module/outcome.h"

namespace cutconv {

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

}  // namespace cutconv
