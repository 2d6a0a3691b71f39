// The save driver: writes an 8-bit host bitmap as a CUT file plus its PAL
// companion, in view perspective 0.
#pragma once

#include <cstdint>

#include "filter/records.h"

namespace cut {

int32_t SaveCutFile(SaveRequest* request);

}  // namespace cut
