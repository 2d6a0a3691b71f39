// cutconv: inspect CUT images, decode them to PNG, encode PNG images as CUT
// files with their PAL companions, and rotate PNG images with the bitmap
// kernel. Exit 0 when every file succeeded, 1 when any failed (each file's
// failure is its own: the others are still converted), 2 for a usage error
// or a batch refused before it started.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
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
#include "tools/cutconv/png_io.h"
#include "tools/cutconv/publish.h"
#include "transform/view_orientation.h"
#include "transform/rotate.h"

namespace fs = std::filesystem;
using namespace cutconv;

namespace {

constexpr const char* kVersion = "cutconv " CUTCONV_VERSION;

const char* kUsage =
    "usage: cutconv COMMAND [OPTIONS] FILE...\n"
    "\n"
    "commands:\n"
    "  info FILE.cut...            report size, depth and companion palette (--json)\n"
    "  decode FILE.cut...          convert to PNG (-o OUT.png | -d DIR)\n"
    "  encode IN.png...            convert to CUT + PAL (-o OUT.cut | -d DIR)\n"
    "  rotate IN.png OUT.png       turn by --angle DEGREES\n"
    "\n"
    "common options: --jobs N, --force, --max-pixels N, --module PATH, --help, --version\n"
    "run 'cutconv COMMAND --help' for a command's options\n"
    "exit status: 0 every file done, 1 some file failed, 2 usage error or outputs shared\n";

const char* CommandHelp(const std::string& command) {
  if (command == "info")
    return "usage: cutconv info [--json] [--jobs N] FILE.cut...\n"
           "Reports what the module's fltInfo says (width, height, bits per pixel, padded\n"
           "image size) and the companion palette: found, missing (the grey ramp applies)\n"
           "or invalid. One line per file; --json gives one JSON object per line.\n";
  if (command == "decode")
    return "usage: cutconv decode [-o OUT.png | -d DIR] [--force] [--jobs N] FILE.cut...\n"
           "Loads each file through the module into an 8-bit palette PNG (a grey PNG when\n"
           "the palette is the exact grey ramp). Without -o or -d the PNG goes beside the\n"
           "input with the extension .png. Images above --max-pixels (default 67108864,\n"
           "8192 x 8192) are refused.\n";
  if (command == "encode")
    return "usage: cutconv encode [-o OUT.cut | -d DIR] [--orientation NAME] [--portable]\n"
           "                      [--force] [--jobs N] IN.png...\n"
           "Saves each PNG (palette or grey of 1-8 bits, or any image of at most 256\n"
           "colours) through the module as a CUT file and its PAL companion.\n"
           "--orientation says how the PNG's rows are to be viewed: top-left (default),\n"
           "top-right, bottom-left, bottom-right, right-top, left-top, right-bottom,\n"
           "left-bottom; the save brings them upright.\n"
           "--portable drops the empty packet the module's encoder leaves before the\n"
           "terminator after a final run, which some readers reject.\n"
           "A CUT image is at most 65535 x 65535; PNGs above --max-pixels (default\n"
           "67108864) are refused before they are read.\n";
  if (command == "rotate")
    return "usage: cutconv rotate IN.png OUT.png --angle DEGREES [--nearest | --linear | --cubic]\n"
           "                      [--keep-size] [--fill COLOUR] [--force] [--max-pixels N]\n"
           "Turns the image clockwise by DEGREES (hundredths are kept) with the bitmap\n"
           "kernel. --keep-size keeps the frame instead of growing to the turned picture.\n"
           "--fill is #RRGGBB or index:N (palette images); default black.\n"
           "The image and the turned frame are each held to --max-pixels.\n";
  return nullptr;
}

struct Options {
  std::string command;
  std::vector<std::string> files;
  std::string output;
  std::string directory;
  std::string modulePath;
  bool json = false;
  bool force = false;
  bool portable = false;
  uint32_t orientation = cut::PERSPECTIVE_TOP_LEFT;
  int jobs = 0;
  uint64_t maxPixels = kDefaultMaxPixels;
  bool haveAngle = false;
  double angle = 0;
  uint32_t method = 0;
  bool keepSize = false;
  uint32_t fill = 0;
};

struct UsageError {
  std::string message;
};

bool ParseOrientation(const std::string& name, uint32_t* value) {
  static const std::pair<const char*, uint32_t> kNames[] = {
      {"top-left", cut::PERSPECTIVE_TOP_LEFT},         {"top-right", cut::PERSPECTIVE_TOP_RIGHT},
      {"bottom-left", cut::PERSPECTIVE_BOTTOM_LEFT},   {"bottom-right", cut::PERSPECTIVE_BOTTOM_RIGHT},
      {"right-top", cut::PERSPECTIVE_RIGHT_TOP},       {"left-top", cut::PERSPECTIVE_LEFT_TOP},
      {"right-bottom", cut::PERSPECTIVE_RIGHT_BOTTOM}, {"left-bottom", cut::PERSPECTIVE_LEFT_BOTTOM}};
  for (const auto& [text, code] : kNames)
    if (name == text) {
      *value = code;
      return true;
    }
  return false;
}

bool ParseFill(const std::string& text, uint32_t* colour) {
  if (text.size() == 7 && text[0] == '#') {
    char* end = nullptr;
    const unsigned long rgb = std::strtoul(text.c_str() + 1, &end, 16);
    if (*end != '\0') return false;
    *colour = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
    return true;
  }
  if (text.rfind("index:", 0) == 0) {
    char* end = nullptr;
    const unsigned long index = std::strtoul(text.c_str() + 6, &end, 10);
    if (*end != '\0' || index > 255 || text.size() == 6) return false;
    *colour = cut::COLOUR_INDEX_FLAG | static_cast<uint32_t>(index);
    return true;
  }
  return false;
}

// A positive decimal number of at most 19 digits, or false.
bool ParseCount(const std::string& text, uint64_t* value) {
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *value = std::strtoull(text.c_str(), nullptr, 10);
  return *value > 0;
}

// The options, one row each: its name, whether a value follows it, and what
// it sets. Parse reads the command line through this table only, so that a
// new option, or a new way to spell one, is one place to change.
struct OptionRow {
  const char* name;
  bool takesValue;
  void (*apply)(Options& o, const std::string& value);
};

const OptionRow kOptions[] = {
    {"--json", false, [](Options& o, const std::string&) { o.json = true; }},
    {"--force", false, [](Options& o, const std::string&) { o.force = true; }},
    {"--portable", false, [](Options& o, const std::string&) { o.portable = true; }},
    {"--keep-size", false, [](Options& o, const std::string&) { o.keepSize = true; }},
    {"--nearest", false, [](Options& o, const std::string&) { o.method = 0; }},
    {"--linear", false, [](Options& o, const std::string&) { o.method = cut::ROTATE_LINEAR; }},
    {"--cubic", false, [](Options& o, const std::string&) { o.method = cut::ROTATE_CUBIC; }},
    {"-o", true, [](Options& o, const std::string& v) { o.output = v; }},
    {"-d", true, [](Options& o, const std::string& v) { o.directory = v; }},
    {"--module", true, [](Options& o, const std::string& v) { o.modulePath = v; }},
    {"--orientation", true,
     [](Options& o, const std::string& v) {
       if (!ParseOrientation(v, &o.orientation)) throw UsageError{"unknown orientation " + v};
     }},
    {"--jobs", true,
     [](Options& o, const std::string& v) {
       uint64_t n = 0;
       if (!ParseCount(v, &n) || n > 1024) throw UsageError{"--jobs needs a number from 1 to 1024"};
       o.jobs = static_cast<int>(n);
     }},
    {"--max-pixels", true,
     [](Options& o, const std::string& v) {
       if (!ParseCount(v, &o.maxPixels)) throw UsageError{"--max-pixels needs a positive number"};
     }},
    {"--angle", true,
     [](Options& o, const std::string& v) {
       char* end = nullptr;
       o.angle = std::strtod(v.c_str(), &end);
       if (v.empty() || *end != '\0' || !std::isfinite(o.angle) || std::fabs(o.angle) > 2e7)
         throw UsageError{"--angle needs a number of degrees"};
       o.haveAngle = true;
     }},
    {"--fill", true,
     [](Options& o, const std::string& v) {
       if (!ParseFill(v, &o.fill)) throw UsageError{"--fill takes #RRGGBB or index:N"};
     }},
};

Options Parse(int argc, char** argv) {
  Options o;
  if (argc < 2) throw UsageError{"no command given"};
  o.command = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.empty() || a[0] != '-' || a == "-") {
      o.files.push_back(a);
      continue;
    }
    const OptionRow* option = nullptr;
    for (const OptionRow& candidate : kOptions)
      if (a == candidate.name) option = &candidate;
    if (option == nullptr) throw UsageError{"unknown option " + a};
    std::string value;
    if (option->takesValue) {
      if (i + 1 >= argc) throw UsageError{a + " needs a value"};
      value = argv[++i];
    }
    option->apply(o, value);
  }
  if (o.jobs == 0) o.jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (!o.output.empty() && !o.directory.empty()) throw UsageError{"give -o or -d, not both"};
  if (o.command == "rotate") {
    if (o.files.size() != 2) throw UsageError{"rotate takes IN.png and OUT.png"};
    if (!o.haveAngle) throw UsageError{"rotate needs --angle DEGREES"};
  } else if (o.files.empty()) {
    throw UsageError{"no input files"};
  }
  if (!o.output.empty() && o.files.size() != 1) throw UsageError{"-o takes one input file; use -d DIR"};
  return o;
}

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

std::string Failure(const std::string& file, const Outcome& outcome) {
  const char* name = cut::ResultName(outcome.code);
  return file + ": " + outcome.what + " (" + (name ? name : std::to_string(outcome.code)) + ")";
}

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
  if (o.command == "decode") return {OutputFor(o, input, ".png")};
  if (o.command == "encode") {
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
  std::string line;   // standard output
  std::string error;  // standard error: the failure, or warnings
};

FileResult Failed(const std::string& file, const Outcome& outcome) {
  return {false, "", Failure(file, outcome)};
}

// Runs one file's work; whatever it throws (no memory, above all) is that
// file's failure, and its temporaries are gone by then.
FileResult Guarded(const std::string& file, const std::function<FileResult()>& work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return Failed(file, {cut::RESULT_NO_MEMORY, "not enough memory"});
  } catch (const std::exception& e) {
    return Failed(file, {cut::RESULT_NO_MEMORY, e.what()});
  }
}

void AddWarning(FileResult* result, const std::string& file, const std::string& warning) {
  if (warning.empty()) return;
  if (!result->error.empty()) result->error += '\n';
  result->error += file + ": " + warning;
}

const char* PaletteText(PaletteState state) {
  switch (state) {
    case PaletteState::Found: return "palette found";
    case PaletteState::Missing: return "palette missing, grey ramp";
    case PaletteState::Invalid: return "palette invalid";
    case PaletteState::NotAFile: return "palette not a file, grey ramp";
    case PaletteState::PathTooLong: return "palette path too long for the module, grey ramp";
  }
  return "?";
}

FileResult DoInfo(const Module& module, const Options& o, const std::string& file) {
  CutInfo info;
  const Outcome outcome = InspectCut(module, file, &info);
  if (!outcome.ok()) return Failed(file, outcome);
  FileResult result;
  if (o.json) {
    result.line = "{\"file\":" + JsonString(file) + ",\"width\":" + std::to_string(info.width) +
                  ",\"height\":" + std::to_string(info.height) +
                  ",\"bitsPerPixel\":" + std::to_string(info.bitsPerPixel) +
                  ",\"imageSize\":" + std::to_string(info.imageSize) + ",\"palette\":\"" +
                  PaletteStateName(info.palette) + "\",\"paletteFile\":" +
                  JsonString(info.palettePath) + "}";
  } else {
    result.line = file + ": " + std::to_string(info.width) + " x " + std::to_string(info.height) +
                  ", " + std::to_string(info.bitsPerPixel) + " bits per pixel, " +
                  std::to_string(info.imageSize) + " bytes, " + PaletteText(info.palette) + " (" +
                  info.palettePath + ")";
  }
  if (info.palette == PaletteState::NotAFile || info.palette == PaletteState::PathTooLong)
    AddWarning(&result, file, PaletteWarning(info.palette, info.palettePath));
  return result;
}

FileResult DoDecode(const Module& module, const Options& o, const std::string& file) {
  const std::string output = OutputFor(o, file, ".png");
  if (Outcome refused = RefuseExisting(o, output); !refused.ok()) return Failed(file, refused);
  CutImage cut;
  const Outcome outcome = LoadCut(module, file, ImageLimits{o.maxPixels}, &cut);
  if (!outcome.ok()) return Failed(file, outcome);
  FileResult result;
  IndexedImage indexed{cut.width, cut.height, std::move(cut.pixels), std::move(cut.palette)};
  if (indexed.palette.empty()) {
    AddWarning(&result, file, PaletteWarning(PaletteState::Invalid, cut.palettePath) +
                                  "; written with the grey ramp");
    for (uint32_t i = 0; i < 256; ++i) indexed.palette.push_back({uint8_t(i), uint8_t(i), uint8_t(i)});
  } else {
    AddWarning(&result, file, PaletteWarning(cut.paletteState, cut.palettePath));
  }
  const PngImage png = IndexedToPng(indexed);
  indexed.pixels = {};
  Temporaries temporaries;
  std::string why;
  const std::string temporary = temporaries.Reserve(output, false, &why);
  if (temporary.empty()) return Failed(file, {cut::RESULT_OPEN_FAILED, why});
  if (!WritePng(temporary, png, &why)) return Failed(file, {cut::RESULT_WRITE_FAILED, why});
  if (Outcome moved = PublishFile(temporary, output, o.force); !moved.ok()) return Failed(file, moved);
  result.line = file + " -> " + output;
  return result;
}

FileResult DoEncode(const Module& module, const Options& o, const std::string& file) {
  const std::string output = OutputFor(o, file, ".cut");
  const std::string outputPal = CompanionFor(output);
  if (outputPal.empty()) return Failed(file, {cut::RESULT_BAD_PARAMETER, "output path too long"});
  if (Outcome refused = RefuseExisting(o, output); !refused.ok()) return Failed(file, refused);
  if (Outcome refused = RefuseExisting(o, outputPal); !refused.ok()) return Failed(file, refused);
  // The CUT header holds 16-bit sizes.
  const ImageLimits limits{o.maxPixels, 65535, 65535};
  PngImage png;
  std::string why;
  if (!ReadPng(file, &png, &why, limits)) return Failed(file, {cut::RESULT_READ_FAILED, why});
  IndexedImage indexed;
  if (!PngToIndexed(png, &indexed, &why)) return Failed(file, {cut::RESULT_BAD_BPP, why});
  png = {};

  Temporaries temporaries;
  const std::string temporary = temporaries.Reserve(output, true, &why);
  if (temporary.empty()) return Failed(file, {cut::RESULT_OPEN_FAILED, why});
  const std::string temporaryPal = CompanionFor(temporary);
  WriteLog log;
  Outcome outcome = SaveCut(module, temporary, indexed.width, indexed.height, indexed.pixels,
                            indexed.palette, o.orientation, &log);
  if (outcome.ok() && o.portable) outcome = MakePortable(temporary, &log);
  // The module does not report a PAL file it could not create.
  std::error_code ec;
  if (outcome.ok() && fs::file_size(temporaryPal, ec) != cut::PAL_FILE_BYTES)
    outcome = {cut::RESULT_WRITE_FAILED, "the companion palette was not written in full"};
  if (!outcome.ok()) return Failed(file, outcome);
  if (Outcome moved = PublishPair(temporary, temporaryPal, output, outputPal, o.force); !moved.ok())
    return Failed(file, moved);
  return {true, file + " -> " + output + " + " + outputPal, ""};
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
  ~BitmapGuard() { cut::FreeBitmap(&record, 1); }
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

FileResult DoRotate(const Options& o) {
  const std::string& input = o.files[0];
  const std::string& output = o.files[1];
  if (Outcome refused = RefuseExisting(o, output); !refused.ok()) return Failed(input, refused);
  const ImageLimits limits{o.maxPixels};
  PngImage png;
  std::string why;
  if (!ReadPng(input, &png, &why, limits)) return Failed(input, {cut::RESULT_READ_FAILED, why});
  if (!o.keepSize) {
    uint64_t width = 0, height = 0;
    TurnedFrame(png.width, png.height, o.angle, &width, &height);
    if (std::string refused = CheckImageSize(width, height, limits); !refused.empty())
      return Failed(input, {cut::RESULT_NO_MEMORY, "the turned frame: " + refused});
  }
  BitmapGuard bitmap;
  if (!PngToBitmap(png, &bitmap.record, &why)) return Failed(input, {cut::RESULT_BAD_BPP, why});
  const bool large = static_cast<uint64_t>(png.width) * png.height >= 4000000;
  if (large && platform::StandardErrorIsTerminal()) cut::SetProgressCallback(ShowProgress, 0);
  const auto hundredths = static_cast<int32_t>(std::lround(o.angle * 100.0));
  const uint32_t flags = (o.keepSize ? 0 : cut::ROTATE_RESIZE) | o.method;
  const int32_t result = cut::RotateBitmap(&bitmap.record, hundredths, flags, o.fill);
  cut::SetProgressCallback(nullptr, 0);
  if (result != cut::RESULT_OK) return Failed(input, {result, "the rotation failed"});
  const uint64_t turnedWidth = static_cast<uint32_t>(bitmap.record.width);
  const uint64_t turnedHeight = static_cast<uint32_t>(bitmap.record.height);
  if (std::string refused = CheckImageSize(turnedWidth, turnedHeight, limits); !refused.empty())
    return Failed(input, {cut::RESULT_NO_MEMORY, "the turned frame: " + refused});
  png.pixels = {};
  PngImage turned;
  if (!BitmapToPng(&bitmap.record, png, &turned, &why)) return Failed(input, {cut::RESULT_READ_FAILED, why});
  cut::FreeBitmap(&bitmap.record, 1);
  bitmap.record = {};
  Temporaries temporaries;
  const std::string temporary = temporaries.Reserve(output, false, &why);
  if (temporary.empty()) return Failed(input, {cut::RESULT_OPEN_FAILED, why});
  if (!WritePng(temporary, turned, &why)) return Failed(input, {cut::RESULT_WRITE_FAILED, why});
  if (Outcome moved = PublishFile(temporary, output, o.force); !moved.ok()) return Failed(input, moved);
  return {true, input + " -> " + output + " (" + std::to_string(turned.width) + " x " +
                    std::to_string(turned.height) + ")", ""};
}

void Print(const FileResult& r) {
  if (!r.line.empty()) std::printf("%s\n", r.line.c_str());
  if (!r.error.empty()) std::fprintf(stderr, "%s\n", r.error.c_str());
}

// Runs `work` for every file on up to `jobs` threads and prints the results
// in the order of the files. A thread that cannot be started leaves its
// share to the others.
bool RunBatch(const Options& o, const std::function<FileResult(const std::string&)>& work) {
  std::vector<FileResult> results(o.files.size());
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i = next++; i < o.files.size(); i = next++) {
      try {
        results[i] = Guarded(o.files[i], [&] { return work(o.files[i]); });
      } catch (...) {  // not even the message could be made
        results[i] = FileResult{};
        results[i].ok = false;
      }
    }
  };
  const size_t threads = std::min<size_t>(static_cast<size_t>(o.jobs), o.files.size());
  std::vector<std::thread> pool;
  try {
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  } catch (const std::exception&) {
  }
  worker();
  for (std::thread& t : pool) t.join();
  bool ok = true;
  for (size_t i = 0; i < results.size(); ++i) {
    const FileResult& r = results[i];
    Print(r);
    if (!r.ok && r.error.empty()) std::fprintf(stderr, "%s: not enough memory\n", o.files[i].c_str());
    ok = ok && r.ok;
  }
  return ok;
}

int Run(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--version") == 0)) {
    std::printf("%s\n", kVersion);
    return 0;
  }
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0)) {
    std::printf("%s", kUsage);
    return 0;
  }
  if (argc >= 3) {
    for (int i = 2; i < argc; ++i)
      if (std::strcmp(argv[i], "--help") == 0) {
        const char* help = CommandHelp(argv[1]);
        std::printf("%s", help ? help : kUsage);
        return help ? 0 : 2;
      }
  }
  Options o;
  try {
    o = Parse(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "cutconv: %s\n%s", e.message.c_str(), kUsage);
    return 2;
  }
  if (!CommandHelp(o.command)) {
    std::fprintf(stderr, "cutconv: unknown command %s\n%s", o.command.c_str(), kUsage);
    return 2;
  }
  if (const std::string shared = SharedOutput(o); !shared.empty()) {
    std::fprintf(stderr, "cutconv: %s\n", shared.c_str());
    return 2;
  }
  if (!o.directory.empty()) {
    std::error_code ec;
    fs::create_directories(o.directory, ec);
  }
  if (o.command == "rotate") {
    const FileResult r = Guarded(o.files[0], [&] { return DoRotate(o); });
    Print(r);
    return r.ok ? 0 : 1;
  }
  const Module module(ModulePath(o.modulePath));
  if (!module.ok()) {
    std::fprintf(stderr, "cutconv: %s\n", module.error().c_str());
    return 1;
  }
  bool ok = false;
  if (o.command == "info") ok = RunBatch(o, [&](const std::string& f) { return DoInfo(module, o, f); });
  else if (o.command == "decode") ok = RunBatch(o, [&](const std::string& f) { return DoDecode(module, o, f); });
  else ok = RunBatch(o, [&](const std::string& f) { return DoEncode(module, o, f); });
  return ok ? 0 : 1;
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
