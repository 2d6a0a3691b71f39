// cutconv: inspect CUT images, decode them to PNG, encode PNG images as CUT
// files with their PAL companions, and rotate PNG images with the bitmap
// kernel. Exit 0 when every file succeeded, 1 when any failed (each file's
// failure is its own: the others are still converted), 2 for a usage error
// or a batch refused before it started.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/colour.h"
#include "bitmap/storage.h"
#include "filter/pal_file.h"
#include "runtime/result.h"
#include "platform/console.h"
#include "runtime/settings.h"
#include "tools/cutconv/convert.h"
#include "tools/cutconv/host.h"
#include "tools/cutconv/limits.h"
#include "tools/cutconv/module_path.h"
#include "tools/cutconv/options.h"
#include "tools/cutconv/png_io.h"
#include "tools/cutconv/publish.h"
#include "tools/cutconv/reasons.h"
#include "tools/cutconv/std_streams.h"
#include "transform/view_orientation.h"
#include "transform/rotate.h"

namespace fs = std::filesystem;
using namespace cutconv;

namespace {

// A JSON string for any bytes: valid UTF-8 is kept, quotes, backslashes
// and control characters are escaped, and each byte that is not part of
// valid UTF-8 becomes U+FFFD, so that the line stays valid JSON.
std::string JsonString(const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++i;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The length of a well-formed UTF-8 sequence starting here, or 0.
    size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (length != 0 && i + length <= text.size()) {
      const auto second = static_cast<unsigned char>(text[i + 1]);
      const unsigned char low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
      const unsigned char high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
      bool good = second >= low && second <= high;
      for (size_t k = 2; good && k < length; ++k)
        good = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      if (good) {
        out.append(text, i, length);
        i += length;
        continue;
      }
    }
    out += "\\ufffd";
    ++i;
  }
  return out + "\"";
}

// A failure's words and the name of its result code.
std::string FailureWords(const Outcome& outcome) {
  const char* name = cut::ResultName(outcome.code);
  return outcome.what + " (" + (name ? name : std::to_string(outcome.code)) + ")";
}

std::string Failure(const std::string& path, const Outcome& outcome) {
  return path + ": " + FailureWords(outcome);
}

// The copy of standard input when a file is named "-"; set before the
// batch starts, read-only during it.
std::string gStandardInputCopy;

// The file cutconv reads for an input as the user named it.
const std::string& Source(const std::string& file) { return file == "-" ? gStandardInputCopy : file; }

// An input as messages name it.
std::string Shown(const std::string& file) { return file == "-" ? "standard input" : file; }

// Where an output goes: -o, or -d DIR with the input's stem, or beside the input.
std::string OutputFor(const Options& o, const std::string& input, const char* extension) {
  if (!o.output.empty()) return o.output;
  fs::path stem = fs::path(input).stem();
  stem += extension;
  if (!o.directory.empty()) return (fs::path(o.directory) / stem).string();
  return (fs::path(input).parent_path() / stem).string();
}

// The files an input of the command writes.
std::vector<std::string> OutputsOf(const Options& o, const std::string& input) {
  if (o.command == Command::Decode) return {OutputFor(o, input, ".png")};
  if (o.command == Command::Encode) {
    const std::string cut = OutputFor(o, input, ".cut");
    return {cut, CompanionFor(cut)};
  }
  return {};
}

// Two names for the same file compare equal here: absolute, normalised,
// with the links among its folders resolved, and with ASCII letters folded,
// since the output folder's file system may not tell case apart.
std::string SameFileKey(const std::string& path) {
  std::error_code ec;
  fs::path full = fs::absolute(fs::path(path), ec).lexically_normal();
  if (ec) full = fs::path(path).lexically_normal();
  const fs::path folder = fs::weakly_canonical(full.parent_path(), ec);
  std::string key = ((ec ? full.parent_path() : folder) / full.filename()).generic_string();
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

// Words for the first output that two inputs would share, or empty. Such a
// batch is refused before it starts: in parallel, the two would cross.
std::string SharedOutput(const Options& o) {
  std::map<std::string, size_t> writer;
  for (size_t i = 0; i < o.files.size(); ++i) {
    for (const std::string& output : OutputsOf(o, o.files[i])) {
      if (output.empty()) continue;  // refused per file
      const auto [at, added] = writer.emplace(SameFileKey(output), i);
      if (!added)
        return o.files[at->second] + " and " + o.files[i] + " would both write " + output +
               "; nothing was written";
    }
  }
  return {};
}

Outcome RefuseExisting(const Options& o, const std::string& path) {
  std::error_code ec;  // a name that cannot be looked up fails when it is created
  if (!o.force && fs::exists(fs::symlink_status(path, ec)))
    return {cut::RESULT_OPEN_FAILED, path + " exists (use --force)"};
  return RefuseNonFile(path);
}

struct FileResult {
  bool ok = true;
  std::string line;     // the success line (or info's report), for standard output
  std::string error;    // standard error: the failure, or warnings
  std::string failure;  // the failure's words without the path, for a JSON record
  std::string detail;   // what the module reported, for --verbose
  bool usage = false;   // the failure is a usage error for this input (exit 2)
};

FileResult Failed(const std::string& path, const Outcome& outcome) {
  FileResult result;
  result.ok = false;
  result.error = Failure(path, outcome);
  result.failure = FailureWords(outcome);
  return result;
}

// A failure to make an output: named after the output, with the system's
// reason where it has one, else the words of the step that failed.
FileResult CannotCreate(const std::string& output, const std::string& why) {
  const std::string reason = CreateReason(output);
  return Failed(output, {cut::RESULT_OPEN_FAILED, reason.empty() ? why : "cannot create: " + reason});
}

// Runs one file's work; whatever it throws (no memory, above all) is that
// file's failure, and its temporaries are gone by then.
FileResult Guarded(const std::string& file, const std::function<FileResult()>& work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return Failed(Shown(file), {cut::RESULT_NO_MEMORY, "not enough memory"});
  } catch (const std::exception& e) {
    return Failed(Shown(file), {cut::RESULT_NO_MEMORY, e.what()});
  }
}

void AddWarning(FileResult* result, const std::string& file, const std::string& warning) {
  if (warning.empty()) return;
  if (!result->error.empty()) result->error += '\n';
  result->error += file + ": " + warning;
}

void AddDetail(FileResult* result, const std::string& file, const std::string& detail) {
  if (!result->detail.empty()) result->detail += '\n';
  result->detail += file + ": " + detail;
}

// What the companion palette's state means for the user.
const char* PaletteText(PaletteState state) {
  switch (state) {
    case PaletteState::Found: return "exists; its colours are used";
    case PaletteState::Missing: return "does not exist; the grey ramp is used";
    case PaletteState::Invalid: return "exists but is not a PAL file; the grey ramp is used";
    case PaletteState::NotAFile: return "exists but is not a file; the grey ramp is used";
    case PaletteState::PathTooLong: return "its path is too long for the module; the grey ramp is used";
  }
  return "?";
}

bool PaletteExists(PaletteState state) {
  return state == PaletteState::Found || state == PaletteState::Invalid || state == PaletteState::NotAFile;
}

// The module looks for NAME.PAL exactly; on a file system that tells case
// apart, a NAME.pal beside the file is not found. Words for that, or empty.
std::string PaletteCaseHint(const std::string& palettePath) {
  if (palettePath.empty()) return {};
  const fs::path wanted(palettePath);
  fs::path folder = wanted.parent_path();
  if (folder.empty()) folder = ".";
  auto folded = [](std::string text) {
    for (char& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
  };
  const std::string name = wanted.filename().string();
  const std::string key = folded(name);
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string other = it->path().filename().string();
    if (other != name && folded(other) == key)
      return "hint: " + (folder / other).string() + " is there, but the module looks for " + name +
             " exactly; rename it to use its colours";
  }
  return {};
}

std::string Plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

FileResult DoInfo(const Module& module, const Options& o, const std::string& file) {
  CutInfo info;
  const Outcome outcome = InspectCut(module, Source(file), &info);
  if (!outcome.ok()) return Failed(Shown(file), outcome);
  std::error_code ec;
  const uintmax_t fileSize = fs::file_size(Source(file), ec);
  const uint64_t pixels = uint64_t{info.width} * info.height;
  FileResult result;
  const bool standardInput = file == "-";
  if (o.json) {
    result.line = "{\"file\":" + JsonString(file) + ",\"width\":" + std::to_string(info.width) +
                  ",\"height\":" + std::to_string(info.height) +
                  ",\"bitsPerPixel\":" + std::to_string(info.bitsPerPixel) +
                  ",\"imageSize\":" + std::to_string(info.imageSize) +
                  ",\"palette\":\"" + (standardInput ? "missing" : PaletteStateName(info.palette)) +
                  "\",\"paletteFile\":" + (standardInput ? std::string("null") : JsonString(info.palettePath)) +
                  ",\"pixels\":" + std::to_string(pixels) +
                  ",\"fileSize\":" + (ec ? std::string("null") : std::to_string(fileSize)) +
                  ",\"paletteExists\":" + (!standardInput && PaletteExists(info.palette) ? "true" : "false") +
                  "}";
  } else {
    result.line = Shown(file) + ": " + std::to_string(info.width) + " x " + std::to_string(info.height) +
                  ", " + std::to_string(info.bitsPerPixel) + " bits per pixel, " +
                  Plural(pixels, "pixel", "pixels") + ", padded image size " +
                  Plural(info.imageSize, "byte", "bytes") + ", file size " +
                  (ec ? std::string("unknown") : Plural(fileSize, "byte", "bytes")) + "\n" + Shown(file) +
                  (standardInput ? std::string(": companion palette: none for standard input; the grey ramp is used")
                                 : ": companion palette " + info.palettePath + " " + PaletteText(info.palette));
  }
  if (!standardInput) {
    if (info.palette == PaletteState::NotAFile || info.palette == PaletteState::PathTooLong)
      AddWarning(&result, file, PaletteWarning(info.palette, info.palettePath));
    if (info.palette == PaletteState::Missing) AddWarning(&result, file, PaletteCaseHint(info.palettePath));
  }
  AddDetail(&result, Shown(file), "fltInfo returned RESULT_OK: " + std::to_string(info.width) + " x " +
                                      std::to_string(info.height) + ", " + std::to_string(info.bitsPerPixel) +
                                      " bits per pixel, image size " + std::to_string(info.imageSize));
  return result;
}

// A temporary beside a final output, or, for standard output, in the
// system's temporary folder.
std::string TemporaryOutput(Temporaries* temporaries, const std::string& output, bool companion,
                            std::string* why) {
  if (output != "-") return temporaries->Reserve(output, companion, why);
  std::error_code ec;
  const fs::path folder = fs::temp_directory_path(ec);
  return temporaries->Reserve(((ec ? fs::path(".") : folder) / "cutconv-stdout.png").string(), companion, why);
}

// Moves a finished PNG into place, or copies it to standard output.
Outcome DeliverPng(const std::string& temporary, const std::string& output, bool force) {
  if (output != "-") return PublishFile(temporary, output, force);
  std::string why;
  if (!CopyToStandardOutput(temporary, &why)) return {cut::RESULT_WRITE_FAILED, why};
  return {};
}

FileResult DoDecode(const Module& module, const Options& o, const std::string& file) {
  const std::string output = OutputFor(o, file, ".png");
  if (output != "-") {
    if (Outcome refused = RefuseExisting(o, output); !refused.ok()) return Failed(Shown(file), refused);
  }
  CutImage cut;
  const Outcome outcome = LoadCut(module, Source(file), ImageLimits{o.maxPixels}, &cut);
  if (!outcome.ok()) return Failed(Shown(file), outcome);
  FileResult result;
  IndexedImage indexed{cut.width, cut.height, std::move(cut.pixels), std::move(cut.palette)};
  if (file == "-") {
    AddWarning(&result, Shown(file), "no companion palette comes with standard input; the grey ramp is used");
    indexed.palette.clear();
    for (uint32_t i = 0; i < 256; ++i) indexed.palette.push_back({uint8_t(i), uint8_t(i), uint8_t(i)});
  } else if (indexed.palette.empty()) {
    AddWarning(&result, file, PaletteWarning(PaletteState::Invalid, cut.palettePath) +
                                  "; written with the grey ramp");
    for (uint32_t i = 0; i < 256; ++i) indexed.palette.push_back({uint8_t(i), uint8_t(i), uint8_t(i)});
  } else {
    AddWarning(&result, file, PaletteWarning(cut.paletteState, cut.palettePath));
    if (cut.paletteState == PaletteState::Missing) AddWarning(&result, file, PaletteCaseHint(cut.palettePath));
  }
  AddDetail(&result, Shown(file), "fltLoad returned RESULT_OK: " + Plural(cut.height, "line", "lines") +
                                      " of " + std::to_string(cut.width) + " pixels, palette " +
                                      PaletteStateName(cut.paletteState));
  const PngImage png = IndexedToPng(indexed);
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

FileResult DoEncode(const Module& module, const Options& o, const std::string& file) {
  const std::string output = OutputFor(o, file, ".cut");
  const std::string outputPal = CompanionFor(output);
  if (outputPal.empty()) return Failed(output, {cut::RESULT_BAD_PARAMETER, "output path too long"});
  if (Outcome refused = RefuseExisting(o, output); !refused.ok()) return Failed(Shown(file), refused);
  if (Outcome refused = RefuseExisting(o, outputPal); !refused.ok()) return Failed(Shown(file), refused);
  // The CUT header holds 16-bit sizes.
  const ImageLimits limits{o.maxPixels, 65535, 65535};
  PngImage png;
  std::string why;
  if (!ReadPng(Source(file), &png, &why, limits)) return Failed(Shown(file), {cut::RESULT_READ_FAILED, why});
  IndexedImage indexed;
  IndexNotes notes;
  if (!PngToIndexed(png, &indexed, &why, &notes)) {
    if (notes.colours > 256) {
      const std::string in = file == "-" ? "in.png" : file;
      why += ". Reduce them first, for example: convert " + in + " -colors 256 -type palette " +
             fs::path(in).stem().string() + "-256.png";
    }
    return Failed(Shown(file), {cut::RESULT_BAD_BPP, why});
  }
  FileResult result;
  for (const std::string& warning : IndexWarnings(notes, png)) AddWarning(&result, Shown(file), warning);
  png = {};

  Temporaries temporaries;
  const std::string temporary = temporaries.Reserve(output, true, &why);
  if (temporary.empty()) return CannotCreate(output, why);
  const std::string temporaryPal = CompanionFor(temporary);
  WriteLog log;
  Outcome outcome = SaveCut(module, temporary, indexed.width, indexed.height, indexed.pixels,
                            indexed.palette, o.orientation, &log);
  uint32_t shortened = 0;
  if (outcome.ok() && !o.exact) outcome = MakePortable(temporary, &log, &shortened);
  // The module does not report a PAL file it could not create.
  std::error_code ec;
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

FileResult DoRotate(const Options& o) {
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

// True when standard output carries an image (decode -o -, rotate to -).
bool ImageToStandardOutput(const Options& o) {
  return o.output == "-" || (o.command == Command::Rotate && o.files.size() == 2 && o.files[1] == "-");
}

// Prints one file's result: its line on standard output (standard error
// when standard output carries an image; none for a success with --quiet,
// except info's report), failures and warnings on standard error, and with
// --verbose what the module reported and the time taken.
void Print(const Options& o, const std::string& file, FileResult r, double milliseconds) {
  if (!r.ok && o.json && o.command == Command::Info)
    r.line = "{\"file\":" + JsonString(file) + ",\"error\":" + JsonString(r.failure) + "}";
  const bool report = o.command == Command::Info;
  FILE* lines = ImageToStandardOutput(o) ? stderr : stdout;
  if (!r.line.empty() && (report || !r.ok || !o.quiet)) std::fprintf(lines, "%s\n", r.line.c_str());
  if (!r.error.empty()) std::fprintf(stderr, "%s\n", r.error.c_str());
  if (o.verbose) {
    if (!r.detail.empty()) std::fprintf(stderr, "%s\n", r.detail.c_str());
    std::fprintf(stderr, "%s: %.1f ms\n", Shown(file).c_str(), milliseconds);
  }
}

// Runs `work` for every file on up to `jobs` threads and prints the results
// in the order of the files. A thread that cannot be started leaves its
// share to the others. Returns the exit status.
int RunBatch(const Options& o, const std::function<FileResult(const std::string&)>& work) {
  std::vector<FileResult> results(o.files.size());
  std::vector<double> milliseconds(o.files.size());
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i = next++; i < o.files.size(); i = next++) {
      const auto start = std::chrono::steady_clock::now();
      try {
        results[i] = Guarded(o.files[i], [&] { return work(o.files[i]); });
      } catch (...) {  // not even the message could be made
        results[i] = FileResult{};
        results[i].ok = false;
      }
      milliseconds[i] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
  };
  const size_t threads = std::min<size_t>(o.jobs, o.files.size());
  std::vector<std::thread> pool;
  try {
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  } catch (const std::exception&) {
  }
  worker();
  for (std::thread& t : pool) t.join();
  int status = 0;
  for (size_t i = 0; i < results.size(); ++i) {
    Print(o, o.files[i], results[i], milliseconds[i]);
    if (!results[i].ok && results[i].error.empty())
      std::fprintf(stderr, "%s: not enough memory\n", Shown(o.files[i]).c_str());
    if (!results[i].ok) status = std::max(status, results[i].usage ? 2 : 1);
  }
  return status;
}

int UsageFailure(const std::string& message) {
  std::fprintf(stderr, "cutconv: %s\nrun 'cutconv --help' for the commands and options\n", message.c_str());
  return 2;
}

// The names of --files-from added to the files; false with the words for
// a list that cannot be read.
bool AddListedFiles(Options* o, std::string* error) {
  if (o->filesFrom == "-") {
    const std::vector<std::string> names = ReadNameList(std::cin, o->nulSeparated);
    o->files.insert(o->files.end(), names.begin(), names.end());
    return true;
  }
  std::ifstream list(o->filesFrom, std::ios::binary);
  if (!list) {
    *error = o->filesFrom + ": cannot open: " + OpenReason(o->filesFrom);
    return false;
  }
  const std::vector<std::string> names = ReadNameList(list, o->nulSeparated);
  o->files.insert(o->files.end(), names.begin(), names.end());
  return true;
}

int Run(int argc, char** argv) {
  const Parsed parsed = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
  switch (parsed.action) {
    case Parsed::Action::Help:
    case Parsed::Action::Version:
      std::fputs(parsed.text.c_str(), stdout);
      return 0;
    case Parsed::Action::UsageError:
      return UsageFailure(parsed.text);
    case Parsed::Action::Run:
      break;
  }
  Options o = parsed.options;
  // Bytes, not text lines: an image, or names that end in NUL.
  const bool binaryIn = std::find(o.files.begin(), o.files.end(), "-") != o.files.end() ||
                        (o.filesFrom == "-" && o.nulSeparated);
  UseBinaryStandardStreams(binaryIn, ImageToStandardOutput(o));
  if (!o.filesFrom.empty()) {
    std::string error;
    if (!AddListedFiles(&o, &error)) {
      std::fprintf(stderr, "cutconv: %s\n", error.c_str());
      return 2;
    }
    if (std::string problem = CheckFileCount(o); !problem.empty()) return UsageFailure(problem);
  }
  if (o.jobs == 0) o.jobs = std::max(1u, std::thread::hardware_concurrency());
  const bool readsStandardInput = std::find(o.files.begin(), o.files.end(), "-") != o.files.end();
  if (readsStandardInput && (o.command == Command::Decode || o.command == Command::Encode) && o.output.empty())
    return UsageFailure("standard input as an input needs -o OUT");
  if (const std::string shared = SharedOutput(o); !shared.empty()) {
    std::fprintf(stderr, "cutconv: %s\n", shared.c_str());
    return 2;
  }
  if (!o.directory.empty()) {
    std::error_code ec;
    fs::create_directories(o.directory, ec);
  }
  // Standard input goes into a temporary file first: the module and the
  // PNG reader work on files.
  Temporaries streams;
  if (readsStandardInput) {
    std::error_code ec;
    const fs::path folder = fs::temp_directory_path(ec);
    const char* name = o.command == Command::Info || o.command == Command::Decode ? "cutconv-stdin.cut"
                                                                                  : "cutconv-stdin.png";
    std::string why;
    gStandardInputCopy = streams.Reserve(((ec ? fs::path(".") : folder) / name).string(), false, &why);
    if (gStandardInputCopy.empty() || !SpoolStandardInput(gStandardInputCopy, &why)) {
      std::fprintf(stderr, "cutconv: standard input: %s\n", why.c_str());
      return 1;
    }
  }
  if (o.command == Command::Rotate) {
    const auto start = std::chrono::steady_clock::now();
    const FileResult r = Guarded(o.files[0], [&] { return DoRotate(o); });
    Print(o, o.files[0], r,
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    return r.ok ? 0 : r.usage ? 2 : 1;
  }
  const Module module(ModulePath(o.modulePath));
  if (!module.ok()) {
    std::fprintf(stderr, "cutconv: %s\n", module.error().c_str());
    return 1;
  }
  if (o.verbose) std::fprintf(stderr, "cutconv: module %s\n", ModulePath(o.modulePath).c_str());
  switch (o.command) {
    case Command::Info: return RunBatch(o, [&](const std::string& f) { return DoInfo(module, o, f); });
    case Command::Decode: return RunBatch(o, [&](const std::string& f) { return DoDecode(module, o, f); });
    default: return RunBatch(o, [&](const std::string& f) { return DoEncode(module, o, f); });
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Per-file failures are caught where they happen; this is for the rest
  // (no memory for the batch itself), which still ends with a message.
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cutconv: %s\n", e.what());
    return 1;
  }
}
