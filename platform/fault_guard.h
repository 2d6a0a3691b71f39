// The access-fault guard: runs a function and turns a memory-access fault
// raised on the calling thread while it runs (in any code it calls, the
// host's callbacks included) into a result code. Every other fault, and a
// memory-access fault on a thread outside a guard, passes on untouched.
#pragma once

#include <cstdint>

#include "platform/abi.h"

namespace platform {

using GuardedFunction = int32_t (*)(void* context);

// fn(context), or faultResult when an access fault ended it. Nothing of fn
// runs after the fault; what it held is the caller's to release. Guards nest.
CUT_PLATFORM_API int32_t RunWithAccessFaultGuard(GuardedFunction fn, void* context,
                                                 int32_t faultResult);

}  // namespace platform
