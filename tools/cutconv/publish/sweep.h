// The clearing of what ended processes left in a folder (see publish.h):
// their temporaries removed, an old pair set aside put back.
#pragma once

#include <string>

namespace cutconv {

// SweepFolder once per folder and process, before the first temporary made
// there; other threads wait for it meanwhile. A folder whose lock was busy
// is swept at a later reservation.
void SweepOnce(const std::string& directory);

// Clears, once per process, the temporaries that ended processes left in
// the folder of `path` (see publish.h), as the first reservation
// there does; for a caller about to hold that folder's lock for reading.
void SweepBeside(const std::string& path);

// The clearing itself, now: in the folder `directory` (a path that ends in
// a separator, or empty for the current folder), when its lock is free;
// false when it was not.
bool ClearEndedTemporaries(const std::string& directory);

}  // namespace cutconv
