/*
 * Loads the module's library, looks up its three entry points and holds the handle for the
 * object's life, because the function pointers are valid only while the library stays loaded.
 */
#include "tools/cutconv/module/module.h"

namespace cutconv {

using namespace cut;

Module::Module(const std::string& path) {
  handle_ = platform::LoadDynamicModule(path.c_str());
  if (!handle_) {
    const char* why = platform::DynamicModuleError();
    error_ = "cannot load the module " + path + (why ? std::string(": ") + why : "");
    return;
  }
  info_ = reinterpret_cast<FltInfoFn>(platform::FindModuleEntry(handle_, "fltInfo", 100));
  load_ = reinterpret_cast<FltLoadFn>(platform::FindModuleEntry(handle_, "fltLoad", 101));
  save_ = reinterpret_cast<FltSaveFn>(platform::FindModuleEntry(handle_, "fltSave", 102));
  // The handle is kept even now, and the destructor releases it.
  if (!ok()) error_ = "the module " + path + " lacks its entry points";
}

Module::~Module() {
  if (handle_) platform::UnloadDynamicModule(handle_);
}

}  // namespace cutconv
