// The colours --fill takes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cutconv {

// A colour from --fill: an RGB colour with alpha (given or not), or a
// palette index.
struct FillColour {
  bool isIndex = false;
  uint8_t index = 0;
  uint8_t red = 0, green = 0, blue = 0, alpha = 255;
  bool alphaGiven = false;
};

// #RGB, #RRGGBB, #RRGGBBAA, a CSS colour name (any case), or index:N
// (0-255); false for anything else.
bool ParseColour(const std::string& text, FillColour* colour);

// The CSS colour names --fill takes, in the table's order, and
// "transparent": what the bash completion offers, which a test checks
// against them.
std::vector<std::string> ColourNames();

}  // namespace cutconv
