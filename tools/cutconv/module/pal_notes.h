// What a companion PAL file holds beyond what the module reads from it:
// how many whole entries a short file has (the module makes the rest
// black), and the largest levels its header declares (the module uses the
// levels as they stand; files made for 6-bit display hardware declare 63,
// and other readers scale by it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/cutconv/png/png_image.h"

namespace cutconv {

struct PalNotes {
  bool read = false;        // the file could be read
  uint64_t size = 0;        // bytes
  uint32_t entries = 256;   // whole entries the file holds
  uint16_t declaredMax[3] = {255, 255, 255};  // red, green, blue
  bool ShortFile() const { return entries < 256; }
  bool DeclaresOtherMaximum() const {
    return declaredMax[0] != 255 || declaredMax[1] != 255 || declaredMax[2] != 255;
  }
};

// Reads the PAL file at `palPath` (a PAL file the module accepted).
PalNotes InspectPal(const std::string& palPath);

// The warnings the notes call for, each a sentence without the file's
// name; `scaled` tells whether --scale-pal-levels scaled the levels.
std::vector<std::string> PalWarnings(const PalNotes& notes, const std::string& palPath, bool scaled);

// Scales each level by 255 over its channel's declared maximum, rounded and
// clamped to 255; a maximum of 0 leaves its channel as it is.
void ScalePalLevels(const PalNotes& notes, std::vector<Rgb>* palette);

}  // namespace cutconv
