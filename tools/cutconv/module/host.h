// cutconv as a host of the module: loads it at run time, passes its own
// settings block on every call and implements the row callbacks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/bitmap_record.h"
#include "filter/entry_points.h"
#include "runtime/result.h"
#include "platform/dynamic_module.h"
#include "runtime/settings.h"
#include "tools/cutconv/common/limits.h"
#include "tools/cutconv/png/png_io.h"
#include "tools/cutconv/common/test_hooks.h"

namespace cutconv {

// The outcome of one call: a result code, and words for the user when it
// failed. Messages name the code only when the module returned it
// (`byModule`); cutconv's own refusals are told in words alone.
struct Outcome {
  int32_t code = cut::RESULT_OK;
  std::string what;
  bool byModule = false;
  bool ok() const { return code == cut::RESULT_OK; }
};

class Module {
 public:
  // Loads the module from `path`; check ok() and error().
  explicit Module(const std::string& path);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  bool ok() const { return info_ && load_ && save_; }
  const std::string& error() const { return error_; }

  cut::FltInfoFn info() const { return info_; }
  cut::FltLoadFn load() const { return load_; }
  cut::FltSaveFn save() const { return save_; }

 private:
  platform::ModuleHandle handle_ = nullptr;
  cut::FltInfoFn info_ = nullptr;
  cut::FltLoadFn load_ = nullptr;
  cut::FltSaveFn save_ = nullptr;
  std::string error_;
};

// What cutconv's own file operations saw while the module wrote one
// output: a write that fell short or failed, a file that could not be
// created or closed. The module reports a failed write of the CUT file;
// the log says which write it was, and sees the PAL's writes, whose
// failure the module does not report, and the portable rewrite's own.
struct PortableFilter;

struct WriteLog {
  bool failed = false;
  std::string what;
  WriteBudget budget;  // the test hook's full disk
  // With a filter, what the module writes to the CUT file is rewritten
  // into the portable form on its way to the disk (see SaveCutRows).
  PortableFilter* portable = nullptr;
  void Fail(std::string why) {
    if (!failed) what = std::move(why);
    failed = true;
  }
};

// The settings block cutconv passes: the standard file operations and the
// default bitmap values. With a log, writes, creations and closes go
// through cutconv's recording operations, which report into it.
cut::HostSettings MakeHostSettings(WriteLog* log = nullptr);

// The companion palette as a load will find it: a PAL file; missing (the
// grey ramp); present but not a PAL file (no palette); not a file at all,
// such as a directory or a pipe, or a path too long for the module (both
// the grey ramp, as if missing).
enum class PaletteState { Found, Missing, Invalid, NotAFile, PathTooLong };
const char* PaletteStateName(PaletteState state);
// Words for the user when the state hides something (empty otherwise).
std::string PaletteWarning(PaletteState state, const std::string& palettePath);

struct CutInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bitsPerPixel = 0;
  uint32_t imageSize = 0;
  PaletteState palette = PaletteState::Missing;
  std::string palettePath;
};

Outcome InspectCut(const Module& module, const std::string& path, CutInfo* info);


// Receives a CUT image as the module's load delivers it, one line at a time.
class LineSink {
 public:
  virtual ~LineSink() = default;
  // Once, before the first line: the size in the header the load itself
  // read, and the palette the load stored (256 entries; empty when the
  // companion file was not a PAL file).
  virtual Outcome Start(uint32_t width, uint32_t height, const std::vector<Rgb>& palette) = 0;
  // Every line in order, `width` indices.
  virtual Outcome Line(uint32_t index, const uint8_t* pixels) = 0;
};

// What a streamed load delivered.
struct StreamReport {
  uint32_t width = 0;   // the header the load read (0 when it read none)
  uint32_t height = 0;
  uint32_t lines = 0;   // lines the module delivered
  bool partial = false; // a line failed and the rest were filled with index 0
  PaletteState paletteState = PaletteState::Missing;
  std::string palettePath;
};

// Loads the CUT file at `path` into `sink` line by line, holding one line.
// Each line's width is the width of the header the module's load read, so
// a file replaced after any earlier look at it is read as what it now is.
// With `keepPartial`, a line record that is short or does not decode ends
// the module's lines but not the image: the lines from there on reach the
// sink as index 0 and the report says so.
Outcome StreamCut(const Module& module, const std::string& path, LineSink* sink, bool keepPartial,
                  StreamReport* report);

// Gives the rows of an image to save, top first.
class RowSource {
 public:
  virtual ~RowSource() = default;
  // Row `index` as `width` palette indices.
  virtual Outcome Row(uint32_t index, uint8_t* indices) = 0;
};

// Saves a width x height image whose rows `rows` gives, top first, one at
// a time, with its palette, as a CUT file and its PAL companion. Unless
// `exact`, the module's bytes are written in the portable form as they
// come (every line record loses the empty packet the module's encoder
// leaves before the terminator after a final run, which some readers
// refuse; the pixels stay the same), and `shortenedLines` counts the lines so
// shortened. Fails when any write of either file fell short, recording
// into `log`.
Outcome SaveCutRows(const Module& module, const std::string& path, uint32_t width, uint32_t height,
                    RowSource* rows, const std::vector<Rgb>& palette, bool exact, WriteLog* log,
                    uint32_t* shortenedLines);

}  // namespace cutconv
