// rotate: a PNG turned by any angle with the bitmap kernel linked into
// cutconv (the module has no rotation entry point), written as a PNG of the
// same kind.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "bitmap/colour.h"
#include "bitmap/storage.h"
#include "platform/console.h"
#include "runtime/settings.h"
#include "tools/cutconv/commands.h"
#include "tools/cutconv/convert.h"
#include "tools/cutconv/paths.h"
#include "tools/cutconv/png_output.h"
#include "transform/rotate.h"

namespace cutconv {

namespace {

int32_t CUT_CDECL ShowProgress(int32_t value, uint32_t) {
  std::fprintf(stderr, "\r[%-50.*s] %3d%%", static_cast<int>(value / 2),
               "##################################################", static_cast<int>(value));
  if (value >= 100) std::fputc('\n', stderr);
  return cut::RESULT_OK;
}

// Frees a bitmap of the kernel on every way out.
struct BitmapGuard {
  cut::BitmapRecord record{};
  ~BitmapGuard() { (void)cut::FreeBitmap(&record, 1); }
};

// The frame a resizing rotation by `degrees` gives a width x height image,
// rounded up and with a pixel to spare on each side, for the size check
// before the rotation.
void TurnedFrame(uint32_t width, uint32_t height, double degrees, uint64_t* turnedWidth,
                 uint64_t* turnedHeight) {
  const double radians = std::fmod(degrees, 360.0) * 3.14159265358979323846 / 180.0;
  const double c = std::fabs(std::cos(radians)), s = std::fabs(std::sin(radians));
  *turnedWidth = static_cast<uint64_t>(std::ceil(width * c + height * s)) + 2;
  *turnedHeight = static_cast<uint64_t>(std::ceil(width * s + height * c)) + 2;
}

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
Outcome TurnPng(const Options& o, const PngImage& png, uint32_t fill, const ImageLimits& limits,
                PngImage* turned, bool* nearestOnly) {
  std::string why;
  BitmapGuard bitmap;
  if (!PngToBitmap(png, &bitmap.record, &why)) return {cut::RESULT_BAD_BPP, why};
  // As the kernel decides: below 8 bits, palettes that are not an ascending
  // grey ramp, and grey read through a table have values at whole pixels only.
  const cut::BitmapRecord& r = bitmap.record;
  *nearestOnly = r.bitsPerPixel < 8 ||
                 (r.bitsPerPixel == 8 && cut::GetBitmapGreyKind(&bitmap.record) != cut::GREY_ASCENDING) ||
                 (r.colourOrder == cut::COLOUR_ORDER_GREY && r.greyLut != nullptr);
  const bool large = static_cast<uint64_t>(png.width) * png.height >= 4000000;
  if (large && platform::StandardErrorIsTerminal() && !o.quiet) cut::SetProgressCallback(ShowProgress, 0);
  const auto hundredths = static_cast<int32_t>(std::lround(o.angle * 100.0));
  const uint32_t flags = (o.keepSize ? 0 : cut::ROTATE_RESIZE) | o.method;
  const int32_t previousThreads = cut::SetWorkerThreads(RotationThreads(o));
  const int32_t result = cut::RotateBitmap(&bitmap.record, hundredths, flags, fill);
  cut::SetWorkerThreads(previousThreads);
  cut::SetProgressCallback(nullptr, 0);
  if (result != cut::RESULT_OK) return {result, "the rotation failed"};
  const uint64_t turnedWidth = static_cast<uint32_t>(bitmap.record.width);
  const uint64_t turnedHeight = static_cast<uint32_t>(bitmap.record.height);
  if (std::string refused = CheckImageSize(turnedWidth, turnedHeight, limits); !refused.empty())
    return {cut::RESULT_NO_MEMORY, "the turned frame: " + refused};
  if (!BitmapToPng(&bitmap.record, png, turned, &why)) return {cut::RESULT_READ_FAILED, why};
  return {};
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
  if (output != "-") {
    if (Outcome refused = RefuseExisting(o, output); !refused.ok()) return Failed(Shown(input), refused);
  }
  const ImageLimits limits{o.maxPixels};
  PngImage png;
  std::string why;
  if (!ReadPng(Source(input), &png, &why, limits)) return Failed(Shown(input), {cut::RESULT_READ_FAILED, why});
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
  if (!o.keepSize) {
    uint64_t width = 0, height = 0;
    TurnedFrame(png.width, png.height, o.angle, &width, &height);
    if (std::string refused = CheckImageSize(width, height, limits); !refused.empty())
      return Failed(Shown(input), {cut::RESULT_NO_MEMORY, "the turned frame: " + refused});
  }
  FileResult result;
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
    if (Outcome turnedOk = TurnPng(o, colour, KernelFill(fill), limits, &turnedColour, &nearestOnly);
        !turnedOk.ok())
      return Failed(Shown(input), turnedOk);
    colour = {};
    if (Outcome turnedOk = TurnPng(o, alpha, AlphaFill(fill.alpha, alpha.bitDepth), limits, &turnedAlpha, &unused);
        !turnedOk.ok())
      return Failed(Shown(input), turnedOk);
    alpha = {};
    turned = MergeAlpha(turnedColour, turnedAlpha);
  } else {
    if (Outcome turnedOk = TurnPng(o, png, KernelFill(fill), limits, &turned, &nearestOnly); !turnedOk.ok())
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
  if (!WritePng(temporary, turned, &why))
    return Failed(output == "-" ? "standard output" : output, {cut::RESULT_WRITE_FAILED, why});
  if (Outcome moved = DeliverPng(temporary, output, o.force); !moved.ok()) return Failed(Shown(input), moved);
  result.line = Shown(input) + " -> " + (output == "-" ? "standard output" : output) + " (" +
                std::to_string(turned.width) + " x " + std::to_string(turned.height) + ")";
  return result;
}

}  // namespace cutconv
