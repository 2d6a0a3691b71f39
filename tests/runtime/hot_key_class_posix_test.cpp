// The hot-key window procedure against the Linux backend's record of hot-key
// registrations (a second registration of one window and id is refused, and
// destroying a window drops its hot keys).
#include <gtest/gtest.h>

#include "runtime/hot_key_class.h"
#include "runtime/settings.h"
#include "tests/support/test_host.h"

namespace cut {
namespace {

int32_t hotKeyResult = 1;
int32_t CUT_CDECL HotKey(uint32_t, uint32_t, cut::HostWord) { return hotKeyResult; }

TEST(HotKeyWindowProcedurePosix, RegistersTheKeyAndDestroysTheWindowUnlessTheCallbackSays1) {
  test::RunOnNewThread([] {
    constexpr platform::WindowHandle kWindow = 0x7E57;
    ThreadSettings* record = CurrentThreadSettings();
    record->hotKeyVirtualKey = 0x70;
    record->hotKeyModifiers = 1;
    record->hotKeyCallback = &HotKey;

    EXPECT_EQ(HotKeyWindowProcedure(kWindow, platform::kMessageCreate, 0, 0), 0);
    // The key is taken now, so another creation on the window is refused.
    EXPECT_EQ(HotKeyWindowProcedure(kWindow, platform::kMessageCreate, 0, 0), -1);

    hotKeyResult = 1;  // keeps the window
    HotKeyWindowProcedure(kWindow, platform::kMessageHotKey, HOT_KEY_ID, 0);
    EXPECT_EQ(HotKeyWindowProcedure(kWindow, platform::kMessageCreate, 0, 0), -1);

    hotKeyResult = 0;  // destroys the window, and its hot key with it
    HotKeyWindowProcedure(kWindow, platform::kMessageHotKey, HOT_KEY_ID, 0);
    EXPECT_EQ(HotKeyWindowProcedure(kWindow, platform::kMessageCreate, 0, 0), 0);
    platform::DestroyWindowHandle(kWindow);
  });
}

}  // namespace
}  // namespace cut
