// The load driver: reads a CUT file into the host line by line.
#pragma once

#include <cstdint>

#include "filter/records.h"
#include "runtime/result.h"

namespace cut {

// The load inside the access-fault guard: RESULT_OK, RESULT_OPEN_FAILED,
// RESULT_BAD_FORMAT, RESULT_NO_MEMORY, RESULT_READ_FAILED, or the first
// result other than 1 of rowCallback; a memory-access fault anywhere in the
// load, the host's callback included, gives RESULT_BAD_FORMAT. The calling
// thread's LastCutFinding says which (filter/cut_reason.h).
[[nodiscard]] ResultCode GuardedLoadCutFile(LoadRequest* request);

}  // namespace cut
