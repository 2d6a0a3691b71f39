/*
 * Runs the module's load with file operations that watch its reads and a row callback that feeds a
 * sink. The watch copies the header bytes as the module reads them; the first delivered line
 * decodes that copy, which gives the size, and starts the sink. Later lines go straight to the
 * sink, checked for order. Watch and context live on StreamCut's stack and are reached through
 * user words, so they are valid only during that call. Afterwards StreamCut weighs the sink's
 * failure first, then the module's result, then the line count.
 */
#include "tools/cutconv/module/load.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>

#include "bitmap/bitmap_record.h"
#include "filter/cut_file.h"
#include "platform/palette.h"
#include "runtime/file_io.h"
#include "runtime/settings.h"
#include "tools/cutconv/common/reasons.h"
#include "tools/cutconv/common/test_hooks.h"
#include "tools/cutconv/module/cut_diagnosis.h"
#include "tools/cutconv/module/host_settings.h"

namespace cutconv {

using namespace cut;

namespace {

// What the module's load reads through cutconv's file operations: the CUT
// file's handle, and the size in the header it read, so that the lines are
// taken at the width the module decodes them to.
struct LoadWatch {
  // Borrowed from the caller's string, which outlives the load.
  const char* path;
  IoHandle cut = -1;
  int64_t position = 0;  // in the CUT file
  uint8_t header[CUT_HEADER_BYTES] = {};
  uint32_t headerBytes = 0;  // of header[] read at the file's start
};

LoadWatch* WatchOf(cut::HostWord userData) {
  return reinterpret_cast<LoadWatch*>(static_cast<uintptr_t>(userData));
}

IoHandle CUT_CDECL WatchOpen(const char* path, int32_t openFlags, int32_t permissionFlags,
                             cut::HostWord userData) {
  LoadWatch* watch = WatchOf(userData);
  const IoHandle handle = DefaultOpen(path, openFlags, permissionFlags, 0);
  // The path is compared as text, so the module has to open the very name the request gave it.
  // Files opened while a handle is already watched, such as a palette, pass through unwatched.
  if (!IoOpenFailed(handle) && IoOpenFailed(watch->cut) && path != nullptr &&
      std::strcmp(path, watch->path) == 0) {
    watch->cut = handle;
    watch->position = 0;
    TestHoldRead(path);
  }
  return handle;
}

int32_t CUT_CDECL WatchRead(IoHandle handle, void* buffer, int32_t count, cut::HostWord userData) {
  LoadWatch* watch = WatchOf(userData);
  const int32_t got = DefaultRead(handle, buffer, count, 0);
  // The header may arrive in several reads, so each byte is placed by its file position: a read
  // starting at position 2 puts buffer[0] into header[2].
  if (handle == watch->cut && got > 0) {
    // The bytes of this read that fall within the header (none while the
    // position is unknown).
    for (int64_t at = watch->position; at >= 0 && at < CUT_HEADER_BYTES && at < watch->position + got; ++at) {
      watch->header[at] = static_cast<const uint8_t*>(buffer)[at - watch->position];
      // Taking the maximum keeps the count from dropping when the module goes back and reads the
      // start again.
      watch->headerBytes = std::max<uint32_t>(watch->headerBytes, static_cast<uint32_t>(at + 1));
    }
    watch->position += got;
  }
  return got;
}

int32_t CUT_CDECL WatchSeek(IoHandle handle, int32_t offset, int32_t origin, cut::HostWord userData) {
  LoadWatch* watch = WatchOf(userData);
  const int32_t result = DefaultSeek(handle, offset, origin, 0);
  // The result is a 32-bit position (past 2 GiB it reads as negative), or -1
  // after a failure, when the position is unknown: no header bytes then.
  if (handle == watch->cut) watch->position = result == -1 ? -1 : int64_t{static_cast<uint32_t>(result)};
  return result;
}

int32_t CUT_CDECL WatchClose(IoHandle handle, cut::HostWord userData) {
  LoadWatch* watch = WatchOf(userData);
  // Forgotten on close so that a reused handle number is not watched by mistake. The header copy
  // stays, because the sink may still have to be started after the load has returned.
  if (handle == watch->cut) watch->cut = -1;
  return DefaultClose(handle, 0);
}

struct LoadContext {
  LoadWatch* watch;
  LineSink* sink;
  uint32_t width = 0;
  uint32_t height = 0;
  // Both the number of lines the sink has accepted and the index expected next.
  uint32_t lines = 0;
  bool started = false;
  // Kept here because the callback can return only a code to the module; StreamCut hands back the
  // full words.
  Outcome failure{};  // the sink's, or cutconv's own
};

// Gives no colours for a null handle and otherwise exactly 256: if only 16 entries come back, 16
// to 255 are black.
std::vector<Rgb> PaletteOf(platform::PaletteHandle palette) {
  std::vector<Rgb> colours;
  if (palette == 0) return colours;
  platform::PaletteEntry entries[256] = {};
  const uint32_t got = platform::GetLogicalPaletteEntries(palette, 0, 256, entries);
  for (uint32_t i = 0; i < 256; ++i) {
    const platform::PaletteEntry e = i < got ? entries[i] : platform::PaletteEntry{};
    colours.push_back({e.red, e.green, e.blue});
  }
  return colours;
}

// Starts the sink with the header the load read; false when it has none.
bool StartSink(LoadContext* context, platform::PaletteHandle palette) {
  const LoadWatch& watch = *context->watch;
  CutHeader header{};
  // Without a complete and valid header there is no width to give the sink, so no line can be
  // passed on.
  if (watch.headerBytes < CUT_HEADER_BYTES ||
      CheckCutHeader(std::span<const uint8_t, CUT_HEADER_BYTES>(watch.header), &header) != CutReason::kNone) {
    context->failure = Fail(RESULT_BAD_FORMAT, "the module delivered a line without reading the file's header");
    return false;
  }
  context->width = header.width;
  context->height = header.height;
  // Set before Start runs, so that a Start which fails is not called a second time.
  context->started = true;
  try {
    context->failure = context->sink->Start(context->width, context->height, PaletteOf(palette));
  } catch (const std::bad_alloc&) {  // nothing may be thrown into the module
    context->failure = Fail(RESULT_NO_MEMORY, "not enough memory");
  }
  return context->failure.ok();
}

// The sink is started from inside the first call, with the palette the bitmap holds at that
// moment.
int32_t CUT_CDECL CollectLine(cut::HostWord user, BitmapRecord* bitmap, uint8_t* line, int32_t,
                              int32_t index, int32_t, cut::HostWord) {
  auto* context = reinterpret_cast<LoadContext*>(static_cast<uintptr_t>(user));
  if (!context->started && !StartSink(context, bitmap != nullptr ? bitmap->palette : 0))
    return context->failure.code == RESULT_OK ? RESULT_BAD_PARAMETER : context->failure.code;
  if (index < 0 || static_cast<uint32_t>(index) != context->lines || context->lines >= context->height) {
    context->failure = Fail(RESULT_BAD_PARAMETER, "the module delivered a line out of order");
    return RESULT_BAD_PARAMETER;
  }
  try {
    context->failure = context->sink->Line(context->lines, line);
  } catch (const std::bad_alloc&) {
    context->failure = Fail(RESULT_NO_MEMORY, "not enough memory");
  }
  if (!context->failure.ok()) return context->failure.code;
  // Counted only once the sink has taken the line, so after a failure this is the first line still
  // missing.
  ++context->lines;
  return RESULT_OK;
}

}  // namespace

Outcome StreamCut(const Module& module, const std::string& path, LineSink* sink, bool keepPartial,
                  StreamReport* report) {
  *report = {};
  // Probed before the load and used for the report; the colours the sink gets come from the load
  // itself.
  report->paletteState = ProbePalette(path, &report->palettePath);
  LoadWatch watch{path.c_str()};
  HostSettings settings = MakeHostSettings();
  settings.io.open = WatchOpen;
  settings.io.read = WatchRead;
  settings.io.seek = WatchSeek;
  settings.io.close = WatchClose;
  settings.io.userData = static_cast<cut::HostWord>(reinterpret_cast<uintptr_t>(&watch));
  BitmapRecord bitmap{};
  LoadContext context{&watch, sink};
  LoadRequest request{};
  request.fileName = path.c_str();
  request.bitmap = &bitmap;
  request.rowCallback = CollectLine;
  request.callbackUserData = static_cast<cut::HostWord>(reinterpret_cast<uintptr_t>(&context));
  request.settings = &settings;
  TestSwapBeforeLoad(path.c_str());
  const int32_t result = module.load()(&request);
  // The palette belongs to this host once the load stored it.
  struct ReleasePalette {
    platform::PaletteHandle palette;
    // Frees the palette on every return below, yet late enough for the partial path to read its
    // colours first.
    ~ReleasePalette() {
      if (palette != 0) platform::DeleteDrawingObject(palette);
    }
  } release{bitmap.palette};
  report->width = context.width;
  report->height = context.height;
  report->lines = context.lines;
  // Checked before the module's result, which could at best repeat the code and would lose the
  // words.
  if (!context.failure.ok()) return context.failure;
  // When the very first line fails, no callback has started the sink, so it is started here from
  // the watched header.
  if (result == RESULT_READ_FAILED && keepPartial && (context.started || StartSink(&context, bitmap.palette))) {
    // Copied again because StartSink may only just have set them.
    report->width = context.width;
    report->height = context.height;
    std::vector<uint8_t> zeros(context.width, 0);
    for (uint32_t y = context.lines; y < context.height; ++y) {
      Outcome filled = sink->Line(y, zeros.data());
      if (!filled.ok()) return filled;
    }
    report->partial = true;
    return {};
  }
  if (result != RESULT_OK) {
    std::string what = result == RESULT_READ_FAILED ? "a line record is short or does not decode"
                       : result == RESULT_BAD_FORMAT ? "not a well-formed CUT file"
                       : result == RESULT_OPEN_FAILED ? "cannot open: " + OpenReason(path)
                                                      : "the file could not be loaded";
    if (result == RESULT_READ_FAILED && context.lines == 0) what = "not a well-formed CUT file: " + what;
    if (result == RESULT_OPEN_FAILED) return Fail(result, what);  // the system's reason says it all
    return ModuleFail(result, what + DiagnoseCut(path, static_cast<int32_t>(context.lines)));
  }
  // A result of OK is not enough: a load that ends after 5 of 10 lines is still a failure here.
  if (!context.started || context.lines != context.height)
    return Fail(RESULT_READ_FAILED, "the module delivered " + std::to_string(context.lines) + " of the " +
                                        std::to_string(context.height) + " lines its header names" +
                                        DiagnoseCut(path, static_cast<int32_t>(context.lines)));
  return {};
}

}  // namespace cutconv
