// The console: whether standard error is a terminal (for progress bars).
#pragma once

#include "platform/abi.h"

namespace platform {

CUT_PLATFORM_API bool StandardErrorIsTerminal();

}  // namespace platform
