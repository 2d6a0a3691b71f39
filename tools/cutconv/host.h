// cutconv as a host of the module: loads it at run time, passes its own
// settings block on every call and implements the row callbacks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/bitmap_record.h"
#include "filter/entry_points.h"
#include "runtime/result.h"
#include "platform/dynamic_module.h"
#include "runtime/settings.h"
#include "tools/cutconv/png_io.h"

namespace cutconv {

// The outcome of one call: a result code, and words for the user when it failed.
struct Outcome {
  int32_t code = cut::RESULT_OK;
  std::string what;
  bool ok() const { return code == cut::RESULT_OK; }
};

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

// The settings block cutconv passes: the standard file operations and the
// default bitmap values.
cut::HostSettings MakeHostSettings();

enum class PaletteState { Found, Missing, Invalid };
const char* PaletteStateName(PaletteState state);

struct CutInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bitsPerPixel = 0;
  uint32_t imageSize = 0;
  PaletteState palette = PaletteState::Missing;
  std::string palettePath;
};

Outcome InspectCut(const Module& module, const std::string& path, CutInfo* info);

// A decoded CUT image: 8-bit pixels and the palette the load stored (256
// entries; empty when the companion file was invalid).
struct CutImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
  std::vector<Rgb> palette;
};

Outcome LoadCut(const Module& module, const std::string& path, CutImage* image);

// Saves 8-bit pixels stored in `perspective` with their palette as a CUT
// file and its PAL companion.
Outcome SaveCut(const Module& module, const std::string& path, uint32_t width, uint32_t height,
                const std::vector<uint8_t>& pixels, const std::vector<Rgb>& palette,
                uint32_t perspective);

// Removes, from every line record, the empty packet the module's encoder
// leaves before the terminator after a final run. Returns false when the
// file cannot be rewritten.
Outcome MakePortable(const std::string& path);

}  // namespace cutconv
