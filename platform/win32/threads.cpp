// Thread identity on Windows.
#include "platform/threads.h"

#include <windows.h>

namespace platform {

uint32_t CurrentThreadId() { return GetCurrentThreadId(); }

}  // namespace platform
