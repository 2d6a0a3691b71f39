// encode: a PNG of at most 256 colours saved through the module as a CUT
// file and its PAL companion, by default in the portable form.
#include <filesystem>
#include <system_error>

#include "filter/pal_file.h"
#include "tools/cutconv/commands.h"
#include "tools/cutconv/convert.h"
#include "tools/cutconv/paths.h"
#include "tools/cutconv/publish.h"

namespace fs = std::filesystem;

namespace cutconv {

// Both final names are settled and checked before any input is read. The module then writes to
// temporary names, and PublishPair is reached only when the CUT file, its rewrite and the PAL file
// have all succeeded, so a failure before that leaves existing outputs alone.
FileResult EncodeFile(const Module& module, const Options& o, const std::string& file) {
  const std::string output = OutputFor(o, file, ".cut");
  const std::string outputPal = CompanionFor(output);
  if (outputPal.empty()) return Failed(output, {cut::RESULT_BAD_PARAMETER, "output path too long"});
  if (Outcome refused = RefuseExisting(o, output); !refused.ok()) return Failed(Shown(file), refused);
  if (Outcome refused = RefuseExisting(o, outputPal); !refused.ok()) return Failed(Shown(file), refused);
  // The CUT header holds 16-bit sizes.
  const ImageLimits limits{o.maxPixels, 65535, 65535};
  PngImage png;
  std::string why;
  // The limits go into the read itself, so an image with a side over 65535 is refused here and not
  // after its conversion.
  if (!ReadPng(Source(file), &png, &why, limits)) return Failed(Shown(file), {cut::RESULT_READ_FAILED, why});
  IndexedImage indexed;
  IndexNotes notes;
  if (!PngToIndexed(png, &indexed, &why, &notes)) {
    // The advice uses the colour count that PngToIndexed reports even when it fails. For
    // "photo.png" the suggested output is "photo-256.png"; standard input is shown as "in.png".
    if (notes.colours > 256) {
      const std::string in = file == "-" ? "in.png" : file;
      why += ". Reduce them first, for example: convert " + in + " -colors 256 -type palette " +
             fs::path(in).stem().string() + "-256.png";
    }
    return Failed(Shown(file), {cut::RESULT_BAD_BPP, why});
  }
  FileResult result;
  for (const std::string& warning : IndexWarnings(notes, png)) AddWarning(&result, Shown(file), warning);
  // IndexWarnings was the last reader of the PNG; from here the indexed copy is enough.
  png = {};

  Temporaries temporaries;
  const std::string temporary = temporaries.Reserve(output, true, &why);
  if (temporary.empty()) return CannotCreate(output, why);
  // Derived from the temporary CUT name, since the module is given only that name and places the
  // palette beside it.
  const std::string temporaryPal = CompanionFor(temporary);
  WriteLog log;
  Outcome outcome = SaveCut(module, temporary, indexed.width, indexed.height, indexed.pixels,
                            indexed.palette, o.orientation, &log);
  uint32_t shortened = 0;
  if (outcome.ok() && !o.exact) outcome = MakePortable(temporary, &log, &shortened);
  // The module does not report a PAL file it could not create.
  std::error_code ec;
  // With an error code, file_size returns its largest value for a file that is absent, so a
  // missing palette and a truncated one both fail this comparison.
  if (outcome.ok() && fs::file_size(temporaryPal, ec) != cut::PAL_FILE_BYTES)
    outcome = {cut::RESULT_WRITE_FAILED, "the companion palette was not written in full"};
  if (!outcome.ok()) return Failed(output, outcome);
  if (Outcome moved = PublishPair(temporary, temporaryPal, output, outputPal, o.force); !moved.ok())
    return Failed(Shown(file), moved);
  AddDetail(&result, Shown(file),
            "fltSave returned RESULT_OK; " +
                (o.exact ? std::string("the module's bytes kept (--exact)")
                         : "portable form: " + std::to_string(shortened) + " of " +
                               Plural(indexed.height, "line", "lines") + " shortened by their empty packet"));
  result.line = Shown(file) + " -> " + output + " + " + outputPal;
  return result;
}

}  // namespace cutconv
