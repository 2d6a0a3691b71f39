// Temporary entry points; the filter drivers replace them.
#include "filter/entry_points.h"

#include "filter/result.h"

extern "C" int32_t CUT_STDCALL DllMain(void*, uint32_t, void*) { return 1; }
extern "C" int32_t CUT_STDCALL fltInfo(cut::InfoRequest*) { return cut::RESULT_BAD_FORMAT; }
extern "C" int32_t CUT_STDCALL fltLoad(cut::LoadRequest*) { return cut::RESULT_BAD_FORMAT; }
extern "C" int32_t CUT_STDCALL fltSave(cut::SaveRequest*) { return cut::RESULT_BAD_BPP; }
namespace cut { int32_t AttachCount() { return 0; } }
