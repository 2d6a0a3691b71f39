// info: reports a CUT file's sizes as the module's fltInfo gives them, and
// the companion palette a load would use.
#include <filesystem>
#include <optional>
#include <system_error>

#include "tools/cutconv/commands/commands.h"
#include "tools/cutconv/commands/json.h"
#include "tools/cutconv/common/native_path.h"
#include "tools/cutconv/image/peer_readers.h"
#include "tools/cutconv/module/file_info.h"
#include "tools/cutconv/module/pal_notes.h"
#include "tools/cutconv/publish/folder_turn.h"
#include "tools/cutconv/publish/paths.h"

namespace fs = std::filesystem;

namespace cutconv {

namespace {

// What the companion palette's state means for the user.
const char* PaletteText(PaletteState state) {
  switch (state) {
    case PaletteState::Found: return "exists; its colours are used";
    case PaletteState::Missing: return "does not exist; the grey ramp is used";
    case PaletteState::Invalid: return "exists but is not a PAL file; the grey ramp is used";
    case PaletteState::NotAFile: return "exists but is not a file; the grey ramp is used";
    case PaletteState::PathTooLong: return "its path is too long for the module; the grey ramp is used";
  }
  // Reached only by a value outside the enumerators above; without a default label, a compiler can
  // point out a state added later and not handled here.
  return "?";
}

// True when something stands at the palette's path, whether or not its colours can be used:
// Invalid and NotAFile count too, though both lead to the grey ramp.
bool PaletteExists(PaletteState state) {
  return state == PaletteState::Found || state == PaletteState::Invalid || state == PaletteState::NotAFile;
}

}  // namespace

// Only a failure of InspectCut fails the file. An unreadable file size or an unusable palette
// still gives a result, with null, "unknown" or a warning in its place.
FileResult InfoFile(const Module& module, const Options& o, const std::string& file) {
  // The CUT file and its PAL are read as one pair: no publication meanwhile.
  std::optional<PairReadLock> pair;
  // Taken before the CUT file and its PAL are inspected and held until the function returns.
  // Standard input has no companion to pair with, so the lock stays empty.
  if (file != "-") pair.emplace(file);
  CutInfo info;
  const Outcome outcome = InspectCut(module, Source(file), &info);
  if (!outcome.ok()) return Failed(Shown(file), outcome);
  std::error_code ec;
  // The error_code overload does not throw. On failure the returned value is meaningless, so each
  // use below asks ec first.
  const uintmax_t fileSize = fs::file_size(NativePath(Source(file)), ec);
  // Widened before the multiplication: 50000 x 50000 is 2,500,000,000, more than a signed 32-bit
  // int holds.
  const uint64_t pixels = uint64_t{info.width} * info.height;
  FileResult result;
  const bool standardInput = file == "-";
  PalNotes notes;
  // In every other state the notes keep their defaults, and the code below relies on that:
  // notes.read decides between numbers and null in the JSON.
  if (!standardInput && info.palette == PaletteState::Found) notes = InspectPal(info.palettePath);
  if (o.json) {
    // The name goes in as given, not through Shown, since JsonString does the escaping. Standard
    // input reports "missing", null and false for its palette, whatever InspectCut stored in info.
    result.line = "{\"file\":" + JsonString(file) + ",\"width\":" + std::to_string(info.width) +
                  ",\"height\":" + std::to_string(info.height) +
                  ",\"bitsPerPixel\":" + std::to_string(info.bitsPerPixel) +
                  ",\"imageSize\":" + std::to_string(info.imageSize) +
                  ",\"palette\":\"" + (standardInput ? "missing" : PaletteStateName(info.palette)) +
                  "\",\"paletteFile\":" + (standardInput ? std::string("null") : JsonString(info.palettePath)) +
                  ",\"pixels\":" + std::to_string(pixels) +
                  ",\"fileSize\":" + (ec ? std::string("null") : std::to_string(fileSize)) +
                  ",\"paletteExists\":" + (!standardInput && PaletteExists(info.palette) ? "true" : "false") +
                  ",\"paletteEntries\":" + (notes.read ? std::to_string(notes.entries) : std::string("null")) +
                  ",\"paletteLevelMaximum\":" +
                  (notes.read ? "[" + std::to_string(notes.declaredMax[0]) + "," + std::to_string(notes.declaredMax[1]) +
                                    "," + std::to_string(notes.declaredMax[2]) + "]"
                              : std::string("null")) +
                  "}";
  } else {
    // Two lines of text, each led by the file's name. A short PAL file replaces the usual words
    // for Found: with 100 entries it reads "exists but holds 100 of its 256 entries; the rest are
    // black".
    result.line = Shown(file) + ": " + std::to_string(info.width) + " x " + std::to_string(info.height) +
                  ", " + std::to_string(info.bitsPerPixel) + " bits per pixel, " +
                  Plural(pixels, "pixel", "pixels") + ", padded image size " +
                  Plural(info.imageSize, "byte", "bytes") + ", file size " +
                  (ec ? std::string("unknown") : Plural(fileSize, "byte", "bytes")) + "\n" + Shown(file) +
                  (standardInput ? std::string(": companion palette: none for standard input; the grey ramp is used")
                                 : ": companion palette " + info.palettePath + " " +
                                       (notes.ShortFile() ? "exists but holds " + std::to_string(notes.entries) +
                                                                " of its 256 entries; the rest are black"
                                                          : std::string(PaletteText(info.palette))));
  }
  // These warnings are added with --json too. An Invalid palette gets none from the state checks
  // here; the result line already tells its state.
  if (!standardInput) {
    if (info.palette == PaletteState::NotAFile || info.palette == PaletteState::PathTooLong)
      AddWarning(&result, file, PaletteWarning(info.palette, info.palettePath));
    if (info.palette == PaletteState::Missing) AddWarning(&result, file, PaletteCaseHint(info.palettePath));
    // False because nothing is scaled here: info only reports the levels, while decode passes
    // whether it scaled them.
    for (const std::string& warning : PalWarnings(notes, info.palettePath, false)) AddWarning(&result, file, warning);
  }
  // Depends on the width alone, so standard input is checked as well.
  if (ReadAsPcxByOthers(info.width)) AddWarning(&result, file, PcxLookalikeWarning(Shown(file), info.width));
  AddDetail(&result, Shown(file), "fltInfo returned RESULT_OK: " + std::to_string(info.width) + " x " +
                                      std::to_string(info.height) + ", " + std::to_string(info.bitsPerPixel) +
                                      " bits per pixel, image size " + std::to_string(info.imageSize));
  return result;
}

}  // namespace cutconv
