// The shipped platform injects no failure and counts nothing: the tests'
// build of the library (cutplatform_testhooks) links
// failure_injection_testhooks.cpp in its place.
#include "platform/failure_injection.h"

namespace platform {

bool ShouldFailAllocation(uint32_t) { return false; }

void NoteLiveObject(uint32_t, int32_t) {}

}  // namespace platform
