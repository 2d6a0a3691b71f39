// Dynamic modules: the built cutfilter module loads, and its entry points
// are found as a host finds them.
#include "platform/dynamic_module.h"

#include <gtest/gtest.h>

#include <cstring>

namespace platform {
namespace {

constexpr uint16_t kInfoOrdinal = 100;

TEST(DynamicModule, LoadsTheModuleAndFindsItsEntry) {
  const ModuleHandle module = LoadDynamicModule(CUT_MODULE_PATH);
  ASSERT_NE(module, nullptr) << CUT_MODULE_PATH << ": " << DynamicModuleError();
  void* entry = FindModuleEntry(module, "fltInfo", kInfoOrdinal);
  EXPECT_NE(entry, nullptr);
  EXPECT_EQ(FindModuleExport(module, "fltInfo"), entry);
  EXPECT_EQ(FindModuleExport(module, "noSuchExport"), nullptr);
  EXPECT_TRUE(UnloadDynamicModule(module));
}

TEST(DynamicModule, MissingModuleReportsAnError) {
  EXPECT_EQ(LoadDynamicModule("no-such-directory/no-such-module.bin"), nullptr);
  EXPECT_GT(std::strlen(DynamicModuleError()), 0u);
  EXPECT_EQ(FindModuleExport(nullptr, "fltInfo"), nullptr);
  EXPECT_FALSE(UnloadDynamicModule(nullptr));
}

}  // namespace
}  // namespace platform
