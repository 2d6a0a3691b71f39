// The module as cutconv loads it at run time, and its three entry points.
#pragma once

#include <string>

#include "filter/entry_points.h"
#include "platform/dynamic_module.h"
#include "tools/cutconv/module/outcome.h"

namespace cutconv {

class Module {
 public:
  // Loads the module from `path`; check ok() and error().
  explicit Module(const std::string& path);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  bool ok() const { return info_ && load_ && save_; }
  const std::string& error() const { return error_; }

  cut::FltInfoFn info() const { return info_; }
  cut::FltLoadFn load() const { return load_; }
  cut::FltSaveFn save() const { return save_; }

 private:
  platform::ModuleHandle handle_ = nullptr;
  cut::FltInfoFn info_ = nullptr;
  cut::FltLoadFn load_ = nullptr;
  cut::FltSaveFn save_ = nullptr;
  std::string error_;
};

}  // namespace cutconv
