/*
 * Runs a filter module's info, load and save entries, supplying the file operations and callbacks
 * they use. On a load, the Watch operations copy the header as the module reads it, so that
 * CollectLine can start the sink with that size and pass the lines on in order. On a save, rows
 * come from a RowSource, and the module's writes go through a WriteLog and, unless `exact` is set,
 * a PortableFilter. Callbacks find their state through pointers packed in host words, so those
 * objects must outlive the module call. A failure kept there outranks the module's own result.
 */
#include "tools/cutconv/module/host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "filter/cut_codec.h"
#include "filter/cut_file.h"
#include "filter/pal_file.h"
#include "runtime/byte_order.h"
#include "runtime/result.h"
#include "platform/palette.h"
#include "runtime/file_io.h"
#include "tools/cutconv/module/cut_diagnosis.h"
#include "tools/cutconv/common/native_path.h"
#include "tools/cutconv/common/reasons.h"

namespace cutconv {

using namespace cut;

// A failure is kept in error_ and not thrown. InspectCut, StreamCut and RunSave call the entries
// without testing them, so the caller must have checked the module first.
Module::Module(const std::string& path) {
  handle_ = platform::LoadDynamicModule(path.c_str());
  if (!handle_) {
    const char* why = platform::DynamicModuleError();
    error_ = "cannot load the module " + path + (why ? std::string(": ") + why : "");
    return;
  }
  info_ = reinterpret_cast<FltInfoFn>(platform::FindModuleEntry(handle_, "fltInfo", 100));
  load_ = reinterpret_cast<FltLoadFn>(platform::FindModuleEntry(handle_, "fltLoad", 101));
  save_ = reinterpret_cast<FltSaveFn>(platform::FindModuleEntry(handle_, "fltSave", 102));
  if (!ok()) error_ = "the module " + path + " lacks its entry points";
}

Module::~Module() {
  // The entry pointers lead into the loaded module, so none of them may be called after this.
  if (handle_) platform::UnloadDynamicModule(handle_);
}

// The portable form written as the module writes: the filter's splitter
// takes the CUT file's bytes apart as they come, and each whole record goes
// on in its portable form (PortableCutLineCount), through a buffer.
struct PortableFilter {
  std::string path;   // the CUT file the module creates
  // -1 until RecordingOpen sees the CUT file opened, and again once RecordingClose has finished
  // it, so it also tells RunSave whether buffered bytes are still waiting.
  IoHandle handle = -1;
  // RunSave sets this before the module runs; Flush and Push use it without a null test.
  WriteLog* log = nullptr;
  uint32_t width = 0;
  // The splitter is given `this` as its callback context, so the filter must stay at one address
  // while in use; RunSave holds it by unique_ptr.
  CutRecordSplitter splitter{&PortableFilter::OnHeader, &PortableFilter::OnRecord, this};
  std::vector<uint8_t> out;
  uint32_t shortenedLines = 0;
  // Never reset: after the first failure Flush writes nothing more and only empties the buffer.
  bool failed = false;

  // Collects output and writes it out once 65536 bytes are waiting. True does not prove that the
  // bytes reached the file: an error can surface at a later flush, and after a failure small
  // pieces are still taken in.
  bool Emit(const uint8_t* bytes, size_t n) {
    out.insert(out.end(), bytes, bytes + n);
    return out.size() < (size_t{1} << 16) || Flush();
  }
  bool Flush() {
    size_t at = 0;
    while (!failed && at < out.size()) {
      const auto chunk = static_cast<uint32_t>(std::min<size_t>(out.size() - at, size_t{1} << 20));
      // The budget may grant less than was asked. With a chunk of 1000 and a grant of 600, 600
      // bytes are written and the comparison with 1000 then reports the failure. A grant of 0 must
      // not reach DefaultWrite, where a count of 0 cuts the file off, so it becomes -1 here.
      const uint32_t allowed = log->budget.Allow(chunk);
      const int32_t written = allowed == 0 ? -1 : DefaultWrite(handle, out.data() + at, static_cast<int32_t>(allowed), 0);
      if (written != static_cast<int32_t>(chunk)) {
        log->Fail("a write fell short (is the disk full?)");
        failed = true;
      }
      at += chunk;
    }
    // Emptied after a failure as well, so the buffer does not keep growing if more output arrives.
    out.clear();
    return !failed;
  }
  static bool OnHeader(void* context, std::span<const uint8_t> header, uint32_t width) {
    auto* self = static_cast<PortableFilter*>(context);
    // The width is needed by PortableCutLineCount for each record, so the header has to come
    // through before the first one.
    self->width = width;
    return self->Emit(header.data(), header.size());
  }
  static bool OnRecord(void* context, std::span<const uint8_t> record) {
    auto* self = static_cast<PortableFilter*>(context);
    const auto count = static_cast<uint32_t>(record.size());
    // Without the empty packet before the terminator where the line allows.
    const uint32_t kept = PortableCutLineCount(record, self->width);
    uint8_t keptBytes[2];
    StoreLe16(keptBytes, kept);
    self->Emit(keptBytes, 2);
    // A shortened record loses exactly its second to last byte: one of 6 bytes goes out as its
    // first 4 and its last, behind a count of 5. This holds together only while `kept` is either
    // `count` or `count - 1`, and while a shortened record has at least 2 bytes.
    if (kept != count) {
      self->Emit(record.data(), count - 2);
      self->Emit(record.data() + count - 1, 1);
      ++self->shortenedLines;
    } else if (count > 0) {
      self->Emit(record.data(), count);
    }
    // The results of the single Emit calls are not looked at; `failed` covers them all, whichever
    // piece set off the flush.
    return !self->failed;
  }
  bool Push(const uint8_t* bytes, uint32_t n) {
    if (splitter.Push(std::span<const uint8_t>(bytes, n))) return true;
    // Two causes end here. If a flush failed, `failed` is already set and the log has the write
    // error; otherwise the splitter itself gave up, and that is logged as lack of memory.
    if (!failed) log->Fail("not enough memory for the portable form");
    failed = true;
    return false;
  }
  // At the close: the buffered rest; a record cut off is written as it came.
  bool Close() {
    const std::span<const uint8_t> rest = splitter.Unfinished();
    if (!rest.empty()) Emit(rest.data(), rest.size());
    return Flush();
  }
};

namespace {

// The log travels in the file operations' user word, which holds a pointer.
static_assert(sizeof(WriteLog*) == sizeof(HostWord));
WriteLog* LogOf(cut::HostWord userData) {
  return reinterpret_cast<WriteLog*>(static_cast<uintptr_t>(userData));
}

IoHandle CUT_CDECL RecordingOpen(const char* path, int32_t openFlags, int32_t permissionFlags,
                                 cut::HostWord userData) {
  WriteLog* log = LogOf(userData);
  // Every file a save writes is an output's temporary, reserved (empty)
  // before the save: it is truncated, never created again, so that one an
  // interruption removed stays removed.
  const bool creates = (openFlags & IO_OPEN_CREATE) != 0;
  if (creates) openFlags = (openFlags & ~IO_OPEN_CREATE) | IO_OPEN_TRUNCATE;
  const IoHandle handle = DefaultOpen(path, openFlags, permissionFlags, 0);
  if (IoOpenFailed(handle) && creates)
    log->Fail(std::string("cannot create ") + (path ? path : "a file"));
  // The filter takes a handle only when the opened name is exactly its CUT path and it holds none
  // yet. Any other file the module opens is written unfiltered.
  if (!IoOpenFailed(handle) && log->portable != nullptr && IoOpenFailed(log->portable->handle) &&
      path != nullptr && log->portable->path == path)
    log->portable->handle = handle;
  return handle;
}

int32_t CUT_CDECL RecordingWrite(IoHandle handle, const void* buffer, int32_t count,
                                 cut::HostWord userData) {
  WriteLog* log = LogOf(userData);
  // Success reports the module's full count, though the bytes may still be buffered or come out
  // shortened. A disk error can therefore show up at a later write, or only at the close.
  if (log->portable != nullptr && handle == log->portable->handle && count > 0)
    return log->portable->Push(static_cast<const uint8_t*>(buffer), static_cast<uint32_t>(count)) ? count : -1;
  if (count <= 0) return DefaultWrite(handle, buffer, count, 0);  // 0 cuts the file off
  // As in Flush, a partial grant is still written and then noticed because the count falls short;
  // here the module also sees the short count.
  const uint32_t allowed = log->budget.Allow(static_cast<uint32_t>(count));
  const int32_t written = allowed == 0 ? -1 : DefaultWrite(handle, buffer, static_cast<int32_t>(allowed), 0);
  if (written != count) log->Fail("a write fell short (is the disk full?)");
  return written;
}

int32_t CUT_CDECL RecordingClose(IoHandle handle, cut::HostWord userData) {
  PortableFilter* portable = LogOf(userData)->portable;
  if (portable != nullptr && handle == portable->handle) {
    // The rest has to go out while the handle is still open. A failure here is not part of the
    // returned result; it reaches the user through the log, which RunSave reads after the save.
    portable->Close();
    // Keeps RunSave's own Close from writing an unfinished record a second time.
    portable->handle = -1;
  }
  const int32_t result = DefaultClose(handle, 0);
  if (result != 0) LogOf(userData)->Fail("a written file could not be closed");
  return result;
}

}  // namespace

// Without a log the module gets the plain file operations. With one, open, write and close are
// recorded while read and seek stay direct, so PortableFilter sees the written bytes in call order
// and knows nothing of seeks. The log must outlive the returned settings.
HostSettings MakeHostSettings(WriteLog* log) {
  HostSettings settings{};
  settings.io = {DefaultOpen, DefaultRead, DefaultWrite, DefaultSeek, DefaultClose, 0};
  if (log != nullptr) {
    settings.io.open = RecordingOpen;
    settings.io.write = RecordingWrite;
    settings.io.close = RecordingClose;
    settings.io.userData = static_cast<cut::HostWord>(reinterpret_cast<uintptr_t>(log));
  }
  settings.defaultBitmapSetting = DEFAULT_BITMAP_SETTING;
  settings.defaultXResolution = DEFAULT_RESOLUTION;
  settings.defaultYResolution = DEFAULT_RESOLUTION;
  return settings;
}

const char* PaletteStateName(PaletteState state) {
  switch (state) {
    case PaletteState::Found: return "found";
    case PaletteState::Missing: return "missing";
    case PaletteState::Invalid: return "invalid";
    case PaletteState::NotAFile: return "not-a-file";
    case PaletteState::PathTooLong: return "path-too-long";
  }
  // Reached only for a value outside the enumeration. With no default in the switch, a compiler
  // can warn when a new state has no name.
  return "?";
}

// Found and Missing both give an empty string, so a caller can tell from the text alone whether
// there is something to warn about.
std::string PaletteWarning(PaletteState state, const std::string& palettePath) {
  switch (state) {
    case PaletteState::Invalid:
      return "the companion palette " + palettePath + " is not a PAL file";
    case PaletteState::NotAFile:
      return "the companion palette " + palettePath + " is not a file; the grey ramp is used";
    case PaletteState::PathTooLong:
      return "the companion palette's path is too long for the module (" +
             std::to_string(PAL_PATH_CAPACITY) + " bytes or more); the grey ramp is used";
    default: return {};
  }
}

namespace {

Outcome Fail(int32_t code, std::string what) { return {code, std::move(what)}; }
// A code the module returned, shown with the words.
Outcome ModuleFail(int32_t code, std::string what) { return {code, std::move(what), true}; }

// The companion palette as the module's load will find it, probed the way
// the module opens it, so that a pipe or a directory is never read.
PaletteState ProbePalette(const std::string& cutPath, std::string* palPath) {
  char path[PAL_PATH_CAPACITY];
  // On this return *palPath is left as it was; PaletteWarning names no path for this state.
  if (!PalPathFor(cutPath.c_str(), path)) return PaletteState::PathTooLong;
  *palPath = path;
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(NativePath(path), ec);
  if (!std::filesystem::exists(status)) return PaletteState::Missing;
  if (std::filesystem::is_directory(status) || std::filesystem::is_fifo(status) ||
      std::filesystem::is_socket(status))
    return PaletteState::NotAFile;
  const IoHandle handle = DefaultOpen(path, IO_OPEN_READ, IO_PERMIT_READ, 0);
  // A palette that exists but cannot be opened is counted as missing, not invalid.
  if (IoOpenFailed(handle)) return PaletteState::Missing;
  uint8_t header[PAL_HEADER_BYTES] = {};
  int32_t got = 0;
  // A read may bring fewer bytes than asked, so it is repeated until the header is full, the file
  // ends or a read fails. A shorter header is still judged, by the bytes that came; with none at
  // all the palette is invalid.
  while (got < static_cast<int32_t>(sizeof header)) {
    const int32_t more = DefaultRead(handle, header + got, static_cast<int32_t>(sizeof header) - got, 0);
    if (more <= 0) break;
    got += more;
  }
  DefaultClose(handle, 0);
  if (got <= 0 || !IsPalHeader(std::span<const uint8_t>(header, static_cast<size_t>(got))))
    return PaletteState::Invalid;
  return PaletteState::Found;
}

// What the module's load reads through cutconv's file operations: the CUT
// file's handle, and the size in the header it read, so that the lines are
// taken at the width the module decodes them to.
struct LoadWatch {
  // Borrowed from StreamCut's `path`, which outlives the load.
  const char* path;
  IoHandle cut = -1;
  int64_t position = 0;  // in the CUT file
  uint8_t header[CUT_HEADER_BYTES] = {};
  // One past the highest header offset read so far. StartSink wants it to reach CUT_HEADER_BYTES
  // before it trusts the size.
  uint32_t headerBytes = 0;  // of header[] read at the file's start
};

LoadWatch* WatchOf(cut::HostWord userData) {
  return reinterpret_cast<LoadWatch*>(static_cast<uintptr_t>(userData));
}

IoHandle CUT_CDECL WatchOpen(const char* path, int32_t openFlags, int32_t permissionFlags,
                             cut::HostWord userData) {
  LoadWatch* watch = WatchOf(userData);
  const IoHandle handle = DefaultOpen(path, openFlags, permissionFlags, 0);
  // Only the file being loaded is watched. The companion palette may pass through the same
  // operations, and its bytes must not end up in the header or move the position.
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
  if (handle == watch->cut && got > 0) {
    // The bytes of this read that fall within the header (none while the
    // position is unknown).
    for (int64_t at = watch->position; at >= 0 && at < CUT_HEADER_BYTES && at < watch->position + got; ++at) {
      // The file offset picks the place in the header, so split reads fit together: after 2 bytes
      // at position 0, the next read starts at position 2 and its buffer[0] goes to header[2].
      watch->header[at] = static_cast<const uint8_t*>(buffer)[at - watch->position];
      watch->headerBytes = std::max<uint32_t>(watch->headerBytes, static_cast<uint32_t>(at + 1));
    }
    watch->position += got;
  }
  return got;
}

// Seeks are followed because WatchRead places bytes by file offset; otherwise data read after a
// jump could be taken for header bytes.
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
  // A closed handle's number can be given to the next file opened, whose reads would then be taken
  // for the CUT file's.
  if (handle == watch->cut) watch->cut = -1;
  return DefaultClose(handle, 0);
}

struct LoadContext {
  LoadWatch* watch;
  LineSink* sink;
  uint32_t width = 0;
  uint32_t height = 0;
  // Counts the lines the sink has accepted, which is also the index the next line must have.
  uint32_t lines = 0;
  bool started = false;
  Outcome failure{};  // the sink's, or cutconv's own
};

// Gives no colours without a palette, otherwise exactly 256: if the system returns 16 entries, 16
// to 255 are filled with black.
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
  // The size is taken from the bytes the module itself read and not from a second look at the
  // file, which could have changed in between.
  if (watch.headerBytes < CUT_HEADER_BYTES ||
      CheckCutHeader(std::span<const uint8_t, CUT_HEADER_BYTES>(watch.header), &header) != CutReason::kNone) {
    context->failure = Fail(RESULT_BAD_FORMAT, "the module delivered a line without reading the file's header");
    return false;
  }
  // Stored before the sink is asked, so that StreamCut can report the size even when Start fails.
  context->width = header.width;
  context->height = header.height;
  context->started = true;
  try {
    context->failure = context->sink->Start(context->width, context->height, PaletteOf(palette));
  } catch (const std::bad_alloc&) {  // nothing may be thrown into the module
    context->failure = Fail(RESULT_NO_MEMORY, "not enough memory");
  }
  return context->failure.ok();
}

int32_t CUT_CDECL CollectLine(cut::HostWord user, BitmapRecord* bitmap, uint8_t* line, int32_t,
                              int32_t index, int32_t, cut::HostWord) {
  auto* context = reinterpret_cast<LoadContext*>(static_cast<uintptr_t>(user));
  // The sink is started at the first line, because by then the module should have read the header
  // and its bitmap record can supply the palette. A failure whose code is RESULT_OK would tell the
  // module to carry on, so RESULT_BAD_PARAMETER is returned in its place.
  if (!context->started && !StartSink(context, bitmap != nullptr ? bitmap->palette : 0))
    return context->failure.code == RESULT_OK ? RESULT_BAD_PARAMETER : context->failure.code;
  // After 3 accepted lines only index 3 will do: a repeated 2 or a skipped 4 is refused, and so is
  // a line beyond the header's height. The sign is tested first because -1 would turn into
  // 4294967295 in the cast.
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
  // Counted only once the sink has taken the line, so after a failure `lines` is still the number
  // that got through.
  ++context->lines;
  return RESULT_OK;
}

// State of one save: BeginRows and GetRowFromSource reach it through hostParamA. It owns the row
// buffer but only borrows the source, and `next` is the one row index that will be accepted.
struct SaveContext {
  std::vector<uint8_t> row;
  RowSource* rows = nullptr;
  uint32_t next = 0;
  Outcome failure{};
};

int32_t CUT_CDECL BeginRows(BitmapRecord* bitmap, cut::HostWord* rowContext, int32_t, cut::HostWord*,
                            uint8_t** rowBuffer, int32_t, cut::HostWord hostParamA, cut::HostWord,
                            cut::HostWord*) {
  auto* context = reinterpret_cast<SaveContext*>(static_cast<uintptr_t>(hostParamA));
  try {
    // The buffer belongs to the SaveContext and the module only borrows it. It has 4 zeroed bytes
    // beyond the row: 14 bytes for a width of 10.
    context->row.assign(static_cast<size_t>(bitmap->width) + 4, 0);
  } catch (const std::bad_alloc&) {  // nothing may be thrown into the module
    return RESULT_NO_MEMORY;
  }
  *rowBuffer = context->row.data();
  *rowContext = 0;
  return RESULT_OK;
}

int32_t CUT_CDECL GetRowFromSource(BitmapRecord* bitmap, cut::HostWord, uint8_t* rowBuffer,
                                   int32_t rowIndex, int32_t, cut::HostWord, cut::HostWord hostParamA,
                                   cut::HostWord, cut::HostWord) {
  auto* context = reinterpret_cast<SaveContext*>(static_cast<uintptr_t>(hostParamA));
  // Rows are handed out once each, from 0 upwards, so a RowSource can read its input in sequence
  // and never has to go back.
  if (rowIndex < 0 || rowIndex >= bitmap->height || static_cast<uint32_t>(rowIndex) != context->next) {
    context->failure = Fail(RESULT_BAD_PARAMETER, "the module asked for the rows out of order");
    return RESULT_BAD_PARAMETER;
  }
  try {
    context->failure = context->rows->Row(context->next, rowBuffer);
  } catch (const std::bad_alloc&) {
    context->failure = Fail(RESULT_NO_MEMORY, "not enough memory");
  }
  // The module gets the same code whatever went wrong; the real reason stays in `failure`, which
  // RunSave returns ahead of the module's result.
  if (!context->failure.ok()) return RESULT_READ_FAILED;
  ++context->next;
  return RESULT_OK;
}

// Frees nothing, since the buffer is the SaveContext's vector; clearing the pointer only ends the
// module's use of it.
int32_t CUT_CDECL EndRows(BitmapRecord*, cut::HostWord*, cut::HostWord*, uint8_t** rowBuffer, cut::HostWord*) {
  *rowBuffer = nullptr;
  return RESULT_OK;
}

}  // namespace

Outcome InspectCut(const Module& module, const std::string& path, CutInfo* info) {
  // A pipe or a device would block the open, or the read never end.
  if (std::string why = NotRegularReason(path); !why.empty()) return Fail(RESULT_OPEN_FAILED, "cannot open: " + why);
  const IoHandle handle = DefaultOpen(path.c_str(), IO_OPEN_READ, IO_PERMIT_READ, 0);
  if (IoOpenFailed(handle)) return Fail(RESULT_OPEN_FAILED, "cannot open: " + OpenReason(path));
  HostSettings settings = MakeHostSettings();
  FileInfoRecord record{};
  InfoRequest request{};
  // The module gets an open handle and not a name, so a file that cannot be opened is reported
  // with the system's reason before the module runs.
  request.fileHandle = handle;
  request.info = &record;
  request.settings = &settings;
  const int32_t result = module.info()(&request);
  TestHoldRead(path.c_str());
  DefaultClose(handle, 0);
  if (result != RESULT_OK) return ModuleFail(result, "not a well-formed CUT file" + DiagnoseCut(path));
  info->width = record.width;
  info->height = record.height;
  info->bitsPerPixel = record.bitsPerPixel;
  info->imageSize = record.imageSize;
  info->palette = ProbePalette(path, &info->palettePath);
  return {};
}

Outcome StreamCut(const Module& module, const std::string& path, LineSink* sink, bool keepPartial,
                  StreamReport* report) {
  *report = {};
  // Probed before the load, so the report has the palette's state even when the load fails.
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
    // Runs on each return below, and so only after StartSink on the partial path has had its
    // chance to read the colours.
    ~ReleasePalette() {
      if (palette != 0) platform::DeleteDrawingObject(palette);
    }
  } release{bitmap.palette};
  report->width = context.width;
  report->height = context.height;
  report->lines = context.lines;
  // The sink's failure comes first because it has words of its own, where the module's result is
  // just a code.
  if (!context.failure.ok()) return context.failure;
  // A file broken in its very first line never reaches CollectLine, so the sink may still have to
  // be started here, from the header the module read. If that fails, the load is reported as an
  // ordinary failure below.
  if (result == RESULT_READ_FAILED && keepPartial && (context.started || StartSink(&context, bitmap.palette))) {
    report->width = context.width;
    report->height = context.height;
    std::vector<uint8_t> zeros(context.width, 0);
    // With 6 of 10 lines delivered, rows 6 to 9 are filled with index 0, so the sink still gets a
    // full picture; report->lines stays at 6.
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
  // RESULT_OK alone does not prove a whole picture: 7 lines of 10 are still a failure. `started`
  // catches a module that never called back, since its line count and height would both be 0 and
  // agree.
  if (!context.started || context.lines != context.height)
    return Fail(RESULT_READ_FAILED, "the module delivered " + std::to_string(context.lines) + " of the " +
                                        std::to_string(context.height) + " lines its header names" +
                                        DiagnoseCut(path, static_cast<int32_t>(context.lines)));
  return {};
}

namespace {

// Runs the module's save of `bitmap` (its palette set), the rows coming from
// `context`'s source.
Outcome RunSave(const Module& module, const std::string& path, BitmapRecord* bitmap, SaveContext* context,
                bool exact, WriteLog* log, uint32_t* shortenedLines) {
  std::unique_ptr<PortableFilter> portable;
  if (!exact) {
    portable = std::make_unique<PortableFilter>();
    // Must be the same text as request->fileName, since RecordingOpen recognises the CUT file by
    // comparing the two.
    portable->path = path;
    portable->log = log;
    log->portable = portable.get();
  }
  // The log belongs to the caller and outlives this call, so its pointer to the filter has to be
  // cleared on each return. Being declared after `portable`, this is destroyed first, while the
  // filter still exists.
  struct Detach {
    WriteLog* log;
    ~Detach() { log->portable = nullptr; }
  } detach{log};
  HostSettings settings = MakeHostSettings(log);
  auto request = std::make_unique<SaveRequest>();
  // Every field not set below reaches the module as zero or null.
  std::memset(request.get(), 0, sizeof(SaveRequest));
  request->fileName = path.c_str();
  request->bitmap = bitmap;
  request->hostParamA = static_cast<cut::HostWord>(reinterpret_cast<uintptr_t>(context));
  request->beginRows = BeginRows;
  request->getRow = GetRowFromSource;
  request->endRows = EndRows;
  request->settings = &settings;
  const int32_t result = module.save()(request.get());
  if (portable && !IoOpenFailed(portable->handle)) portable->Close();  // a module that did not close it
  if (shortenedLines != nullptr) *shortenedLines = portable ? portable->shortenedLines : 0;
  // The row source's failure is looked at first, because the error it makes the module return
  // would hide the cause.
  if (!context->failure.ok()) return context->failure;
  // The write log says which write failed; the module's result only that one did.
  if (log->failed) return Fail(RESULT_WRITE_FAILED, log->what);
  if (result != RESULT_OK) return ModuleFail(result, "the CUT file could not be written");
  return {};
}

// The palette always has 256 entries: 16 given colours leave 16 to 255 black, and colours past 256
// are dropped. The caller owns the handle and has to delete it.
platform::PaletteHandle MakePalette(const std::vector<Rgb>& palette) {
  platform::PaletteEntry entries[256] = {};
  const size_t count = std::min<size_t>(palette.size(), 256);
  for (size_t i = 0; i < count; ++i) entries[i] = {palette[i].red, palette[i].green, palette[i].blue, 0};
  return platform::CreateLogicalPalette(entries, 256);
}

}  // namespace

Outcome SaveCutRows(const Module& module, const std::string& path, uint32_t width, uint32_t height,
                    RowSource* rows, const std::vector<Rgb>& palette, bool exact, WriteLog* log,
                    uint32_t* shortenedLines) {
  // A record without storage: the module asks the host for each row.
  BitmapRecord bitmap{};
  if (InitBitmap(&bitmap, static_cast<int32_t>(width), static_cast<int32_t>(height), 8) != RESULT_OK)
    return Fail(RESULT_BAD_PARAMETER, "the image size is not supported");
  bitmap.palette = MakePalette(palette);
  if (bitmap.palette == 0) return Fail(RESULT_NO_MEMORY, "the palette could not be created");
  struct Release {
    platform::PaletteHandle palette;
    ~Release() { platform::DeleteDrawingObject(palette); }
  } release{bitmap.palette};
  // Matches GetRowFromSource, which hands the rows out in the source's order, from row 0 upwards.
  bitmap.viewPerspective = PERSPECTIVE_TOP_LEFT;
  SaveContext context;
  context.rows = rows;
  Outcome outcome = RunSave(module, path, &bitmap, &context, exact, log, shortenedLines);
  // A module can report success and still have stopped early: 90 rows fetched of 100 would leave
  // an incomplete picture, so that is made a failure.
  if (outcome.ok() && context.next != height)
    return Fail(RESULT_WRITE_FAILED, "the module did not ask for every row");
  return outcome;
}

}  // namespace cutconv
