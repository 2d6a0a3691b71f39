// Anonymous mappings on Windows: page-file sections with one writable view,
// and the memory status.
#include "platform/mapping.h"

#include <windows.h>

namespace platform {
namespace {

HANDLE ToHandle(MappingHandle mapping) {
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(mapping));
}

}  // namespace

MappingHandle CreateAnonymousMapping(uint32_t size, uint32_t protection) {
  const HANDLE mapping =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, protection, 0, size, nullptr);
  return static_cast<MappingHandle>(reinterpret_cast<uintptr_t>(mapping));
}

void* MapWholeView(MappingHandle mapping) {
  return mapping == 0 ? nullptr : MapViewOfFile(ToHandle(mapping), FILE_MAP_WRITE, 0, 0, 0);
}

bool UnmapView(void* view) { return view != nullptr && UnmapViewOfFile(view) != FALSE; }

bool CloseMapping(MappingHandle mapping) {
  return mapping != 0 && CloseHandle(ToHandle(mapping)) != FALSE;
}

void QueryMemoryStatus(MemoryStatus* status) {
  if (status == nullptr) return;
  MEMORYSTATUS memory{};
  memory.dwLength = sizeof memory;
  GlobalMemoryStatus(&memory);
  status->availablePhysical = memory.dwAvailPhys;
  status->availablePageFile = memory.dwAvailPageFile;
}

}  // namespace platform
