// A CUT file loaded through the module, one line at a time into a sink.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/cutconv/module/module.h"
#include "tools/cutconv/module/palette_probe.h"
#include "tools/cutconv/png/png_image.h"

namespace cutconv {

// Receives a CUT image as the module's load delivers it, one line at a time.
class LineSink {
 public:
  virtual ~LineSink() = default;
  // Once, before the first line: the size in the header the load itself
  // read, and the palette the load stored (256 entries; empty when the
  // companion file was not a PAL file).
  virtual Outcome Start(uint32_t width, uint32_t height, const std::vector<Rgb>& palette) = 0;
  // Every line in order, `width` indices.
  virtual Outcome Line(uint32_t index, const uint8_t* pixels) = 0;
};

// What a streamed load delivered.
struct StreamReport {
  uint32_t width = 0;   // the header the load read (0 when it read none)
  uint32_t height = 0;
  uint32_t lines = 0;   // lines the module delivered
  bool partial = false; // a line failed and the rest were filled with index 0
  PaletteState paletteState = PaletteState::Missing;
  std::string palettePath;
};

// Loads the CUT file at `path` into `sink` line by line, holding one line.
// Each line's width is the width of the header the module's load read, so
// a file replaced after any earlier look at it is read as what it now is.
// With `keepPartial`, a line record that is short or does not decode ends
// the module's lines but not the image: the lines from there on reach the
// sink as index 0 and the report says so.
Outcome StreamCut(const Module& module, const std::string& path, LineSink* sink, bool keepPartial,
                  StreamReport* report);

}  // namespace cutconv
