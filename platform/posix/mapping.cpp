// Anonymous mappings on POSIX: shared anonymous memory, zero-filled, with
// Windows's split between the mapping object and its views.
//
// The mapping's own region serves as its first view, so a mapping with one
// view costs its size once in address space. Further views are aliases of
// the same pages. The pages live until the mapping is closed and its last
// view unmapped, in either order.
#include "platform/mapping.h"

#include <sys/mman.h>
#include <sys/sysinfo.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/failure_injection.h"
#include "platform/posix/handle_table.h"

namespace platform {
namespace {

constexpr uint32_t kPageProtectionMask = 0xFF;
constexpr uint32_t kPageReadWrite = 0x04;

struct Mapping {
  void* region;
  uint32_t size;
  bool writable;
  bool regionIsView;  // the region is handed out as a view
  bool closed;        // the handle is closed; the region stays while it is a view
  uint32_t aliases;   // further views
};

struct View {
  MappingHandle mapping;
};

struct MappingTable : posix::HandleTable<Mapping> {
  std::map<void*, MappingHandle> views;  // every view by its address
};

MappingTable& Mappings() {
  static MappingTable table;
  return table;
}

// Drops a mapping entry whose handle is closed and that has no views left.
void ForgetIfUnused(MappingTable& table, MappingHandle handle) {
  const auto it = table.objects.find(handle);
  if (it == table.objects.end()) return;
  Mapping& mapping = it->second;
  if (!mapping.closed || mapping.regionIsView || mapping.aliases != 0) return;
  ::munmap(mapping.region, mapping.size);
  table.objects.erase(it);
}

}  // namespace

MappingHandle CreateAnonymousMapping(uint32_t size, uint32_t protection) {
  if (size == 0) return 0;  // an anonymous mapping needs a size
  if (ShouldFailAllocation(kFailMappings)) return 0;
  const bool writable = (protection & kPageProtectionMask) == kPageReadWrite;
  void* region = ::mmap(nullptr, size, writable ? PROT_READ | PROT_WRITE : PROT_READ,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) return 0;
  auto& table = Mappings();
  std::lock_guard lock(table.mutex);
  try {
    const MappingHandle handle = table.Add(Mapping{region, size, writable, false, false, 0});
    NoteLiveObject(kFailMappings, +1);
    return handle;
  } catch (const std::bad_alloc&) {
    ::munmap(region, size);
    return 0;
  }
}

void* MapWholeView(MappingHandle handle) {
  auto& table = Mappings();
  std::lock_guard lock(table.mutex);
  Mapping* mapping = table.Find(handle);
  if (mapping == nullptr || mapping->closed || !mapping->writable) return nullptr;
  if (ShouldFailAllocation(kFailViews)) return nullptr;
  void* view = mapping->region;
  if (mapping->regionIsView) {
    // A second view: the same pages at another address.
    view = ::mremap(mapping->region, 0, mapping->size, MREMAP_MAYMOVE);
    if (view == MAP_FAILED) return nullptr;
  }
  try {
    table.views.emplace(view, handle);
  } catch (const std::bad_alloc&) {
    if (view != mapping->region) ::munmap(view, mapping->size);
    return nullptr;
  }
  if (view == mapping->region) {
    mapping->regionIsView = true;
  } else {
    ++mapping->aliases;
  }
  NoteLiveObject(kFailViews, +1);
  return view;
}

bool UnmapView(void* view) {
  auto& table = Mappings();
  std::lock_guard lock(table.mutex);
  const auto it = table.views.find(view);
  if (it == table.views.end()) return false;
  const MappingHandle handle = it->second;
  table.views.erase(it);
  Mapping* mapping = table.Find(handle);
  if (mapping == nullptr) return false;
  if (view == mapping->region) {
    mapping->regionIsView = false;
  } else {
    ::munmap(view, mapping->size);
    --mapping->aliases;
  }
  NoteLiveObject(kFailViews, -1);
  ForgetIfUnused(table, handle);
  return true;
}

bool CloseMapping(MappingHandle handle) {
  auto& table = Mappings();
  std::lock_guard lock(table.mutex);
  Mapping* mapping = table.Find(handle);
  if (mapping == nullptr || mapping->closed) return false;
  mapping->closed = true;
  NoteLiveObject(kFailMappings, -1);
  ForgetIfUnused(table, handle);
  return true;
}

namespace {

// A value of /proc/meminfo in bytes ("Name:   1234 kB"); false when missing.
bool ReadMemInfo(const char* name, uint64_t* bytes) {
  std::FILE* file = std::fopen("/proc/meminfo", "r");
  if (file == nullptr) return false;
  char line[128];
  const size_t length = std::strlen(name);
  bool found = false;
  while (!found && std::fgets(line, sizeof line, file) != nullptr) {
    unsigned long long kib = 0;
    if (std::strncmp(line, name, length) == 0 && line[length] == ':' &&
        std::sscanf(line + length + 1, "%llu", &kib) == 1) {
      *bytes = static_cast<uint64_t>(kib) * 1024;
      found = true;
    }
  }
  std::fclose(file);
  return found;
}

}  // namespace

void QueryMemoryStatus(MemoryStatus* status) {
  if (status == nullptr) return;
  uint64_t available = 0;
  uint64_t swapFree = 0;
  if (!ReadMemInfo("MemAvailable", &available) || !ReadMemInfo("SwapFree", &swapFree)) {
    // Without /proc: the kernel's free counts, which leave out reclaimable caches.
    struct sysinfo info {};
    if (::sysinfo(&info) == 0) {
      available = static_cast<uint64_t>(info.freeram) * info.mem_unit;
      swapFree = static_cast<uint64_t>(info.freeswap) * info.mem_unit;
    }
  }
  status->availablePhysical = available;
  status->availablePageFile = swapFree;
}

}  // namespace platform
