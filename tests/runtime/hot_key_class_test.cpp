// The hot-key window class's window procedure, called as the platform would.
#include "runtime/hot_key_class.h"

#include <gtest/gtest.h>

#include "runtime/settings.h"
#include "tests/support/test_host.h"

namespace cut {
namespace {

// Calls the hot-key window procedure directly, with an invented window handle, and checks its
// results. RecordHotKey appends its arguments to hotKeyCalls and returns hotKeyResult. Both are
// shared at file scope, so a test clears the list and sets the result before it sends messages.
// The bodies that depend on settings run on a new thread, so that they start from a fresh record.
struct HotKeyCall {
  uint32_t virtualKey, modifiers;
  cut::HostWord word;
};
std::vector<HotKeyCall> hotKeyCalls;
int32_t hotKeyResult = 1;

int32_t CUT_CDECL RecordHotKey(uint32_t virtualKey, uint32_t modifiers, cut::HostWord word) {
  hotKeyCalls.push_back({virtualKey, modifiers, word});
  return hotKeyResult;
}

TEST(HotKeyWindowProcedure, CreationWithoutAKeyRegistersNothing) {
  test::RunOnNewThread([] {
    EXPECT_EQ(HotKeyWindowProcedure(0x1234, platform::kMessageCreate, 0, 0), 0);
  });
}

TEST(HotKeyWindowProcedure, CallsTheCallbackForHotKey555Only) {
  test::RunOnNewThread([] {
    hotKeyCalls.clear();
    ThreadSettings* record = CurrentThreadSettings();
    record->hotKeyVirtualKey = 0x41;
    record->hotKeyModifiers = 2;
    record->hotKeyCallback = &RecordHotKey;
    record->hotKeyWord = 99;
    hotKeyResult = 1;
    // Any id but HOT_KEY_ID must give the default procedure's result and leave the list empty.
    EXPECT_EQ(HotKeyWindowProcedure(0x1234, platform::kMessageHotKey, 554, 0),
              platform::DefaultWindowProcedure(0x1234, platform::kMessageHotKey, 554, 0));
    EXPECT_TRUE(hotKeyCalls.empty());
    EXPECT_EQ(HotKeyWindowProcedure(0x1234, platform::kMessageHotKey, HOT_KEY_ID, 0), 0);
    ASSERT_EQ(hotKeyCalls.size(), 1u);
    EXPECT_EQ(hotKeyCalls[0].virtualKey, 0x41u);
    EXPECT_EQ(hotKeyCalls[0].modifiers, 2u);
    EXPECT_EQ(hotKeyCalls[0].word, 99u);

    // Without a callback the message still counts as handled: the result is 0 and the list stays
    // at one entry.
    record->hotKeyCallback = nullptr;
    EXPECT_EQ(HotKeyWindowProcedure(0x1234, platform::kMessageHotKey, HOT_KEY_ID, 0), 0);
    EXPECT_EQ(hotKeyCalls.size(), 1u);
  });
}

TEST(HotKeyWindowProcedure, OtherMessagesGoToTheDefaultProcedure) {
  const uint32_t kMessagePaint = 0x000F;
  EXPECT_EQ(HotKeyWindowProcedure(0x1234, kMessagePaint, 1, 2),
            platform::DefaultWindowProcedure(0x1234, kMessagePaint, 1, 2));
}

}  // namespace
}  // namespace cut
