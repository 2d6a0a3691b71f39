/*
 * Gathers what a PAL file's length and header say about its levels, words that as warnings and
 * rescales a palette by it. InspectPal fills the notes; the other two functions work from them
 * alone and do not open the file again.
 */
#include "tools/cutconv/module/pal_notes.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "filter/pal_file.h"
#include "runtime/byte_order.h"

namespace cutconv {

namespace {

std::string Levels(const PalNotes& notes) {
  return std::to_string(notes.declaredMax[0]) + ", " + std::to_string(notes.declaredMax[1]) + ", " +
         std::to_string(notes.declaredMax[2]);
}

}  // namespace

// If the size cannot be had or the file ends before the three maxima, the notes keep their
// defaults: `read` is false, which silences the warnings, and maxima of 255 leave the levels
// unscaled.
PalNotes InspectPal(const std::string& palPath) {
  PalNotes notes;
  std::error_code ec;
  notes.size = std::filesystem::file_size(palPath, ec);
  if (ec) return notes;
  std::ifstream in(palPath, std::ios::binary);
  uint8_t bytes[cut::PAL_FILE_BYTES] = {};
  in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
  const auto got = static_cast<uint64_t>(in.gcount());
  if (got < cut::PAL_MAX_LEVELS_OFFSET + 6) return notes;
  notes.read = true;
  for (int channel = 0; channel < 3; ++channel)
    notes.declaredMax[channel] = cut::LoadLe16(bytes + cut::PAL_MAX_LEVELS_OFFSET + 2 * channel);
  // Counts an entry only when its last byte was read: if the data ends inside entry 10, the count
  // is 10, for entries 0 to 9.
  notes.entries = 0;
  while (notes.entries < 256 && cut::PalEntryOffset(notes.entries) + cut::PAL_ENTRY_BYTES <= got) ++notes.entries;
  return notes;
}

std::vector<std::string> PalWarnings(const PalNotes& notes, const std::string& palPath, bool scaled) {
  std::vector<std::string> warnings;
  if (!notes.read) return warnings;
  if (notes.ShortFile())
    warnings.push_back("the companion palette " + palPath + " is " + std::to_string(notes.size) + " bytes, not " +
                       std::to_string(cut::PAL_FILE_BYTES) + ": it holds " + std::to_string(notes.entries) +
                       " of the 256 entries, and the other " + std::to_string(256 - notes.entries) +
                       " are black");
  if (notes.DeclaresOtherMaximum()) {
    if (scaled)
      warnings.push_back("the companion palette " + palPath + " declares its largest levels as " + Levels(notes) +
                         "; its levels were scaled to 255 (--scale-pal-levels)");
    else
      warnings.push_back("the companion palette " + palPath + " declares its largest levels as " + Levels(notes) +
                         ", not 255; its levels are used as they stand, so the picture may come out dark "
                         "(--scale-pal-levels scales them as ImageMagick does)");
  }
  return warnings;
}

void ScalePalLevels(const PalNotes& notes, std::vector<Rgb>* palette) {
  auto scale = [](uint8_t level, uint32_t maximum) -> uint8_t {
    // Also keeps a maximum of 0 from becoming a divisor.
    if (maximum == 0 || maximum == 255) return level;
    // Adding half the maximum rounds to nearest. With a maximum of 63, level 32 gives (8160 + 31)
    // / 63 = 130 and level 63 gives 255; level 64 would give 259 and is clamped.
    const uint32_t scaled = (uint32_t{level} * 255 + maximum / 2) / maximum;
    return static_cast<uint8_t>(std::min<uint32_t>(scaled, 255));
  };
  for (Rgb& entry : *palette) {
    entry.red = scale(entry.red, notes.declaredMax[0]);
    entry.green = scale(entry.green, notes.declaredMax[1]);
    entry.blue = scale(entry.blue, notes.declaredMax[2]);
  }
}

}  // namespace cutconv
