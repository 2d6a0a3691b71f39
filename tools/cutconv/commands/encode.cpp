// encode: a PNG of at most 256 colours saved through the module as a CUT
// file and its PAL companion, by default in the portable form. The PNG's
// rows go one at a time into the module's row callbacks; an image of
// colours without a palette is read once before, for its colours. With
// --colors N an image of more colours is reduced by the quantiser
// (quantise.h): the first pass fills its histogram too, and the rows are
// mapped on their way to the module. Another
// orientation is brought upright on the way (upright_rows.h), through a
// scratch file where it needs later rows first; only an interlaced PNG,
// which libpng delivers only whole, holds the image.
#include <filesystem>
#include <memory>
#include <system_error>

#include "filter/cut_format.h"
#include "filter/pal_file.h"
#include "tools/cutconv/commands/commands.h"
#include "tools/cutconv/common/file_kind.h"
#include "tools/cutconv/common/native_path.h"
#include "tools/cutconv/image/convert.h"
#include "tools/cutconv/image/line_fit.h"
#include "tools/cutconv/image/peer_readers.h"
#include "tools/cutconv/image/quantise.h"
#include "tools/cutconv/image/upright_rows.h"
#include "tools/cutconv/module/host_settings.h"
#include "tools/cutconv/module/save.h"
#include "tools/cutconv/png/png_reader.h"
#include "tools/cutconv/publish/folder_turn.h"
#include "tools/cutconv/publish/path_parts.h"
#include "tools/cutconv/publish/paths.h"
#include "tools/cutconv/publish/publish.h"
#include "tools/cutconv/publish/shared_palette.h"
#include "tools/cutconv/publish/temporaries.h"

namespace fs = std::filesystem;

namespace cutconv {

namespace {

// The PNG's rows as palette indices, read as the module asks for them.
class PngRows final : public RowSource {
 public:
  PngRows(PngReader* reader, RowIndexer* indexer)
      : reader_(reader), indexer_(indexer), row_(reader->header().rowBytes) {}
  Outcome Row(uint32_t, uint8_t* indices) override {
    if (!reader_->Row(row_.data(), &readFailure_)) return {cut::RESULT_READ_FAILED, readFailure_};
    indexer_->Index(row_.data(), indices);
    if (indexer_->changed()) {
      readFailure_ = "the file changed while it was read";
      return {cut::RESULT_READ_FAILED, readFailure_};
    }
    return {};
  }
  // Set when the input, not the output, failed.
  const std::string& readFailure() const { return readFailure_; }

 private:
  PngReader* reader_;
  RowIndexer* indexer_;
  std::vector<uint8_t> row_;
  std::string readFailure_;
};

// The PNG's rows mapped to the quantiser's palette.
class QuantisedRows final : public RowSource {
 public:
  QuantisedRows(PngReader* reader, RowIndexer* indexer, const std::vector<Rgb>& palette, bool dither)
      : reader_(reader),
        indexer_(indexer),
        mapper_(palette, reader->header().width, dither),
        row_(reader->header().rowBytes),
        rgb_(size_t{reader->header().width} * 3) {}
  Outcome Row(uint32_t, uint8_t* indices) override {
    if (!reader_->Row(row_.data(), &readFailure_)) return {cut::RESULT_READ_FAILED, readFailure_};
    indexer_->ToRgb(row_.data(), rgb_.data());
    mapper_.Map(rgb_.data(), indices);
    return {};
  }
  const std::string& readFailure() const { return readFailure_; }

 private:
  PngReader* reader_;
  RowIndexer* indexer_;
  RowMapper mapper_;
  std::vector<uint8_t> row_, rgb_;
  std::string readFailure_;
};

// Whether every pixel of a palette or grey image has its index without a
// pass over the rows, in a palette of at most `colours` entries.
bool FitsUnseen(const PngImage& header, uint32_t colours) {
  switch (header.kind) {
    case PngKind::Palette: return header.palette.size() <= colours;
    case PngKind::Grey: return (uint64_t{1} << std::min(header.bitDepth, 8)) <= colours;
    default: return colours >= 256;  // grey and alpha: the grey ramp
  }
}

}  // namespace

FileResult EncodeFile(const Module& module, const Options& o, const std::string& file) {
  const std::string output = OutputFor(o, file, ".cut");
  const std::string outputPal = CompanionFor(output);
  if (outputPal.empty()) return Failed(output, {cut::RESULT_BAD_PARAMETER, "output path too long"});
  if (o.skipExisting && AllExist({output, outputPal})) return Skipped(Shown(file), {output, outputPal});
  // Checked before the work, and where another writer may have been half
  // way, again under the folder's lock; and once more under the lock of
  // the publication.
  auto sharedPalette = [&]() -> Outcome {
    if (o.replaceSharedPalette) return {};
    const std::string other = OtherCutOfPalette(output, outputPal);
    if (other.empty()) return {};
    return {cut::RESULT_BAD_PARAMETER, outputPal + " is the companion palette of " + other +
                                           " too: writing it would change that picture's colours; nothing was "
                                           "written (--replace-shared-palette writes it all the same)"};
  };
  Outcome shared = sharedPalette();
  if (!shared.ok()) shared = UnderFolderLock(output, sharedPalette);
  if (!shared.ok()) return Failed(Shown(file), shared);
  if (Outcome refused = RefuseExisting(o, output); !refused.ok()) return Failed(Shown(file), refused);
  if (Outcome refused = RefuseExisting(o, outputPal); !refused.ok()) return Failed(Shown(file), refused);
  // The CUT header holds 16-bit sizes; the pixel limit bounds only what is held whole.
  const ImageLimits limits{o.maxPixels, cut::CUT_MAX_DIMENSION, cut::CUT_MAX_DIMENSION};
  auto reader = std::make_unique<PngReader>();
  std::string why;
  auto readFailed = [&] { return Failed(Shown(file), {cut::RESULT_READ_FAILED, why}); };
  if (!reader->Open(Source(file), limits, &why)) {
    if (const std::string kind = NotPngWords(Source(file), file, true); !kind.empty()) why = kind;
    return readFailed();
  }
  const PngImage header = reader->header();
  if (std::string refused = CheckImageSize(header.width, header.height, ImageLimits{UINT64_MAX, cut::CUT_MAX_DIMENSION, cut::CUT_MAX_DIMENSION});
      !refused.empty()) {
    why = refused;
    return readFailed();
  }
  RowIndexer indexer(header, Rgb{o.backgroundRed, o.backgroundGreen, o.backgroundBlue});
  // With --colors, the colours of an image that may hold more are counted
  // into the quantiser's histogram in the first pass.
  std::unique_ptr<ColourHistogram> histogram;
  if (o.colours != 0 && (indexer.NeedsFirstPass() || !FitsUnseen(header, o.colours)))
    histogram = std::make_unique<ColourHistogram>();
  if (indexer.NeedsFirstPass() || histogram) {
    std::vector<uint8_t> row(header.rowBytes);
    std::vector<uint8_t> rgb(histogram ? size_t{header.width} * 3 : 0);
    for (uint32_t y = 0; y < header.height; ++y) {
      if (!reader->Row(row.data(), &why)) return readFailed();
      indexer.Learn(row.data());
      if (histogram) {
        indexer.ToRgb(row.data(), rgb.data());
        histogram->Add(rgb.data(), header.width);
      }
    }
    if (!reader->Finish(&why)) return readFailed();
    reader = std::make_unique<PngReader>();
    if (!reader->Open(Source(file), limits, &why)) return readFailed();
    const PngImage& again = reader->header();
    if (again.width != header.width || again.height != header.height || again.kind != header.kind ||
        again.bitDepth != header.bitDepth) {
      why = "the file changed while it was read";
      return readFailed();
    }
  }
  // The exact path keeps the colours in their order of appearance; the
  // quantiser takes an image of more colours than --colors allows.
  const bool ready = indexer.Ready(&why);
  const bool quantise = histogram && (!ready || (indexer.NeedsFirstPass() ? indexer.notes().colours > o.colours
                                                                           : !FitsUnseen(header, o.colours)));
  if (!ready && !quantise) {
    if (indexer.notes().colours > 256) why += "; --colors 256 reduces them (--dither diffuses the difference)";
    return Failed(Shown(file), {cut::RESULT_BAD_BPP, why});
  }
  std::vector<Rgb> palette = indexer.palette();
  uint64_t colours = indexer.notes().colours;
  if (quantise) {
    colours = histogram->exact() ? histogram->exactColours().size() : colours;
    palette = histogram->TakePalette(o.colours);
  }
  histogram.reset();

  Temporaries temporaries;
  const std::string temporary = temporaries.Reserve(output, true, &why);
  if (temporary.empty()) return CannotCreate(output, why);
  const std::string temporaryPal = CompanionFor(temporary);
  WriteLog log;
  uint32_t shortened = 0;
  Outcome outcome;
  PngRows exactRows(reader.get(), &indexer);
  std::unique_ptr<QuantisedRows> quantisedRows;
  if (quantise) quantisedRows = std::make_unique<QuantisedRows>(reader.get(), &indexer, palette, o.dither);
  RowSource* rows = quantise ? static_cast<RowSource*>(quantisedRows.get()) : &exactRows;
  auto readFailure = [&]() -> const std::string& {
    return quantise ? quantisedRows->readFailure() : exactRows.readFailure();
  };
  UprightRows upright(rows, header.width, header.height, o.orientation);
  if (upright.NeedsScratch()) {
    // The rows wait in a scratch file beside the output.
    const std::string scratch = temporaries.Reserve(output, false, &why);
    if (scratch.empty()) return CannotCreate(output, why);
    outcome = upright.Store(scratch);
  }
  if (outcome.ok() && LinesMayOverflow(upright.width())) {
    // Lines this wide may not fit a line record: each is encoded once
    // first, so that one too long is told before the CUT file is written.
    Outcome failure;
    std::string tooLong;
    if (upright.NeedsScratch()) {
      tooLong = CheckLineFit(&upright, upright.width(), upright.height(), &failure);
    } else {
      PngReader again;
      if (!again.Open(Source(file), limits, &why)) return readFailed();
      PngRows exactAgain(&again, &indexer);
      std::unique_ptr<QuantisedRows> quantisedAgain;
      if (quantise) quantisedAgain = std::make_unique<QuantisedRows>(&again, &indexer, palette, o.dither);
      UprightRows checked(quantise ? static_cast<RowSource*>(quantisedAgain.get()) : &exactAgain, header.width,
                          header.height, o.orientation);
      tooLong = CheckLineFit(&checked, checked.width(), checked.height(), &failure);
    }
    if (!failure.ok()) return Failed(Shown(file), failure);
    if (!tooLong.empty()) return Failed(Shown(file), {cut::RESULT_BAD_PARAMETER, tooLong});
  }
  if (outcome.ok())
    outcome = SaveCutRows(module, temporary, upright.width(), upright.height(), &upright, palette,
                          o.exact, &log, &shortened);
  upright.Close();
  if (!readFailure().empty()) {
    why = readFailure();
    return readFailed();
  }
  if (outcome.ok() && !reader->Finish(&why)) return readFailed();
  reader.reset();  // the input is closed before the outputs are published
  // The module does not report a PAL file it could not create.
  std::error_code ec;
  if (outcome.ok() && fs::file_size(NativePath(temporaryPal), ec) != cut::PAL_FILE_BYTES)
    outcome = {cut::RESULT_WRITE_FAILED, "the companion palette was not written in full"};
  if (!outcome.ok()) return Failed(output, outcome);
  if (Outcome moved = PublishPair(temporary, temporaryPal, output, outputPal, o.force, sharedPalette);
      !moved.ok())
    return Failed(Shown(file), moved);
  FileResult result;
  for (const std::string& warning : IndexWarnings(indexer.notes(), header)) AddWarning(&result, Shown(file), warning);
  if (ReadAsPcxByOthers(upright.width())) AddWarning(&result, Shown(file), PcxLookalikeWarning(output, upright.width()));
  if (quantise)
    AddDetail(&result, Shown(file),
              (colours > 0 ? std::to_string(colours) + " colours" : std::string("the colours")) +
                  " reduced to a palette of " + std::to_string(palette.size()) +
                  (o.dither ? ", with error diffusion" : ""));
  AddDetail(&result, Shown(file),
            "fltSave returned RESULT_OK; " +
                (o.exact ? std::string("the module's bytes kept (--exact)")
                         : "portable form: " + std::to_string(shortened) + " of " +
                               Plural(upright.height(), "line", "lines") + " shortened by their empty packet"));
  result.line = Shown(file) + " -> " + output + " + " + outputPal;
  result.outputs = {output, outputPal};
  return result;
}

}  // namespace cutconv
