// An image saved through the module, its rows given one at a time to the
// module's row callbacks, as a CUT file and its PAL companion.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/cutconv/module/host_settings.h"
#include "tools/cutconv/module/module.h"
#include "tools/cutconv/png/png_image.h"

namespace cutconv {

// Gives the rows of an image to save, top first.
class RowSource {
 public:
  virtual ~RowSource() = default;
  // Row `index` as `width` palette indices.
  virtual Outcome Row(uint32_t index, uint8_t* indices) = 0;
};

// Saves a width x height image whose rows `rows` gives, top first, one at
// a time, with its palette, as a CUT file and its PAL companion. Unless
// `exact`, the module's bytes are written in the portable form as they
// come (every line record loses the empty packet the module's encoder
// leaves before the terminator after a final run, which some readers
// refuse; the pixels stay the same), and `shortenedLines` counts the lines so
// shortened. Fails when any write of either file fell short, recording
// into `log`.
Outcome SaveCutRows(const Module& module, const std::string& path, uint32_t width, uint32_t height,
                    RowSource* rows, const std::vector<Rgb>& palette, bool exact, WriteLog* log,
                    uint32_t* shortenedLines);

}  // namespace cutconv
