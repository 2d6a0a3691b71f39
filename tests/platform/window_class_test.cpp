// Window classes: register, query, call the procedure, unregister.
#include "platform/window_class.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// One class name is taken through its whole life without any window being made: absent,
// registered, called through the looked-up pointer, and absent again. The steps depend on their
// order.
constexpr char kClassName[] = "CutPlatformTestClass";

// The sum depends on the message and both parameters, so a lost argument shows in the result; the
// window is ignored.
intptr_t CUT_STDCALL TestProcedure(WindowHandle window, uint32_t message, uintptr_t wParam,
                                  intptr_t lParam) {
  return static_cast<intptr_t>(message + wParam) + lParam;
}

TEST(WindowClass, RegisterQueryCallUnregister) {
  const InstanceHandle instance = MainModuleInstance();
  ASSERT_NE(instance, 0u);
  ASSERT_FALSE(IsWindowClassRegistered(kClassName, instance));
  EXPECT_EQ(WindowClassProcedure(kClassName, instance), nullptr);

  ASSERT_TRUE(RegisterWindowClass(kClassName, instance, TestProcedure));
  EXPECT_TRUE(IsWindowClassRegistered(kClassName, instance));
  EXPECT_TRUE(IsWindowClassRegistered("cutplatformtestclass", instance));  // names ignore case
  EXPECT_FALSE(RegisterWindowClass(kClassName, instance, TestProcedure));  // already there

  const WindowProcedure procedure = WindowClassProcedure(kClassName, instance);
  ASSERT_NE(procedure, nullptr);
  // With 5 and 100 the answer must be kMessageHotKey + 105.
  EXPECT_EQ(procedure(0, kMessageHotKey, 5, 100), int32_t(kMessageHotKey + 5 + 100));

  EXPECT_TRUE(UnregisterWindowClass(kClassName, instance));
  EXPECT_FALSE(IsWindowClassRegistered(kClassName, instance));
  EXPECT_EQ(WindowClassProcedure(kClassName, instance), nullptr);
  // The first call removed the class, so a second one must report failure.
  EXPECT_FALSE(UnregisterWindowClass(kClassName, instance));
}

}  // namespace
}  // namespace platform
