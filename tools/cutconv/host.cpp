/*
 * Acts as the host of a run-time loaded module that reads and writes CUT files, handing it file
 * operations, settings and row callbacks. Loading first inspects the file for its size, allocates
 * the pixels, then lets the module deliver lines into them; saving fills a bitmap and lets the
 * module fetch its rows. Pointers to the host's own contexts travel through the module as 32-bit
 * words, so those objects must live until the call returns. Write errors gather in a WriteLog,
 * which is consulted even after the module reports success. A saved file may then be rewritten in
 * the portable form.
 */
#include "tools/cutconv/host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "bitmap/row_access.h"
#include "bitmap/storage.h"
#include "filter/cut_codec.h"
#include "filter/pal_file.h"
#include "runtime/byte_order.h"
#include "runtime/result.h"
#include "platform/palette.h"
#include "runtime/file_io.h"
#include "tools/cutconv/cut_diagnosis.h"
#include "tools/cutconv/native_path.h"
#include "tools/cutconv/reasons.h"

namespace cutconv {

using namespace cut;

// Does not throw on a failed load: it leaves the entry points null, so ok() is false, and puts the
// reason in error_.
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
  // A module that lacks even one entry stays loaded until the destructor, but ok() is false for
  // it.
  if (!ok()) error_ = "the module " + path + " lacks its entry points";
}

// The entry pointers point into the module, so no call through info(), load() or save() may
// outlast this object.
Module::~Module() {
  if (handle_) platform::UnloadDynamicModule(handle_);
}

namespace {

// The log travels in the file operations' user word (a 32-bit pointer).
static_assert(sizeof(WriteLog*) == sizeof(uint32_t));
// Valid only for the word that MakeHostSettings stored; the recording operations are installed
// together with it and never without it.
WriteLog* LogOf(uint32_t userData) {
  return reinterpret_cast<WriteLog*>(static_cast<uintptr_t>(userData));
}

IoHandle CUT_CDECL RecordingOpen(const char* path, int32_t openFlags, int32_t permissionFlags,
                                 uint32_t userData) {
  const IoHandle handle = DefaultOpen(path, openFlags, permissionFlags, 0);
  // Only a failed create is recorded. A failed open for reading reaches the module through the
  // returned handle alone.
  if (IoOpenFailed(handle) && (openFlags & IO_OPEN_CREATE))
    LogOf(userData)->Fail(std::string("cannot create ") + (path ? path : "a file"));
  return handle;
}

int32_t CUT_CDECL RecordingWrite(IoHandle handle, const void* buffer, int32_t count,
                                 uint32_t userData) {
  if (count <= 0) return DefaultWrite(handle, buffer, count, 0);  // 0 cuts the file off
  WriteLog* log = LogOf(userData);
  // The budget may grant less than was asked. With a limit of 100 and 90 bytes used, a write of 20
  // is cut to 10; the return value 10 differs from 20, so the log is marked failed. Once nothing
  // is left, the result is -1 without touching the file.
  const uint32_t allowed = log->budget.Allow(static_cast<uint32_t>(count));
  const int32_t written = allowed == 0 ? -1 : DefaultWrite(handle, buffer, static_cast<int32_t>(allowed), 0);
  if (written != count) log->Fail("a write fell short (is the disk full?)");
  return written;
}

int32_t CUT_CDECL RecordingClose(IoHandle handle, uint32_t userData) {
  // A close can be the first place where a delayed write error shows, so its result is recorded
  // too.
  const int32_t result = DefaultClose(handle, 0);
  if (result != 0) LogOf(userData)->Fail("a written file could not be closed");
  return result;
}

}  // namespace

// Without a log the plain file operations are passed; with one, open, write and close are replaced
// by recording versions and the log's address becomes their user word. The log must outlive each
// module call that uses these settings.
HostSettings MakeHostSettings(WriteLog* log) {
  HostSettings settings{};
  settings.io = {DefaultOpen, DefaultRead, DefaultWrite, DefaultSeek, DefaultClose, 0};
  if (log != nullptr) {
    settings.io.open = RecordingOpen;
    settings.io.write = RecordingWrite;
    settings.io.close = RecordingClose;
    settings.io.userData = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(log));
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
  // Reached only by a value outside the enumeration.
  return "?";
}

// Found and Missing give an empty text. The Invalid text does not say which palette is used
// instead; DecodeFile adds that itself.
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
  // The buffer has the fixed capacity for palette paths, so a CUT path whose companion name does
  // not fit is reported before the file system is asked.
  char path[PAL_PATH_CAPACITY];
  if (!PalPathFor(cutPath.c_str(), path)) return PaletteState::PathTooLong;
  *palPath = path;
  std::error_code ec;
  // The error-code form does not throw, and it follows symbolic links, so a link to a directory is
  // judged as a directory.
  const std::filesystem::file_status status = std::filesystem::status(NativePath(path), ec);
  if (!std::filesystem::exists(status)) return PaletteState::Missing;
  // Tested before the open, because opening a pipe for reading can block until a writer appears.
  if (std::filesystem::is_directory(status) || std::filesystem::is_fifo(status) ||
      std::filesystem::is_socket(status))
    return PaletteState::NotAFile;
  const IoHandle handle = DefaultOpen(path, IO_OPEN_READ, IO_PERMIT_READ, 0);
  // A palette that exists but cannot be opened counts as Missing.
  if (IoOpenFailed(handle)) return PaletteState::Missing;
  uint8_t header[PAL_HEADER_BYTES] = {};
  int32_t got = 0;
  // A read may return fewer bytes than asked, so it is repeated until the header is full or the
  // file ends.
  while (got < static_cast<int32_t>(sizeof header)) {
    const int32_t more = DefaultRead(handle, header + got, static_cast<int32_t>(sizeof header) - got, 0);
    if (more <= 0) break;
    got += more;
  }
  DefaultClose(handle, 0);
  // An empty file is Invalid, and a short one is judged by the bytes it has, not by the zeros
  // behind them.
  if (got <= 0 || !IsPalHeader(std::span<const uint8_t>(header, static_cast<size_t>(got))))
    return PaletteState::Invalid;
  return PaletteState::Found;
}

// Links one load call to its image; `lines` counts deliveries, which LoadCut compares with the
// height afterwards.
struct LoadContext {
  CutImage* image;
  int32_t lines = 0;
};

int32_t CUT_CDECL CollectLine(uint32_t user, BitmapRecord*, uint8_t* line, int32_t,
                              int32_t index, int32_t, uint32_t) {
  auto* context = reinterpret_cast<LoadContext*>(static_cast<uintptr_t>(user));
  CutImage& image = *context->image;
  // The pixel buffer was sized from the inspected header, so an index outside that height would
  // write beyond it.
  if (index < 0 || static_cast<uint32_t>(index) >= image.height) return RESULT_BAD_PARAMETER;
  std::memcpy(image.pixels.data() + static_cast<size_t>(index) * image.width, line, image.width);
  ++context->lines;
  return RESULT_OK;
}

// Owns the row buffer lent to the module; it lives in SaveCut's frame, so it stays valid for the
// whole save call.
struct SaveContext {
  std::vector<uint8_t> row;
};

int32_t CUT_CDECL BeginRows(BitmapRecord* bitmap, uint32_t* rowContext, int32_t, uint32_t*,
                            uint8_t** rowBuffer, int32_t, uint32_t hostParamA, uint32_t,
                            uint32_t*) {
  auto* context = reinterpret_cast<SaveContext*>(static_cast<uintptr_t>(hostParamA));
  // A quarter turn exchanges width and height after this call: room for both.
  const auto longest = static_cast<size_t>(std::max(bitmap->width, bitmap->height));
  try {
    // Sized by the longer side plus four spare bytes: a 640 x 480 bitmap gets 644, enough for rows
    // of 640 or of 480 pixels.
    context->row.assign(longest + 4, 0);
  } catch (const std::bad_alloc&) {  // nothing may be thrown into the module
    return RESULT_NO_MEMORY;
  }
  *rowBuffer = context->row.data();
  *rowContext = 0;
  return RESULT_OK;
}

int32_t CUT_CDECL GetRowFromBitmap(BitmapRecord* bitmap, uint32_t, uint8_t* rowBuffer,
                                   int32_t rowIndex, int32_t, uint32_t, uint32_t, uint32_t,
                                   uint32_t) {
  if (rowIndex < 0 || rowIndex >= bitmap->height) return RESULT_BAD_PARAMETER;
  // A row that comes back shorter than the width counts as a read failure, so the module does not
  // encode stale bytes from the row before.
  const int32_t got = GetRow(bitmap, rowBuffer, rowIndex, bitmap->width);
  return got == bitmap->width ? RESULT_OK : RESULT_READ_FAILED;
}

// Only takes the pointer back. The memory belongs to SaveContext and is freed when SaveCut
// returns.
int32_t CUT_CDECL EndRows(BitmapRecord*, uint32_t*, uint32_t*, uint8_t** rowBuffer, uint32_t*) {
  *rowBuffer = nullptr;
  return RESULT_OK;
}

}  // namespace

// The module reads through a handle that this function opens and closes. `info` is filled only on
// success, and the palette is probed only once the CUT file itself has been accepted.
Outcome InspectCut(const Module& module, const std::string& path, CutInfo* info) {
  // A pipe or a device would block the open, or the read never end.
  if (std::string why = NotRegularReason(path); !why.empty()) return Fail(RESULT_OPEN_FAILED, "cannot open: " + why);
  const IoHandle handle = DefaultOpen(path.c_str(), IO_OPEN_READ, IO_PERMIT_READ, 0);
  if (IoOpenFailed(handle)) return Fail(RESULT_OPEN_FAILED, "cannot open: " + OpenReason(path));
  HostSettings settings = MakeHostSettings();
  FileInfoRecord record{};
  InfoRequest request{};
  request.fileHandle = handle;
  request.info = &record;
  request.settings = &settings;
  const int32_t result = module.info()(&request);
  // Closed before the result is looked at, so the failure path leaves no open handle.
  DefaultClose(handle, 0);
  if (result != RESULT_OK) return ModuleFail(result, "not a well-formed CUT file" + DiagnoseCut(path));
  info->width = record.width;
  info->height = record.height;
  info->bitsPerPixel = record.bitsPerPixel;
  info->imageSize = record.imageSize;
  info->palette = ProbePalette(path, &info->palettePath);
  return {};
}

// Works in two passes over the file: InspectCut gives the size, against which the limits are
// checked and the pixels allocated, and then the module opens the path again and sends each line
// to CollectLine. `image` may be partly filled when this fails.
Outcome LoadCut(const Module& module, const std::string& path, const ImageLimits& limits,
                CutImage* image) {
  CutInfo info;
  Outcome probe = InspectCut(module, path, &info);
  if (!probe.ok()) return probe;
  image->width = info.width;
  image->height = info.height;
  image->paletteState = info.palette;
  image->palettePath = info.palettePath;
  // Both at most 65535, so the product fits 64 bits; the limit decides,
  // then what one block of this process can hold.
  if (std::string why = CheckImageSize(info.width, info.height, limits); !why.empty())
    return Fail(RESULT_NO_MEMORY, why);
  size_t bytes = 0;
  // A product that fits 64 bits may still be too large for this process's size_t, so it is checked
  // before any allocation.
  if (!BytesFor(info.width, info.height, &bytes))
    return Fail(RESULT_NO_MEMORY, TooLargeForProcess(info.width, info.height));
  try {
    image->pixels.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    return Fail(RESULT_NO_MEMORY, "not enough memory for an image of " + std::to_string(info.width) +
                                      " x " + std::to_string(info.height) + " pixels");
  }

  HostSettings settings = MakeHostSettings();
  BitmapRecord bitmap{};
  LoadContext context{image};
  LoadRequest request{};
  request.fileName = path.c_str();
  request.bitmap = &bitmap;
  request.rowCallback = CollectLine;
  request.callbackUserData = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&context));
  request.settings = &settings;
  const int32_t result = module.load()(&request);

  image->palette.clear();
  // Copied and deleted before the result is examined, so that a failed load does not leak the
  // palette object. No palette object leaves image->palette empty, which DecodeFile takes as the
  // sign to use the grey ramp.
  if (bitmap.palette != 0) {
    platform::PaletteEntry entries[256] = {};
    const uint32_t got = platform::GetLogicalPaletteEntries(bitmap.palette, 0, 256, entries);
    for (uint32_t i = 0; i < 256; ++i) {
      // Entries the palette object lacks become black, so a stored palette has 256 entries.
      const platform::PaletteEntry e = i < got ? entries[i] : platform::PaletteEntry{};
      image->palette.push_back({e.red, e.green, e.blue});
    }
    platform::DeleteDrawingObject(bitmap.palette);
  }
  if (result != RESULT_OK) {
    const char* what = result == RESULT_READ_FAILED ? "a line record is short or does not decode"
                                                    : "the file could not be loaded";
    return ModuleFail(result, what + DiagnoseCut(path, context.lines));
  }
  // Success alone is not enough: lines that were not delivered would remain as the zeros of the
  // allocation and pass for image content.
  if (context.lines != static_cast<int32_t>(image->height))
    return Fail(RESULT_READ_FAILED, "the module delivered " + std::to_string(context.lines) + " of the " +
                                        std::to_string(image->height) + " lines its header names" +
                                        DiagnoseCut(path, context.lines));
  return {};
}

// Copies pixels and palette into a bitmap, then lets the module pull rows through BeginRows,
// GetRowFromBitmap and EndRows. `log` must not be null, although MakeHostSettings accepts that;
// `pixels` must hold width x height bytes.
Outcome SaveCut(const Module& module, const std::string& path, uint32_t width, uint32_t height,
                const std::vector<uint8_t>& pixels, const std::vector<Rgb>& palette,
                uint32_t perspective, WriteLog* log) {
  BitmapRecord bitmap{};
  if (InitBitmap(&bitmap, static_cast<int32_t>(width), static_cast<int32_t>(height), 8) !=
      RESULT_OK)
    return Fail(RESULT_BAD_PARAMETER, "the image size is not supported");
  int32_t result = AllocateBitmap(&bitmap, STORAGE_MEMORY);
  if (result != RESULT_OK) return Fail(result, "no memory for the bitmap");
  // The bitmap and its palette belong to this host until it frees them.
  struct Release {
    BitmapRecord* bitmap;
    // Runs on each return after the allocation, so the error paths below need no cleanup of their
    // own.
    ~Release() { (void)FreeBitmap(bitmap, 1); }
  } release{&bitmap};

  for (uint32_t y = 0; y < height; ++y) {
    if (PutRow(&bitmap, pixels.data() + static_cast<size_t>(y) * width, static_cast<int32_t>(y),
               static_cast<int32_t>(width)) < 0)
      return Fail(RESULT_BAD_BITMAP, "a row could not be stored in the bitmap");
  }
  // Starts out black, so a palette of 16 colours is saved as those 16 and 240 black entries;
  // TrimmedPalette drops such padding again when decoding.
  platform::PaletteEntry entries[256] = {};
  const size_t count = std::min<size_t>(palette.size(), 256);
  for (size_t i = 0; i < count; ++i) entries[i] = {palette[i].red, palette[i].green, palette[i].blue, 0};
  bitmap.palette = platform::CreateLogicalPalette(entries, 256);
  if (bitmap.palette == 0) return Fail(RESULT_NO_MEMORY, "the palette could not be created");
  bitmap.viewPerspective = perspective;

  HostSettings settings = MakeHostSettings(log);
  SaveContext context;
  auto request = std::make_unique<SaveRequest>();
  // Fields that are not set below reach the module as zero.
  std::memset(request.get(), 0, sizeof(SaveRequest));
  request->fileName = path.c_str();
  request->bitmap = &bitmap;
  // Comes back as the hostParamA argument of BeginRows, which casts it to the same type.
  request->hostParamA = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&context));
  request->beginRows = BeginRows;
  request->getRow = GetRowFromBitmap;
  request->endRows = EndRows;
  request->settings = &settings;
  result = module.save()(request.get());
  if (result != RESULT_OK) return ModuleFail(result, "the CUT file could not be written");
  // Catches a create, write or close that failed although the module returned RESULT_OK.
  if (log->failed) return Fail(RESULT_WRITE_FAILED, log->what);
  return {};
}

namespace {

// The rewrite of one file's line records into the portable form.
struct PortableRewrite {
  uint32_t width;
  std::vector<uint8_t>* out;
  // Both are as long as one image row and are reused for each line, to spare an allocation per
  // line.
  std::vector<uint8_t> whole, shortened;  // the line decoded both ways
  // As large as the longest line record, so the shortened copy of a record fits.
  std::vector<uint8_t> shorter = std::vector<uint8_t>(CUT_MAX_LINE_BYTES);
  uint32_t shortenedLines = 0;
};

// Keeps a record, or drops its byte before the terminator when that byte is
// an empty packet: a 0x00 there whose removal leaves a line that decodes to
// the same pixels. (Were it a run's or a literal's last byte, the shorter
// line would end inside that packet, which the decoder refuses.)
bool RewriteLine(void* context, const CutLineRecord& record) {
  auto& rewrite = *static_cast<PortableRewrite*>(context);
  std::vector<uint8_t>& out = *rewrite.out;
  const uint32_t count = record.count;
  const uint8_t* encoded = record.encoded;
  bool drop = false;
  // For the bytes 83 07 00 00 the count is 4 and the byte at index 2 is zero, so 83 07 00 is
  // tried; if both decode to the same row, the record is written with count 3.
  if (count >= 2 && encoded[count - 2] == 0x00) {
    uint8_t* shorter = rewrite.shorter.data();
    std::memcpy(shorter, encoded, count - 2);
    shorter[count - 2] = encoded[count - 1];
    // The same filler in both buffers, so that pixels a short line leaves
    // alone compare equal too.
    std::fill(rewrite.whole.begin(), rewrite.whole.end(), 0);
    std::fill(rewrite.shortened.begin(), rewrite.shortened.end(), 0);
    drop = DecodeCutLine(count, encoded, rewrite.whole.data(), rewrite.width) &&
           DecodeCutLine(count - 1, shorter, rewrite.shortened.data(), rewrite.width) &&
           rewrite.whole == rewrite.shortened;
  }
  const uint32_t kept = drop ? count - 1 : count;
  // The byte count stands before each record in little-endian order and must match the bytes that
  // follow, so it is written only after the choice is made.
  uint8_t keptBytes[2];
  StoreLe16(keptBytes, kept);
  out.insert(out.end(), keptBytes, keptBytes + 2);
  if (drop) {
    out.insert(out.end(), encoded, encoded + count - 2);
    out.push_back(encoded[count - 1]);
    ++rewrite.shortenedLines;
  } else {
    out.insert(out.end(), encoded, encoded + count);
  }
  return 1;
}

}  // namespace

// Reads the whole file, rebuilds it in memory and writes it back in place. Nothing is truncated
// until all line records have been walked, so a malformed file is left as it was. `log` must not
// be null; `shortenedLines` may be.
Outcome MakePortable(const std::string& path, WriteLog* log, uint32_t* shortenedLines) {
  std::vector<uint8_t> bytes;
  {
    // The inner block closes the input before the same path is opened for truncation below.
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(RESULT_OPEN_FAILED, "cannot reopen the written file");
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (bytes.size() < CUT_HEADER_BYTES) return Fail(RESULT_BAD_FORMAT, "the written file is short");
  const uint32_t width = LoadLe16(bytes.data());
  const uint32_t height = LoadLe16(bytes.data() + 2);
  // The header is copied unchanged, since shortening records alters neither width nor height.
  std::vector<uint8_t> out(bytes.begin(), bytes.begin() + CUT_HEADER_BYTES);
  // A record keeps its length or loses one byte, so the result cannot outgrow the input and this
  // one reservation suffices.
  out.reserve(bytes.size());
  PortableRewrite rewrite{width, &out, std::vector<uint8_t>(width), std::vector<uint8_t>(width)};
  if (!WalkCutLines(bytes.data() + CUT_HEADER_BYTES, bytes.size() - CUT_HEADER_BYTES, height,
                    RewriteLine, &rewrite))
    return Fail(RESULT_BAD_FORMAT, "the written file is short");
  if (shortenedLines != nullptr) *shortenedLines = rewrite.shortenedLines;
  std::ofstream outFile(path, std::ios::binary | std::ios::trunc);
  // The rewrite draws on the same budget as the module's own writes, so both count against one
  // output's limit.
  const uint32_t allowed = log->budget.Allow(static_cast<uint32_t>(out.size()));
  outFile.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(allowed));
  // Closing flushes the stream; checked any earlier, an error in the last buffered bytes would be
  // missed.
  outFile.close();
  if (!outFile || allowed != out.size())
    return Fail(RESULT_WRITE_FAILED, "cannot rewrite the file (is the disk full?)");
  return {};
}

}  // namespace cutconv
