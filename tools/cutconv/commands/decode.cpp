// decode: a CUT file, loaded through the module, written as an 8-bit
// palette PNG (a grey PNG for the grey ramp). Images up to kHeldPixels
// are held and compressed in one piece (the fastest way to the same size);
// in larger ones each line goes from the module's row callback straight to
// the PNG writer, so that only a line is held. A palette PNG's palette ends
// at the highest index the image uses, known only after the last line: a
// large palette image is read twice.
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "tools/cutconv/commands/commands.h"
#include "tools/cutconv/image/convert.h"
#include "tools/cutconv/module/load.h"
#include "tools/cutconv/module/pal_notes.h"
#include "tools/cutconv/png/png_output.h"
#include "tools/cutconv/png/png_write.h"
#include "tools/cutconv/png/png_write_whole.h"
#include "tools/cutconv/publish/folder_turn.h"
#include "tools/cutconv/publish/paths.h"
#include "tools/cutconv/publish/sweep.h"
#include "tools/cutconv/publish/temporaries.h"

namespace cutconv {

namespace {

// What the PAL file holds beyond what the module read: a short file's
// missing entries, a declared maximum other than 255 (scaled with
// --scale-pal-levels).
void ApplyPalNotes(const Options& o, const std::string& palPath, std::vector<Rgb>* palette, FileResult* result,
                   const std::string& file) {
  const PalNotes notes = InspectPal(palPath);
  const bool scale = o.scalePalLevels && notes.DeclaresOtherMaximum();
  if (scale) ScalePalLevels(notes, palette);
  for (const std::string& warning : PalWarnings(notes, palPath, scale)) AddWarning(result, file, warning);
}

constexpr uint64_t kHeldPixels = uint64_t{16} << 20;

// The lines of one load on their way to the PNG. The first pass of a
// palette image only finds its highest index (holding the lines when they
// are few); a grey image, and the second pass, write as the lines come.
class PngLines final : public LineSink {
 public:
  struct Plan {
    bool greyRamp = false;      // standard input: no companion comes with it
    bool secondPass = false;
    uint32_t width = 0, height = 0;  // a second pass: what the first one read
    uint32_t paletteSize = 0;        // a second pass: the PNG's palette length
  };
  // `adjust` changes a palette the load stored before it is used.
  PngLines(const Plan& plan, Temporaries* temporaries, const std::string& output,
           std::function<void(std::vector<Rgb>*)> adjust)
      : plan_(plan), temporaries_(temporaries), output_(output), adjust_(std::move(adjust)) {}

  Outcome Start(uint32_t width, uint32_t height, const std::vector<Rgb>& palette) override {
    if (plan_.secondPass && (width != plan_.width || height != plan_.height)) return Changed();
    width_ = width;
    height_ = height;
    emptyPalette_ = palette.empty();
    palette_ = plan_.greyRamp || palette.empty() ? GreyRamp() : palette;
    if (!plan_.greyRamp && !palette.empty()) adjust_(&palette_);
    grey_ = IsGreyRamp(palette_);
    hold_ = !plan_.secondPass && uint64_t{width} * height <= kHeldPixels;
    if (hold_) {
      // Each row led by its filter byte, as the PNG's image data holds it.
      held_.reserve(static_cast<size_t>(width + 1) * height);
      return {};
    }
    if (grey_) return Begin(PngKind::Grey, {});
    if (plan_.secondPass) {
      limit_ = plan_.paletteSize;
      return Begin(PngKind::Palette, TrimmedPalette(palette_, plan_.paletteSize - 1));
    }
    return {};
  }

  Outcome Line(uint32_t, const uint8_t* pixels) override {
    if (writing_) {
      if (limit_ != 0 && HighestIndex(pixels, width_) >= limit_) return Changed();
      if (!writer_.Row(pixels)) return WriteFailed();
      return {};
    }
    if (!grey_) highest_ = std::max(highest_, HighestIndex(pixels, width_));
    if (hold_) {
      held_.push_back(0);
      held_.insert(held_.end(), pixels, pixels + width_);
    }
    return {};
  }

  // After a load that succeeded: the PNG finished, or the image held and
  // written now; false in `done` when it needs a second pass.
  Outcome Finish(bool* done) {
    *done = true;
    if (hold_) {
      std::string why;
      if (!Reserve()) return {cut::RESULT_OPEN_FAILED, createFailure_};
      PngImage header = Header(grey_ ? PngKind::Grey : PngKind::Palette,
                               grey_ ? std::vector<Rgb>{} : TrimmedPalette(palette_, highest_));
      if (!WritePngWhole(temporary_, header, held_.data(), &why, PngTarget::Reserved)) {
        writeFailed_ = true;
        return {cut::RESULT_WRITE_FAILED, why};
      }
      held_ = {};
      return {};
    }
    if (!writing_) {
      *done = false;
      return {};
    }
    if (!writer_.Finish()) return WriteFailed();
    return {};
  }

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t highest() const { return highest_; }
  const std::vector<Rgb>& palette() const { return palette_; }
  bool emptyPalette() const { return emptyPalette_; }
  const std::string& temporary() const { return temporary_; }
  // Set when the failure was the output's: it could not be made or written.
  const std::string& createFailure() const { return createFailure_; }
  bool writeFailed() const { return writeFailed_; }

 private:
  bool Reserve() {
    std::string why;
    temporary_ = TemporaryOutput(temporaries_, output_, false, &why);
    if (temporary_.empty()) createFailure_ = why.empty() ? "cannot create" : why;
    return !temporary_.empty();
  }
  PngImage Header(PngKind kind, std::vector<Rgb> palette) const {
    PngImage header;
    header.width = width_;
    header.height = height_;
    header.kind = kind;
    header.bitDepth = 8;
    header.palette = std::move(palette);
    return header;
  }
  Outcome Begin(PngKind kind, std::vector<Rgb> palette) {
    if (!Reserve()) return {cut::RESULT_OPEN_FAILED, createFailure_};
    writing_ = true;
    if (!writer_.Begin(temporary_, Header(kind, std::move(palette)), PngTarget::Reserved)) return WriteFailed();
    return {};
  }
  Outcome WriteFailed() {
    writeFailed_ = true;
    return {cut::RESULT_WRITE_FAILED, writer_.error()};
  }
  static Outcome Changed() { return {cut::RESULT_READ_FAILED, "the file changed while it was read"}; }

  Plan plan_;
  Temporaries* temporaries_;
  std::string output_;
  std::function<void(std::vector<Rgb>*)> adjust_;
  uint32_t width_ = 0, height_ = 0;
  std::vector<Rgb> palette_;
  bool grey_ = false;
  bool emptyPalette_ = false;
  bool hold_ = false;
  std::vector<uint8_t> held_;
  uint32_t highest_ = 0;
  uint32_t limit_ = 0;  // indices of a second pass stay below it
  bool writing_ = false;
  PngWriter writer_;
  std::string temporary_;
  std::string createFailure_;
  bool writeFailed_ = false;
};

}  // namespace

FileResult DecodeFile(const Module& module, const Options& o, const std::string& file) {
  const std::string output = OutputFor(o, file, ".png");
  if (o.skipExisting && AllExist({output})) return Skipped(Shown(file), {output});
  if (output != "-") {
    if (Outcome refused = RefuseExisting(o, output); !refused.ok()) return Failed(Shown(file), refused);
  }
  const std::string shownOutput = output == "-" ? "standard output" : output;
  Temporaries temporaries;
  PngLines::Plan plan;
  plan.greyRamp = file == "-";
  StreamReport report;  // its palette state is known before the first line
  FileResult result;
  FileResult secondPassNotes;  // the palette's warnings are given once
  FileResult* notes = &result;
  auto adjust = [&](std::vector<Rgb>* palette) {
    if (report.paletteState == PaletteState::Found) ApplyPalNotes(o, report.palettePath, palette, notes, file);
  };
  // Both passes read one pair: no publication in the CUT file's folder
  // meanwhile, so that its lines and its PAL are of one picture. The
  // output's folder is swept of ended processes' temporaries before that
  // lock is held, since the sweep takes the lock whole.
  SweepBeside(TemporaryBeside(output));
  std::optional<PairReadLock> pair;
  if (file != "-") pair.emplace(file);
  auto lines = std::make_unique<PngLines>(plan, &temporaries, output, adjust);
  Outcome outcome = StreamCut(module, Source(file), lines.get(), o.keepPartial, &report);
  bool done = true;
  if (outcome.ok()) outcome = lines->Finish(&done);
  if (outcome.ok() && !done) {
    // A large palette image: the second pass writes with the palette's length known.
    plan.secondPass = true;
    plan.width = lines->width();
    plan.height = lines->height();
    plan.paletteSize = static_cast<uint32_t>(TrimmedPalette(lines->palette(), lines->highest()).size());
    notes = &secondPassNotes;
    lines = std::make_unique<PngLines>(plan, &temporaries, output, adjust);
    outcome = StreamCut(module, Source(file), lines.get(), o.keepPartial, &report);
    if (outcome.ok()) outcome = lines->Finish(&done);
  }
  pair.reset();
  if (!lines->createFailure().empty()) return CannotCreate(output, lines->createFailure());
  if (lines->writeFailed()) return Failed(shownOutput, outcome);
  if (!outcome.ok()) return Failed(Shown(file), outcome);
  if (file == "-") {
    AddWarning(&result, Shown(file), "no companion palette comes with standard input; the grey ramp is used");
  } else if (lines->emptyPalette()) {
    AddWarning(&result, file, PaletteWarning(PaletteState::Invalid, report.palettePath) +
                                  "; written with the grey ramp");
  } else {
    AddWarning(&result, file, PaletteWarning(report.paletteState, report.palettePath));
    if (report.paletteState == PaletteState::Missing) {
      AddWarning(&result, file, "the companion palette " + report.palettePath +
                                    " does not exist; written with the grey ramp");
      AddWarning(&result, file, PaletteCaseHint(report.palettePath));
    }
  }
  if (report.partial)
    AddWarning(&result, Shown(file),
               "line " + std::to_string(report.lines + 1) + " of " + std::to_string(report.height) +
                   " is short or does not decode; it and the lines after it are index 0 (--keep-partial)");
  AddDetail(&result, Shown(file),
            std::string(report.partial ? "fltLoad returned RESULT_READ_FAILED after " + std::to_string(report.lines) +
                                             " of "
                                       : "fltLoad returned RESULT_OK: ") +
                Plural(report.height, "line", "lines") + " of " + std::to_string(report.width) +
                " pixels, palette " + PaletteStateName(report.paletteState));
  if (Outcome moved = DeliverPng(lines->temporary(), output, o.force); !moved.ok()) return Failed(Shown(file), moved);
  result.line = Shown(file) + " -> " + shownOutput;
  result.outputs = {shownOutput};
  return result;
}

}  // namespace cutconv
