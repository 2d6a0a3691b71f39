// Anonymous mappings on Windows: page-file sections with one writable view,
// and the memory status.
#include "platform/mapping.h"

#include <windows.h>

#include "platform/failure_injection.h"

namespace platform {
namespace {

HANDLE ToHandle(MappingHandle mapping) {
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(mapping));
}

}  // namespace

MappingHandle CreateAnonymousMapping(uint32_t size, uint32_t protection) {
  if (ShouldFailAllocation(kFailMappings)) return 0;
  // INVALID_HANDLE_VALUE asks for a section backed by the paging file. The size goes in the low
  // word with a zero high word; a size of 0 fails here, as there is no file to take a length from.
  const HANDLE mapping =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, protection, 0, size, nullptr);
  if (mapping != nullptr) NoteLiveObject(kFailMappings, +1);
  return static_cast<MappingHandle>(reinterpret_cast<uintptr_t>(mapping));
}

void* MapWholeView(MappingHandle mapping) {
  if (mapping == 0 || ShouldFailAllocation(kFailViews)) return nullptr;
  // A length of 0 maps from offset 0 to the end of the section. Write access needs a section
  // created with a writable protection.
  void* view = MapViewOfFile(ToHandle(mapping), FILE_MAP_WRITE, 0, 0, 0);
  if (view != nullptr) NoteLiveObject(kFailViews, +1);
  return view;
}

bool UnmapView(void* view) {
  if (view == nullptr || UnmapViewOfFile(view) == FALSE) return false;
  NoteLiveObject(kFailViews, -1);
  return true;
}

bool CloseMapping(MappingHandle mapping) {
  // Closing the handle does not unmap views: the section's memory lasts until its last view is
  // gone, which is why views and mappings are counted separately.
  if (mapping == 0 || CloseHandle(ToHandle(mapping)) == FALSE) return false;
  NoteLiveObject(kFailMappings, -1);
  return true;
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
