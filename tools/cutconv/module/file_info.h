// info's question to the module: a CUT file's sizes as fltInfo gives them,
// and the companion palette a load would use.
#pragma once

#include <cstdint>
#include <string>

#include "tools/cutconv/module/module.h"
#include "tools/cutconv/module/palette_probe.h"

namespace cutconv {

struct CutInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bitsPerPixel = 0;
  uint32_t imageSize = 0;
  PaletteState palette = PaletteState::Missing;
  std::string palettePath;
};

Outcome InspectCut(const Module& module, const std::string& path, CutInfo* info);


Outcome InspectCut(const Module& module, const std::string& path, CutInfo* info);

}  // namespace cutconv
