// The save driver: writes an 8-bit host bitmap as a CUT file plus its PAL
// companion, in view perspective 0.
#pragma once

#include <cstdint>

#include "filter/records.h"
#include "runtime/result.h"

namespace cut {

[[nodiscard]] ResultCode SaveCutFile(SaveRequest* request);

}  // namespace cut
