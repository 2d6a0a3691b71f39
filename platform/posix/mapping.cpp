// Anonymous mappings on POSIX, zero-filled, with Windows's split between the
// mapping object and its views.
//
// The mapping's own region serves as its first view, so a mapping with one
// view costs its size once in address space. The region starts as private
// anonymous memory, whose first touch costs about half of shared memory's:
// nearly every mapping (all of the bitmap storage) is only ever viewed once
// at a time. When a second view is asked for while the first is still
// mapped, the pages must alias: the region's contents move into a shared
// memory file that replaces the region at the same address, and every
// further view maps the same file. The pages live until the mapping is
// closed and its last view unmapped, in either order.
#include "platform/mapping.h"

#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/failure_injection.h"
#include "platform/posix/handle_table.h"
#include "platform/posix/process_lifetime.h"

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
  bool shared;        // the region maps a shared memory file that views alias
};

struct View {
  MappingHandle mapping;
};

struct MappingTable : posix::HandleTable<Mapping> {
  std::map<void*, MappingHandle> views;  // every view by its address
};

// Never destroyed: a host's static objects may release mappings at exit,
// after this library's own statics are gone.
MappingTable& Mappings() { return posix::ProcessWide<MappingTable>(); }

// Drops a mapping entry whose handle is closed and that has no views left.
void ForgetIfUnused(MappingTable& table, MappingHandle handle) {
  const auto it = table.objects.find(handle);
  if (it == table.objects.end()) return;
  Mapping& mapping = it->second;
  if (!mapping.closed || mapping.regionIsView || mapping.aliases != 0) return;
  ::munmap(mapping.region, mapping.size);
  table.objects.erase(it);
}

// Large regions lie on a huge-page boundary and ask for huge pages: one
// fault then clears 2 MiB instead of 4 KiB, which makes the first touch of a
// fresh bitmap several times cheaper. Below the threshold the rounding to
// whole huge pages would cost memory that small mappings do not repay.
constexpr uint32_t kHugePageBytes = 2u << 20;
constexpr uint32_t kHugeRegionBytes = 2 * kHugePageBytes;

void* MapPrivate(uint32_t size, int protection) {
  constexpr int kFlags = MAP_PRIVATE | MAP_ANONYMOUS;
  if (size < kHugeRegionBytes || size > UINT32_MAX - kHugePageBytes) {
    return ::mmap(nullptr, size, protection, kFlags, -1, 0);
  }
  // Map a huge page more than asked and give back the ends around the
  // aligned part. Where the address space has no room for the extra page,
  // the region goes without the alignment.
  // The ends given back must be whole pages, or munmap refuses them and the
  // tail stays mapped for good; so the region is measured in whole pages.
  const uint32_t page = static_cast<uint32_t>(::sysconf(_SC_PAGESIZE));
  const uint32_t whole = (size + page - 1) / page * page;
  const uint32_t padded = whole + kHugePageBytes;
  auto* start = static_cast<uint8_t*>(::mmap(nullptr, padded, protection, kFlags, -1, 0));
  if (start == MAP_FAILED) return ::mmap(nullptr, size, protection, kFlags, -1, 0);
  const uintptr_t address = reinterpret_cast<uintptr_t>(start);
  const uintptr_t aligned = (address + kHugePageBytes - 1) & ~uintptr_t{kHugePageBytes - 1};
  const uint32_t head = static_cast<uint32_t>(aligned - address);
  if (head != 0) ::munmap(start, head);
  if (padded - head - whole != 0) ::munmap(start + head + whole, padded - head - whole);
  auto* region = reinterpret_cast<void*>(aligned);
  ::madvise(region, size, MADV_HUGEPAGE);  // a hint; refused where huge pages are off
  return region;
}

}  // namespace

MappingHandle CreateAnonymousMapping(uint32_t size, uint32_t protection) {
  if (size == 0) return 0;  // an anonymous mapping needs a size
  if (ShouldFailAllocation(kFailMappings)) return 0;
  const bool writable = (protection & kPageProtectionMask) == kPageReadWrite;
  void* region = MapPrivate(size, writable ? PROT_READ | PROT_WRITE : PROT_READ);
  if (region == MAP_FAILED) return 0;
  auto& table = Mappings();
  std::lock_guard lock(table.mutex);
  try {
    const MappingHandle handle =
        table.Add(Mapping{region, size, writable, false, false, 0, false});
    NoteLiveObject(kFailMappings, +1);
    return handle;
  } catch (const std::bad_alloc&) {
    ::munmap(region, size);
    return 0;
  }
}

namespace {

// Moves a private region's pages into a shared memory file mapped at the same
// address, and returns a second view of that file (null on failure, the
// region unchanged). The mapping's views are used by one thread at a time,
// so nothing writes the region while it is copied.
void* ShareRegion(Mapping& mapping) {
  const int fd = ::memfd_create("cut-mapping", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  void* view = MAP_FAILED;
  if (::ftruncate(fd, mapping.size) == 0) {
    view = ::mmap(nullptr, mapping.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  if (view != MAP_FAILED) {
    std::memcpy(view, mapping.region, mapping.size);
    // The file's pages replace the private ones at the region's address.
    if (::mmap(mapping.region, mapping.size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd,
               0) == MAP_FAILED) {
      ::munmap(view, mapping.size);
      view = MAP_FAILED;
    }
  }
  ::close(fd);  // the mappings keep the file
  if (view == MAP_FAILED) return nullptr;
  mapping.shared = true;
  return view;
}

}  // namespace

void* MapWholeView(MappingHandle handle) {
  auto& table = Mappings();
  std::lock_guard lock(table.mutex);
  Mapping* mapping = table.Find(handle);
  if (mapping == nullptr || mapping->closed || !mapping->writable) return nullptr;
  if (ShouldFailAllocation(kFailViews)) return nullptr;
  void* view = mapping->region;
  if (mapping->regionIsView) {
    // A second view at the same time: the same pages at another address.
    if (mapping->shared) {
      view = ::mremap(mapping->region, 0, mapping->size, MREMAP_MAYMOVE);
      if (view == MAP_FAILED) return nullptr;
    } else {
      view = ShareRegion(*mapping);
      if (view == nullptr) return nullptr;
    }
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
