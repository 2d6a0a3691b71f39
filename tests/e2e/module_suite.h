// The built module loaded at run time as a host loads it (by name on Linux,
// by ordinal on Windows), once per test suite and unloaded at its end.
// Suites of the end-to-end tests derive their fixture from ModuleSuite and
// call the entry points through theModule.
#pragma once

#include <gtest/gtest.h>

#include "filter/entry_points.h"
#include "platform/dynamic_module.h"

namespace cut::test {

struct LoadedModule {
  platform::ModuleHandle handle = nullptr;
  DllMainFn dllMain = nullptr;
  FltInfoFn info = nullptr;
  FltLoadFn load = nullptr;
  FltSaveFn save = nullptr;
};

class ModuleSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    theModule.handle = platform::LoadDynamicModule(CUT_MODULE_PATH);
    if (theModule.handle == nullptr) return;
    const platform::ModuleHandle m = theModule.handle;
    theModule.dllMain = reinterpret_cast<DllMainFn>(platform::FindModuleEntry(m, "DllMain", 1));
    theModule.info = reinterpret_cast<FltInfoFn>(platform::FindModuleEntry(m, "fltInfo", 100));
    theModule.load = reinterpret_cast<FltLoadFn>(platform::FindModuleEntry(m, "fltLoad", 101));
    theModule.save = reinterpret_cast<FltSaveFn>(platform::FindModuleEntry(m, "fltSave", 102));
  }
  static void TearDownTestSuite() {
    if (theModule.handle != nullptr) platform::UnloadDynamicModule(theModule.handle);
    theModule = {};
  }
  void SetUp() override {
    ASSERT_NE(theModule.handle, nullptr) << CUT_MODULE_PATH << ": " << platform::DynamicModuleError();
    ASSERT_NE(theModule.info, nullptr);
    ASSERT_NE(theModule.load, nullptr);
    ASSERT_NE(theModule.save, nullptr);
  }

  static inline LoadedModule theModule;
};

}  // namespace cut::test
