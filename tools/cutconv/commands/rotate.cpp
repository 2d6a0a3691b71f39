// rotate: a PNG turned by any angle with the bitmap kernel linked into
// cutconv (the module has no rotation entry point), written as a PNG of the
// same kind.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "bitmap/bitmap_record.h"
#include "bitmap/colour.h"
#include "bitmap/storage.h"
#include "platform/palette.h"
#include "runtime/result.h"
#include "runtime/settings.h"
#include "tools/cutconv/commands/commands.h"
#include "tools/cutconv/common/file_kind.h"
#include "tools/cutconv/common/std_streams.h"
#include "tools/cutconv/image/convert.h"
#include "tools/cutconv/png/png_output.h"
#include "tools/cutconv/png/png_read.h"
#include "tools/cutconv/png/png_write.h"
#include "tools/cutconv/publish/paths.h"
#include "transform/resample.h"
#include "transform/rotate.h"

namespace cutconv {

namespace {

// The rotation's progress on standard error, as the kernel reports it:
// at once with --progress, else once the rotation has lasted a second.
struct ProgressDisplay {
  bool immediate = false;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  bool shown = false;
};

int32_t CUT_CDECL ShowProgress(int32_t value, cut::HostWord user) {
  auto* display = reinterpret_cast<ProgressDisplay*>(static_cast<uintptr_t>(user));
  if (!display->immediate && std::chrono::steady_clock::now() - display->start < std::chrono::seconds(1))
    return cut::RESULT_OK;
  std::fprintf(stderr, "\r[%-50.*s] %3d%%", static_cast<int>(value / 2),
               "##################################################", static_cast<int>(value));
  display->shown = true;
  if (value >= 100) {
    std::fputc('\n', stderr);
    display->shown = false;
  }
  return cut::RESULT_OK;
}

// Frees a bitmap of the kernel on every way out.
struct BitmapGuard {
  cut::BitmapRecord record{};
  ~BitmapGuard() { (void)cut::FreeBitmap(&record, 1); }
};

// The hundredths of a degree the kernel is asked for.
int32_t Hundredths(const Options& o) { return static_cast<int32_t>(std::lround(o.angle * 100.0)); }

uint32_t RotationFlags(const Options& o) { return (o.keepSize ? 0 : cut::ROTATE_RESIZE) | o.method; }

// The kernel's colour value for --fill on an image of `png`'s kind: a
// palette index, or red, green and blue (the kernel takes the nearest
// palette entry or grey level where the image has no such colour).
uint32_t KernelFill(const FillColour& fill) {
  if (fill.isIndex) return cut::COLOUR_INDEX_FLAG | fill.index;
  return fill.red | (uint32_t{fill.green} << 8) | (uint32_t{fill.blue} << 16);
}

// The kernel's colour value for a grey level of an alpha plane.
uint32_t AlphaFill(uint8_t alpha, int bitDepth) {
  if (bitDepth == 16) return cut::COLOUR_GREY_FLAG | (uint32_t{alpha} * 257);
  return alpha | (uint32_t{alpha} << 8) | (uint32_t{alpha} << 16);
}

// The kernel's worker threads for rotate: --threads, or one per processor
// up to the kernel's limit.
int32_t RotationThreads(const Options& o) {
  const uint32_t wanted = o.threads != 0 ? o.threads : std::max(1u, std::thread::hardware_concurrency());
  return static_cast<int32_t>(std::min<uint32_t>(wanted, cut::WORKER_THREADS_MAX));
}

// Turns one image (without alpha) with the kernel; `nearestOnly` tells
// whether the kernel resampled by the nearest pixel whatever was asked.
Outcome TurnPng(const Options& o, const PngImage& png, uint32_t fill,
                PngImage* turned, bool* nearestOnly) {
  std::string why;
  BitmapGuard bitmap;
  if (!PngToBitmap(png, &bitmap.record, &why)) return {cut::RESULT_BAD_BPP, why};
  *nearestOnly = cut::ResamplesByNearestOnly(&bitmap.record);
  ProgressDisplay display;
  display.immediate = o.progress == Options::Progress::On;
  if (ProgressWanted(o))
    cut::SetProgressCallback(ShowProgress, static_cast<cut::HostWord>(reinterpret_cast<uintptr_t>(&display)));
  const int32_t previousThreads = cut::SetWorkerThreads(RotationThreads(o));
  const int32_t result = cut::RotateBitmap(&bitmap.record, Hundredths(o), RotationFlags(o), fill);
  cut::SetWorkerThreads(previousThreads);
  cut::SetProgressCallback(nullptr, 0);
  if (display.shown) std::fputc('\n', stderr);
  if (result != cut::RESULT_OK) {
    const char* name = cut::ResultName(result);
    return {result, std::string("the kernel's rotation returned ") + (name ? name : std::to_string(result).c_str())};
  }
  if (!BitmapToPng(&bitmap.record, png, turned, &why)) return {cut::RESULT_READ_FAILED, why};
  return {};
}

std::string Hex(const Rgb& c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.red, c.green, c.blue);
  return text;
}

// The palette index the corners of a palette image take for an RGB fill:
// the entry of that colour; else a new entry, when the palette has room
// for one at the image's depth; else the entry the kernel would take, the
// nearest, with a warning that names it.
uint32_t PaletteFillIndex(const FillColour& fill, PngImage* png, std::string* warning) {
  const Rgb wanted{fill.red, fill.green, fill.blue};
  for (size_t i = 0; i < png->palette.size(); ++i)
    if (png->palette[i] == wanted) return static_cast<uint32_t>(i);
  const size_t room = size_t{1} << png->bitDepth;
  if (png->palette.size() < room) {
    png->palette.push_back(wanted);
    return static_cast<uint32_t>(png->palette.size() - 1);
  }
  platform::PaletteEntry entries[256] = {};
  const size_t n = std::min<size_t>(png->palette.size(), 256);
  for (size_t i = 0; i < n; ++i) entries[i] = {png->palette[i].red, png->palette[i].green, png->palette[i].blue, 0};
  const platform::PaletteHandle handle = platform::CreateLogicalPalette(entries, static_cast<uint32_t>(std::max<size_t>(n, 1)));
  uint32_t index = 0;
  if (handle != 0) {
    index = platform::NearestPaletteIndex(handle, KernelFill(fill));
    platform::DeleteDrawingObject(handle);
  }
  if (index >= n) index = 0;
  *warning = "the palette has no free entry for the fill " + Hex(wanted) + "; the corners take entry " +
             std::to_string(index) + ", " + Hex(png->palette[index]) + ", the nearest";
  return index;
}

const char* KindName(PngKind kind) {
  switch (kind) {
    case PngKind::Palette: return "a palette image";
    case PngKind::Grey: return "a grey image";
    case PngKind::GreyAlpha: return "a grey image with alpha";
    case PngKind::Rgb: return "an RGB image";
    case PngKind::Rgba: return "an RGBA image";
  }
  return "an image";
}

}  // namespace

FileResult RotateFile(const Options& o) {
  const std::string& input = o.files[0];
  const std::string& output = o.files[1];
  if (o.skipExisting && AllExist({output})) return Skipped(Shown(input), {output});
  if (output != "-") {
    if (Outcome refused = RefuseExisting(o, output); !refused.ok()) return Failed(Shown(input), refused);
  }
  const ImageLimits limits{o.maxPixels};
  PngImage png;
  std::string why;
  if (!ReadPng(Source(input), &png, &why, limits)) {
    if (const std::string kind = NotPngWords(Source(input), input, false); !kind.empty()) why = kind;
    return Failed(Shown(input), {cut::RESULT_READ_FAILED, why});
  }
  const FillColour fill = o.haveFill ? o.fill : FillColour{};
  if (fill.isIndex && png.kind != PngKind::Palette) {
    FileResult refused = Failed(Shown(input), {cut::RESULT_BAD_PARAMETER,
                                               std::string("--fill index:N needs a palette image; this is ") +
                                                   KindName(png.kind) + " (give a colour such as #RRGGBB)"});
    refused.usage = true;
    return refused;
  }
  if (fill.isIndex && fill.index >= png.palette.size()) {
    FileResult refused = Failed(Shown(input), {cut::RESULT_BAD_PARAMETER,
                                               "--fill index:" + std::to_string(fill.index) +
                                                   " is beyond the palette of " +
                                                   Plural(png.palette.size(), "entry", "entries")});
    refused.usage = true;
    return refused;
  }
  {
    // The frame exactly as the kernel will size it, checked before it is made.
    int64_t width = 0, height = 0;
    cut::RotatedFrame(static_cast<int32_t>(png.width), static_cast<int32_t>(png.height), cut::PERSPECTIVE_TOP_LEFT,
                      Hundredths(o), RotationFlags(o), &width, &height);
    if (std::string refused = CheckImageSize(static_cast<uint64_t>(width), static_cast<uint64_t>(height), limits);
        !refused.empty())
      return Failed(Shown(input), {cut::RESULT_NO_MEMORY, "the turned frame: " + refused});
  }
  FileResult result;
  uint32_t paletteFill = 0;
  const bool byIndex = png.kind == PngKind::Palette && !fill.isIndex;
  if (byIndex) {
    std::string warning;
    paletteFill = PaletteFillIndex(fill, &png, &warning);
    AddWarning(&result, Shown(input), warning);
  }
  if (fill.alphaGiven && !HasAlpha(png))
    AddWarning(&result, Shown(input), std::string("the fill's alpha is dropped: this is ") + KindName(png.kind) +
                                          " without alpha");
  PngImage turned;
  bool nearestOnly = false;
  if (HasAlpha(png)) {
    // The kernel fills alpha with 0; the alpha plane is turned on its own so
    // that the corners take the fill's alpha (opaque unless given).
    PngImage colour, alpha;
    SplitAlpha(png, &colour, &alpha);
    png = {};
    PngImage turnedColour, turnedAlpha;
    bool unused = false;
    if (Outcome turnedOk = TurnPng(o, colour, KernelFill(fill), &turnedColour, &nearestOnly);
        !turnedOk.ok())
      return Failed(Shown(input), turnedOk);
    colour = {};
    if (Outcome turnedOk = TurnPng(o, alpha, AlphaFill(fill.alpha, alpha.bitDepth), &turnedAlpha, &unused);
        !turnedOk.ok())
      return Failed(Shown(input), turnedOk);
    alpha = {};
    turned = MergeAlpha(turnedColour, turnedAlpha);
  } else {
    if (Outcome turnedOk = TurnPng(o, png, byIndex ? cut::COLOUR_INDEX_FLAG | paletteFill : KernelFill(fill),
                                   &turned, &nearestOnly);
        !turnedOk.ok())
      return Failed(Shown(input), turnedOk);
    png = {};
  }
  AddDetail(&result, Shown(input),
            "RotateBitmap returned RESULT_OK on " + Plural(RotationThreads(o), "thread", "threads") +
                "; sampling " +
                (o.method == 0 || nearestOnly ? "nearest" : o.method == cut::ROTATE_CUBIC ? "cubic" : "linear"));
  if (o.method != 0 && nearestOnly)
    AddWarning(&result, Shown(input),
               std::string(o.method == cut::ROTATE_CUBIC ? "--cubic" : "--linear") +
                   " resolves to nearest: the kernel resamples palette and low-depth images by the nearest pixel");
  Temporaries temporaries;
  const std::string temporary = TemporaryOutput(&temporaries, output, false, &why);
  if (temporary.empty()) return CannotCreate(output, why);
  if (!WritePng(temporary, turned, &why, PngTarget::Reserved))
    return Failed(output == "-" ? "standard output" : output, {cut::RESULT_WRITE_FAILED, why});
  if (Outcome moved = DeliverPng(temporary, output, o.force); !moved.ok()) return Failed(Shown(input), moved);
  result.outputs = {output == "-" ? "standard output" : output};
  result.line = Shown(input) + " -> " + (output == "-" ? "standard output" : output) + " (" +
                std::to_string(turned.width) + " x " + std::to_string(turned.height) + ")";
  return result;
}

}  // namespace cutconv
