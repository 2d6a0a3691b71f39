// Anonymous mappings: zero-filled writable views that alias one another and
// outlive the mapping handle; the memory status.
#include "platform/mapping.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// The tests judge a mapping by the bytes seen through its views: what is written through one
// pointer must be read back through another, or through a view mapped later. The handle and the
// views are released separately, and the order varies, so that either one is seen to keep the
// pages alive without the other. ASSERT guards the handles and pointers that later lines depend
// on. The parameterized suite repeats the aliasing steps at two sizes, and the last tests cover
// refused input and the memory query.
TEST(Mapping, ViewIsZeroFilledAndWritable) {
  constexpr uint32_t kSize = 300000;  // not a whole number of pages
  const MappingHandle mapping = CreateAnonymousMapping(kSize, kMappingProtection);
  ASSERT_NE(mapping, 0u);
  auto* view = static_cast<unsigned char*>(MapWholeView(mapping));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(std::all_of(view, view + kSize, [](unsigned char b) { return b == 0; }));
  std::memset(view, 0x5A, kSize);
  // 300000 bytes are 73 pages of 4096 and 992 bytes of a 74th, so this byte lies in a page that is
  // only partly asked for.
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
  // Two distinct addresses are needed here, or the aliasing checks below would compare a byte with
  // itself.
  EXPECT_NE(first, second);
  first[100] = 42;
  EXPECT_EQ(second[100], 42);
  EXPECT_TRUE(CloseMapping(mapping));
  second[8191] = 7;  // views stay usable after the handle is closed
  EXPECT_EQ(first[8191], 7);
  EXPECT_TRUE(UnmapView(first));
  // The handle and the first view are both gone by now; the second view alone must hold the pages.
  EXPECT_EQ(second[100], 42);
  EXPECT_TRUE(UnmapView(second));
}

// A small mapping and one large enough for the storage of a large bitmap.
class MappingSize : public ::testing::TestWithParam<uint32_t> {};

TEST_P(MappingSize, ASecondViewSeesWhatTheFirstHeldAndEveryViewAliases) {
  const uint32_t kSize = GetParam();
  const MappingHandle mapping = CreateAnonymousMapping(kSize, kMappingProtection);
  ASSERT_NE(mapping, 0u);
  auto* first = static_cast<unsigned char*>(MapWholeView(mapping));
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(std::all_of(first, first + kSize, [](unsigned char b) { return b == 0; }));
  // The values run 1, 2, 3, ... and wrap as bytes: offset 97 holds 2, and offset 24735 (255 * 97)
  // holds 0. The later views are mapped only after this, so they must show contents written before
  // they existed.
  for (uint32_t i = 0; i < kSize; i += 97) first[i] = static_cast<unsigned char>(i / 97 + 1);
  auto* second = static_cast<unsigned char*>(MapWholeView(mapping));
  auto* third = static_cast<unsigned char*>(MapWholeView(mapping));
  ASSERT_NE(second, nullptr);
  ASSERT_NE(third, nullptr);
  for (uint32_t i = 0; i < kSize; i += 97) {
    ASSERT_EQ(second[i], static_cast<unsigned char>(i / 97 + 1)) << i;
    ASSERT_EQ(third[i], static_cast<unsigned char>(i / 97 + 1)) << i;
  }
  EXPECT_EQ(second[1], 0) << "still zero where nothing was written";
  first[kSize - 1] = 11;
  // 5000 is no multiple of 97, so this byte was zero until now, and both sizes are large enough to
  // hold it.
  second[5000] = 22;
  third[0] = 33;
  for (unsigned char* view : {first, second, third}) {
    EXPECT_EQ(view[kSize - 1], 11);
    EXPECT_EQ(view[5000], 22);
    EXPECT_EQ(view[0], 33);
  }
  // With the first view gone, a new view still aliases the others.
  EXPECT_TRUE(UnmapView(first));
  auto* again = static_cast<unsigned char*>(MapWholeView(mapping));
  ASSERT_NE(again, nullptr);
  again[77] = 44;
  EXPECT_EQ(second[77], 44);
  EXPECT_EQ(third[5000], 22);
  EXPECT_TRUE(CloseMapping(mapping));
  for (unsigned char* view : {again, second, third}) EXPECT_TRUE(UnmapView(view));
}

// The sizes are 12388 and 9437215 bytes, neither a whole number of pages; the first gives the case
// name 12388Bytes.
INSTANTIATE_TEST_SUITE_P(Sizes, MappingSize, ::testing::Values(3 * 4096 + 100, 9 * 1024 * 1024 + 31),
                         [](const auto& info) { return std::to_string(info.param) + "Bytes"; });

// Here no view exists between the unmap and the second map, so the open handle alone must keep the
// contents.
TEST(Mapping, ViewsOneAfterAnotherShowTheSamePages) {
  const MappingHandle mapping = CreateAnonymousMapping(8192, kMappingProtection);
  ASSERT_NE(mapping, 0u);
  auto* view = static_cast<unsigned char*>(MapWholeView(mapping));
  ASSERT_NE(view, nullptr);
  view[4097] = 9;
  EXPECT_TRUE(UnmapView(view));
  view = static_cast<unsigned char*>(MapWholeView(mapping));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view[4097], 9);
  EXPECT_TRUE(CloseMapping(mapping));
  EXPECT_TRUE(UnmapView(view));
}

TEST(Mapping, RefusesEmptyMappingsAndUnknownViews) {
  EXPECT_EQ(CreateAnonymousMapping(0, kMappingProtection), 0u);
  // The address of a local variable was never returned by MapWholeView, so it must be refused.
  int notAView = 0;
  EXPECT_FALSE(UnmapView(&notAView));
}

TEST(Mapping, MemoryStatusReportsAvailableMemory) {
  // Zeroed first, so that a query that fills in nothing fails the check below.
  MemoryStatus status{};
  QueryMemoryStatus(&status);
  EXPECT_GT(status.availablePhysical, 0u);
}

}  // namespace
}  // namespace platform
