/*
 * Checks the load functions at compile time and the store functions at run time, using byte
 * patterns that reveal a wrong order or width.
 */
#include "runtime/byte_order.h"

#include <gtest/gtest.h>

#include <array>

namespace cut {
namespace {

constexpr std::array<uint8_t, 4> kBytes{0x01, 0x82, 0x43, 0xF4};

static_assert(LoadLe16(kBytes.data()) == 0x8201);
// The fourth byte, 0xF4, must stay out of the 24-bit result.
static_assert(LoadLe24(kBytes.data()) == 0x438201);
static_assert(LoadLe32(kBytes.data()) == 0xF4438201u);
static_assert(LoadBe16(kBytes.data()) == 0x0182);

// Each store writes its own bytes and none beyond them.
TEST(ByteOrder, StoresTouchOnlyTheirBytes) {
  struct Case {
    void (*store)(uint8_t*, uint32_t);
    std::array<uint8_t, 5> want;
  };
  const Case cases[] = {
      {StoreLe16, {0x04, 0x03, 0xEE, 0xEE, 0xEE}},
      {StoreLe24, {0x04, 0x03, 0x02, 0xEE, 0xEE}},
      {StoreLe32, {0x04, 0x03, 0x02, 0x01, 0xEE}},
      {StoreBe16, {0x03, 0x04, 0xEE, 0xEE, 0xEE}},
  };
  for (const Case& c : cases) {
    std::array<uint8_t, 5> bytes;
    bytes.fill(0xEE);
    // The value is wider than the 16-bit stores, which keep its low half, 0x0304.
    c.store(bytes.data(), 0x01020304);
    EXPECT_EQ(bytes, c.want);
  }
}

}  // namespace
}  // namespace cut
