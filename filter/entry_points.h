// The module's exported entry points (standard call). Hosts load the module
// and find them by ordinal (Windows: DllMain 1, fltInfo 100, fltLoad 101,
// fltSave 102) or by name (Linux).
#pragma once

#include <cstdint>

#include "filter/records.h"
#include "platform/abi.h"

extern "C" {
CUT_EXPORT int32_t CUT_STDCALL DllMain(void* instance, uint32_t reason, void* reserved);
CUT_EXPORT int32_t CUT_STDCALL fltInfo(cut::InfoRequest* request);
CUT_EXPORT int32_t CUT_STDCALL fltLoad(cut::LoadRequest* request);
CUT_EXPORT int32_t CUT_STDCALL fltSave(cut::SaveRequest* request);
}

namespace cut {
using DllMainFn = int32_t(CUT_STDCALL*)(void*, uint32_t, void*);
using FltInfoFn = int32_t(CUT_STDCALL*)(InfoRequest*);
using FltLoadFn = int32_t(CUT_STDCALL*)(LoadRequest*);
using FltSaveFn = int32_t(CUT_STDCALL*)(SaveRequest*);

// For tests: the process attach count.
int32_t AttachCount();
}  // namespace cut
