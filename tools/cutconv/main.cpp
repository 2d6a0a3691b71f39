// cutconv: inspect CUT images, decode them to PNG, encode PNG images as CUT
// files with their PAL companions, and rotate PNG images with the bitmap
// kernel. Exit 0 when every file succeeded, 1 when any failed, 2 for a
// usage error.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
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
#include "tools/cutconv/module_path.h"
#include "tools/cutconv/png_io.h"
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
    "common options: --jobs N, --force, --module PATH, --help, --version\n"
    "run 'cutconv COMMAND --help' for a command's options\n";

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
           "input with the extension .png.\n";
  if (command == "encode")
    return "usage: cutconv encode [-o OUT.cut | -d DIR] [--orientation NAME] [--portable]\n"
           "                      [--force] [--jobs N] IN.png...\n"
           "Saves each PNG (palette or grey of 1-8 bits, or any image of at most 256\n"
           "colours) through the module as a CUT file and its PAL companion.\n"
           "--orientation says how the PNG's rows are to be viewed: top-left (default),\n"
           "top-right, bottom-left, bottom-right, right-top, left-top, right-bottom,\n"
           "left-bottom; the save brings them upright.\n"
           "--portable drops the empty packet the module's encoder leaves before the\n"
           "terminator after a final run, which some readers reject.\n";
  if (command == "rotate")
    return "usage: cutconv rotate IN.png OUT.png --angle DEGREES [--nearest | --linear | --cubic]\n"
           "                      [--keep-size] [--fill COLOUR] [--force]\n"
           "Turns the image clockwise by DEGREES (hundredths are kept) with the bitmap\n"
           "kernel. --keep-size keeps the frame instead of growing to the turned picture.\n"
           "--fill is #RRGGBB or index:N (palette images); default black.\n";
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

Options Parse(int argc, char** argv) {
  Options o;
  if (argc < 2) throw UsageError{"no command given"};
  o.command = argv[1];
  auto value = [&](int& i, const char* name) -> std::string {
    if (i + 1 >= argc) throw UsageError{std::string(name) + " needs a value"};
    return argv[++i];
  };
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--json") o.json = true;
    else if (a == "--force") o.force = true;
    else if (a == "--portable") o.portable = true;
    else if (a == "--keep-size") o.keepSize = true;
    else if (a == "--nearest") o.method = 0;
    else if (a == "--linear") o.method = cut::ROTATE_LINEAR;
    else if (a == "--cubic") o.method = cut::ROTATE_CUBIC;
    else if (a == "-o") o.output = value(i, "-o");
    else if (a == "-d") o.directory = value(i, "-d");
    else if (a == "--module") o.modulePath = value(i, "--module");
    else if (a == "--orientation") {
      const std::string name = value(i, "--orientation");
      if (!ParseOrientation(name, &o.orientation)) throw UsageError{"unknown orientation " + name};
    } else if (a == "--jobs") {
      const std::string n = value(i, "--jobs");
      o.jobs = std::atoi(n.c_str());
      if (o.jobs < 1) throw UsageError{"--jobs needs a positive number"};
    } else if (a == "--angle") {
      const std::string n = value(i, "--angle");
      char* end = nullptr;
      o.angle = std::strtod(n.c_str(), &end);
      if (*end != '\0' || !std::isfinite(o.angle) || std::fabs(o.angle) > 2e7)
        throw UsageError{"--angle needs a number of degrees"};
      o.haveAngle = true;
    } else if (a == "--fill") {
      const std::string c = value(i, "--fill");
      if (!ParseFill(c, &o.fill)) throw UsageError{"--fill takes #RRGGBB or index:N"};
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      throw UsageError{"unknown option " + a};
    } else {
      o.files.push_back(a);
    }
  }
  if (o.jobs == 0) o.jobs = std::max(1u, std::thread::hardware_concurrency());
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

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
    else if (c < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else out += static_cast<char>(c);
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

// A temporary name beside `final` that keeps its extension, so that the
// module's companion file gets a temporary name too.
std::string TemporaryFor(const std::string& final) {
  static std::atomic<unsigned> counter{0};
  fs::path p(final);
  fs::path name = p.stem();
  name += ".cutconv-" + std::to_string(counter++) + "-tmp";
  name += p.extension();
  return (p.parent_path() / name).string();
}

Outcome Publish(const std::string& temporary, const std::string& final) {
  std::error_code ec;
  fs::rename(temporary, final, ec);
  if (ec) {
    fs::remove(temporary, ec);
    return {cut::RESULT_WRITE_FAILED, "cannot move the output into place"};
  }
  return {};
}

Outcome RefuseExisting(const Options& o, const std::string& path) {
  if (!o.force && fs::exists(path)) return {cut::RESULT_OPEN_FAILED, path + " exists (use --force)"};
  return {};
}

struct FileResult {
  bool ok = true;
  std::string line;   // standard output
  std::string error;  // standard error
};

FileResult DoInfo(const Module& module, const Options& o, const std::string& file) {
  CutInfo info;
  const Outcome outcome = InspectCut(module, file, &info);
  if (!outcome.ok()) return {false, "", Failure(file, outcome)};
  char text[512];
  if (o.json) {
    std::snprintf(text, sizeof text,
                  "{\"file\":%s,\"width\":%u,\"height\":%u,\"bitsPerPixel\":%u,\"imageSize\":%u,"
                  "\"palette\":\"%s\",\"paletteFile\":%s}",
                  JsonString(file).c_str(), info.width, info.height, info.bitsPerPixel,
                  info.imageSize, PaletteStateName(info.palette),
                  JsonString(info.palettePath).c_str());
  } else {
    const char* palette = info.palette == PaletteState::Found     ? "palette found"
                          : info.palette == PaletteState::Missing ? "palette missing, grey ramp"
                                                                  : "palette invalid";
    std::snprintf(text, sizeof text, "%s: %u x %u, %u bits per pixel, %u bytes, %s (%s)",
                  file.c_str(), info.width, info.height, info.bitsPerPixel, info.imageSize,
                  palette, info.palettePath.c_str());
  }
  return {true, text, ""};
}

FileResult DoDecode(const Module& module, const Options& o, const std::string& file) {
  const std::string output = OutputFor(o, file, ".png");
  if (Outcome refused = RefuseExisting(o, output); !refused.ok()) return {false, "", Failure(file, refused)};
  CutImage cut;
  const Outcome outcome = LoadCut(module, file, &cut);
  if (!outcome.ok()) return {false, "", Failure(file, outcome)};
  FileResult result;
  IndexedImage indexed{cut.width, cut.height, std::move(cut.pixels), std::move(cut.palette)};
  if (indexed.palette.empty()) {
    result.error = file + ": the companion palette is invalid; written with the grey ramp";
    for (uint32_t i = 0; i < 256; ++i) indexed.palette.push_back({uint8_t(i), uint8_t(i), uint8_t(i)});
  }
  const std::string temporary = TemporaryFor(output);
  std::string why;
  if (!WritePng(temporary, IndexedToPng(indexed), &why)) {
    std::error_code ec;
    fs::remove(temporary, ec);
    return {false, "", Failure(file, {cut::RESULT_WRITE_FAILED, why})};
  }
  if (Outcome moved = Publish(temporary, output); !moved.ok()) return {false, "", Failure(file, moved)};
  result.line = file + " -> " + output;
  return result;
}

std::string PalFor(const std::string& cutPath) {
  char path[cut::PAL_PATH_CAPACITY];
  return cut::PalPathFor(cutPath.c_str(), path) ? std::string(path) : std::string();
}

FileResult DoEncode(const Module& module, const Options& o, const std::string& file) {
  const std::string output = OutputFor(o, file, ".cut");
  const std::string outputPal = PalFor(output);
  if (outputPal.empty()) return {false, "", Failure(file, {cut::RESULT_BAD_PARAMETER, "output path too long"})};
  if (Outcome refused = RefuseExisting(o, output); !refused.ok()) return {false, "", Failure(file, refused)};
  if (Outcome refused = RefuseExisting(o, outputPal); !refused.ok()) return {false, "", Failure(file, refused)};
  PngImage png;
  std::string why;
  if (!ReadPng(file, &png, &why)) return {false, "", Failure(file, {cut::RESULT_READ_FAILED, why})};
  IndexedImage indexed;
  if (!PngToIndexed(png, &indexed, &why)) return {false, "", Failure(file, {cut::RESULT_BAD_BPP, why})};
  if (indexed.width > 65535 || indexed.height > 65535)
    return {false, "", Failure(file, {cut::RESULT_BAD_PARAMETER, "a CUT image is at most 65535 x 65535"})};

  const std::string temporary = TemporaryFor(output);
  const std::string temporaryPal = PalFor(temporary);
  auto cleanUp = [&] {
    std::error_code ec;
    fs::remove(temporary, ec);
    if (!temporaryPal.empty()) fs::remove(temporaryPal, ec);
  };
  Outcome outcome = SaveCut(module, temporary, indexed.width, indexed.height, indexed.pixels,
                            indexed.palette, o.orientation);
  if (outcome.ok() && o.portable) outcome = MakePortable(temporary);
  if (outcome.ok() && (temporaryPal.empty() || !fs::exists(temporaryPal)))
    outcome = {cut::RESULT_OPEN_FAILED, "the companion palette was not written"};
  if (!outcome.ok()) {
    cleanUp();
    return {false, "", Failure(file, outcome)};
  }
  if (Outcome moved = Publish(temporaryPal, outputPal); !moved.ok()) {
    cleanUp();
    return {false, "", Failure(file, moved)};
  }
  if (Outcome moved = Publish(temporary, output); !moved.ok()) {
    cleanUp();
    return {false, "", Failure(file, moved)};
  }
  return {true, file + " -> " + output + " + " + outputPal, ""};
}

int32_t CUT_CDECL ShowProgress(int32_t value, uint32_t) {
  std::fprintf(stderr, "\r[%-50.*s] %3d%%", static_cast<int>(value / 2),
               "##################################################", static_cast<int>(value));
  if (value >= 100) std::fputc('\n', stderr);
  return cut::RESULT_OK;
}

FileResult DoRotate(const Options& o) {
  const std::string& input = o.files[0];
  const std::string& output = o.files[1];
  if (Outcome refused = RefuseExisting(o, output); !refused.ok()) return {false, "", Failure(input, refused)};
  PngImage png;
  std::string why;
  if (!ReadPng(input, &png, &why)) return {false, "", Failure(input, {cut::RESULT_READ_FAILED, why})};
  cut::BitmapRecord bitmap{};
  if (!PngToBitmap(png, &bitmap, &why)) {
    cut::FreeBitmap(&bitmap, 1);
    return {false, "", Failure(input, {cut::RESULT_BAD_BPP, why})};
  }
  const bool large = static_cast<uint64_t>(png.width) * png.height >= 4000000;
  if (large && platform::StandardErrorIsTerminal()) cut::SetProgressCallback(ShowProgress, 0);
  const auto hundredths = static_cast<int32_t>(std::lround(o.angle * 100.0));
  const uint32_t flags = (o.keepSize ? 0 : cut::ROTATE_RESIZE) | o.method;
  const int32_t result = cut::RotateBitmap(&bitmap, hundredths, flags, o.fill);
  cut::SetProgressCallback(nullptr, 0);
  if (result != cut::RESULT_OK) {
    cut::FreeBitmap(&bitmap, 1);
    return {false, "", Failure(input, {result, "the rotation failed"})};
  }
  PngImage turned;
  const bool converted = BitmapToPng(&bitmap, png, &turned, &why);
  cut::FreeBitmap(&bitmap, 1);
  if (!converted) return {false, "", Failure(input, {cut::RESULT_READ_FAILED, why})};
  const std::string temporary = TemporaryFor(output);
  if (!WritePng(temporary, turned, &why)) {
    std::error_code ec;
    fs::remove(temporary, ec);
    return {false, "", Failure(input, {cut::RESULT_WRITE_FAILED, why})};
  }
  if (Outcome moved = Publish(temporary, output); !moved.ok()) return {false, "", Failure(input, moved)};
  return {true, input + " -> " + output + " (" + std::to_string(turned.width) + " x " +
                    std::to_string(turned.height) + ")", ""};
}

// Runs `work` for every file on up to `jobs` threads and prints the results
// in the order of the files.
bool RunBatch(const Options& o, const std::function<FileResult(const std::string&)>& work) {
  std::vector<FileResult> results(o.files.size());
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i = next++; i < o.files.size(); i = next++) results[i] = work(o.files[i]);
  };
  const size_t threads = std::min<size_t>(static_cast<size_t>(o.jobs), o.files.size());
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  bool ok = true;
  for (const FileResult& r : results) {
    if (!r.line.empty()) std::printf("%s\n", r.line.c_str());
    if (!r.error.empty()) std::fprintf(stderr, "%s\n", r.error.c_str());
    ok = ok && r.ok;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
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
  if (!o.directory.empty()) {
    std::error_code ec;
    fs::create_directories(o.directory, ec);
  }
  if (o.command == "rotate") {
    const FileResult r = DoRotate(o);
    if (!r.line.empty()) std::printf("%s\n", r.line.c_str());
    if (!r.error.empty()) std::fprintf(stderr, "%s\n", r.error.c_str());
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
