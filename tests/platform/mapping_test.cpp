// Anonymous mappings: zero-filled writable views that alias one another and
// outlive the mapping handle; the memory status.
#include "platform/mapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

TEST(Mapping, ViewIsZeroFilledAndWritable) {
  constexpr uint32_t kSize = 300000;  // not a whole number of pages
  const MappingHandle mapping = CreateAnonymousMapping(kSize, kMappingProtection);
  ASSERT_NE(mapping, 0u);
  auto* view = static_cast<unsigned char*>(MapWholeView(mapping));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(std::all_of(view, view + kSize, [](unsigned char b) { return b == 0; }));
  std::memset(view, 0x5A, kSize);
  EXPECT_EQ(view[kSize - 1], 0x5A);
  EXPECT_TRUE(UnmapView(view));
  EXPECT_TRUE(CloseMapping(mapping));
}

TEST(Mapping, ViewsShareTheirPagesAndOutliveTheHandle) {
  const MappingHandle mapping = CreateAnonymousMapping(8192, kMappingProtection);
  ASSERT_NE(mapping, 0u);
  auto* first = static_cast<unsigned char*>(MapWholeView(mapping));
  auto* second = static_cast<unsigned char*>(MapWholeView(mapping));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  first[100] = 42;
  EXPECT_EQ(second[100], 42);
  EXPECT_TRUE(CloseMapping(mapping));
  second[8191] = 7;  // views stay usable after the handle is closed
  EXPECT_EQ(first[8191], 7);
  EXPECT_TRUE(UnmapView(first));
  EXPECT_EQ(second[100], 42);
  EXPECT_TRUE(UnmapView(second));
}

TEST(Mapping, RefusesEmptyMappingsAndUnknownViews) {
  EXPECT_EQ(CreateAnonymousMapping(0, kMappingProtection), 0u);
  int notAView = 0;
  EXPECT_FALSE(UnmapView(&notAView));
}

TEST(Mapping, MemoryStatusReportsAvailableMemory) {
  MemoryStatus status{};
  QueryMemoryStatus(&status);
  EXPECT_GT(status.availablePhysical, 0u);
}

}  // namespace
}  // namespace platform
