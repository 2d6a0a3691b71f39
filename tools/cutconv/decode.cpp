// decode: a CUT file, loaded through the module, written as an 8-bit
// palette PNG (a grey PNG for the grey ramp).
#include "tools/cutconv/commands.h"
#include "tools/cutconv/convert.h"
#include "tools/cutconv/paths.h"
#include "tools/cutconv/png_output.h"

namespace cutconv {

// The result is built in one pass: refuse an existing output, load through the module, settle the
// palette, convert, write to a temporary and deliver it. The existence check comes first so that a
// refusal costs no decoding; standard output ("-") has no file to check.
FileResult DecodeFile(const Module& module, const Options& o, const std::string& file) {
  const std::string output = OutputFor(o, file, ".png");
  if (output != "-") {
    if (Outcome refused = RefuseExisting(o, output); !refused.ok()) return Failed(Shown(file), refused);
  }
  CutImage cut;
  const Outcome outcome = LoadCut(module, Source(file), ImageLimits{o.maxPixels}, &cut);
  if (!outcome.ok()) return Failed(Shown(file), outcome);
  FileResult result;
  // Only the pixels and the palette are moved out; the size, palette state and palette path in
  // `cut` are still read below.
  IndexedImage indexed{cut.width, cut.height, std::move(cut.pixels), std::move(cut.palette)};
  if (file == "-") {
    AddWarning(&result, Shown(file), "no companion palette comes with standard input; the grey ramp is used");
    indexed.palette = GreyRamp();
  } else if (indexed.palette.empty()) {
    // An empty palette means the load stored none, so the warning says Invalid whatever state the
    // probe gave.
    AddWarning(&result, file, PaletteWarning(PaletteState::Invalid, cut.palettePath) +
                                  "; written with the grey ramp");
    indexed.palette = GreyRamp();
  } else {
    // PaletteWarning gives no text for Found or Missing; a missing palette gets its own hint on
    // the next line.
    AddWarning(&result, file, PaletteWarning(cut.paletteState, cut.palettePath));
    if (cut.paletteState == PaletteState::Missing) AddWarning(&result, file, PaletteCaseHint(cut.palettePath));
  }
  AddDetail(&result, Shown(file), "fltLoad returned RESULT_OK: " + Plural(cut.height, "line", "lines") +
                                      " of " + std::to_string(cut.width) + " pixels, palette " +
                                      PaletteStateName(cut.paletteState));
  const PngImage png = IndexedToPng(indexed);
  // IndexedToPng has copied the pixels, so this copy can go before the file is written.
  indexed.pixels = {};
  Temporaries temporaries;
  std::string why;
  const std::string temporary = TemporaryOutput(&temporaries, output, false, &why);
  if (temporary.empty()) return CannotCreate(output, why);
  if (!WritePng(temporary, png, &why)) return Failed(output == "-" ? "standard output" : output,
                                                     {cut::RESULT_WRITE_FAILED, why});
  if (Outcome moved = DeliverPng(temporary, output, o.force); !moved.ok()) return Failed(Shown(file), moved);
  result.line = Shown(file) + " -> " + (output == "-" ? "standard output" : output);
  return result;
}

}  // namespace cutconv
