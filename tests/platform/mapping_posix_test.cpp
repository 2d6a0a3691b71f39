// The Linux backend's mappings give back all of their address space: a
// 32-bit host that makes and frees bitmaps all day must not run out of it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/mapping.h"

namespace platform {
namespace {

// The process's address space in KiB (VmSize), or -1.
long AddressSpaceKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
  }
  return -1;
}

TEST(MappingPosix, ReleasedMappingsOfAnySizeGiveBackTheirAddressSpace) {
  // Sizes on both sides of the huge-page threshold, whole pages and not.
  for (const uint32_t size : {(4u << 20) + 1, (48u << 20) + 1000, (48u << 20), (3u << 20) + 7}) {
    SCOPED_TRACE(size);
    const long before = AddressSpaceKib();
    ASSERT_GT(before, 0);
    for (int i = 0; i < 16; ++i) {
      const MappingHandle mapping = CreateAnonymousMapping(size, kMappingProtection);
      ASSERT_NE(mapping, 0u);
      void* view = MapWholeView(mapping);
      ASSERT_NE(view, nullptr);
      static_cast<volatile char*>(view)[size - 1] = 1;
      ASSERT_TRUE(UnmapView(view));
      ASSERT_TRUE(CloseMapping(mapping));
    }
    // A leak of even one page a mapping would show; allow the allocator's own growth.
    EXPECT_LE(AddressSpaceKib() - before, 1024);
  }
}

}  // namespace
}  // namespace platform
