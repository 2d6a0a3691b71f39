// The test host: what a host of the module provides, for tests of every
// suite. Link `test_support` (every suite does) and include this header.
//
// Invariant: every builder fills every host-owned byte with kHostSentinel,
// so that HostBytesIntact() proves the module neither wrote nor depended on
// them; the module-facing fields are set from the arguments.
//
// What is here:
//   Record builders  MakeFileInfoRecord, MakeInfoRequest, MakeLoadRequest,
//                    MakeSaveRequest, MakeHostSettings, DefaultHostSettings;
//                    HostBytesIntact() and Untouched() check the sentinels.
//   ScopedHostSettings  installs a settings block on the calling thread and
//                    puts the defaults back afterwards.
//   MemoryFiles      an in-memory file system behind the five IoCallbacks,
//                    with handles of its own, failure injection, file
//                    contents for assertions and a log of every call with
//                    the calling thread.
//   CUT bytes        Pixels("AAB"), CutHeaderBytes, EncodeLine (through
//                    EncodeCutLine), CutFileFromRows, CutFileFromRecords.
//   RowCollector     a load's rowCallback that records every line.
//   RowProvider      a save's beginRows/getRow/endRows serving rows from a
//                    vector, optionally failing at one row.
//   TempDirectory    a scoped directory for real files.
//   RunOnNewThread   runs a function on a thread of its own (a fresh thread
//                    has no settings record yet).
//
// Example (fltInfo through host operations):
//   MemoryFiles files;
//   files.SetFile("a.cut", CutFileFromRows(3, {Pixels("ABC"), Pixels("AAA")}));
//   HostSettingsBlock settings = files.Settings();
//   FileInfoRecord info = MakeFileInfoRecord();
//   InfoRequest request = MakeInfoRequest(files.Open("a.cut"), &info, settings.get());
//   EXPECT_EQ(fltInfo(&request), RESULT_OK);
//   EXPECT_TRUE(HostBytesIntact(request));
//   EXPECT_TRUE(HostBytesIntact(info));
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "filter/records.h"
#include "platform/palette.h"
#include "runtime/settings.h"

namespace cut::test {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kHostSentinel = 0xA5;

// ---------------------------------------------------------------------------
// Record builders and sentinel checks.

// A HostSettings block followed by host-owned bytes, as a host may pass it;
// the module reads only words 1 to 9.
struct HostSettingsBlock {
  HostSettings settings;
  uint8_t hostOwnedTail[24];
  const HostSettings* get() const { return &settings; }
};
static_assert(offsetof(HostSettingsBlock, hostOwnedTail) == sizeof(HostSettings));

HostSettingsBlock MakeHostSettings(const IoCallbacks& io,
                                   uint32_t bitmapSetting = DEFAULT_BITMAP_SETTING,
                                   int32_t xResolution = DEFAULT_RESOLUTION,
                                   int32_t yResolution = DEFAULT_RESOLUTION);

// A block naming the module's default file operations and the default
// values 7, 150 and 150: what a fresh thread's record holds.
HostSettingsBlock DefaultHostSettings();

// Applies a settings block to the calling thread's record and, on leaving
// the scope, puts the defaults back, so that no later test on the thread
// calls operations of a host that is gone.
class ScopedHostSettings {
 public:
  explicit ScopedHostSettings(const HostSettings* settings);
  ~ScopedHostSettings();
  ScopedHostSettings(const ScopedHostSettings&) = delete;
  ScopedHostSettings& operator=(const ScopedHostSettings&) = delete;
};

// Every byte the sentinel: fltInfo writes only the named fields, and none on failure.
FileInfoRecord MakeFileInfoRecord();

InfoRequest MakeInfoRequest(IoHandle fileHandle, FileInfoRecord* info,
                            const HostSettings* settings);

LoadRequest MakeLoadRequest(const char* fileName, BitmapRecord* bitmap,
                            RowCallbackFn rowCallback, cut::HostWord rowCallbackWord,
                            cut::HostWord callbackUserData, const HostSettings* settings);

SaveRequest MakeSaveRequest(const char* fileName, BitmapRecord* bitmap, cut::HostWord hostState,
                            cut::HostWord hostParamA, cut::HostWord hostParamB, BeginRowsFn beginRows,
                            EndRowsFn endRows, GetRowFn getRow, const HostSettings* settings);

// Whether every host-owned byte still holds the sentinel.
::testing::AssertionResult HostBytesIntact(const FileInfoRecord& info);
::testing::AssertionResult HostBytesIntact(const InfoRequest& request);
::testing::AssertionResult HostBytesIntact(const LoadRequest& request);
::testing::AssertionResult HostBytesIntact(const SaveRequest& request);
::testing::AssertionResult HostBytesIntact(const HostSettingsBlock& block);
// Whether no byte of the record was written at all.
::testing::AssertionResult Untouched(const FileInfoRecord& info);

// ---------------------------------------------------------------------------
// MemoryFiles: the five file operations on files held in memory.
//
// The user word of Callbacks() selects the instance, so several instances
// (one per thread, say) work side by side. Contract as the module expects:
// open gives a handle of this instance (never 0 or -1) or -1 for a missing
// file; IO_OPEN_CREATE replaces a file, IO_OPEN_TRUNCATE empties one; the
// access mode is enforced (reading a write-only handle fails); read gives
// the bytes read (0 at or past the end); write of 0 bytes cuts the file off
// at the position; seek from 0/1/2 (any other origin from the end, as the
// defaults do) may pass the end and fails with -1 before the start; a write
// past the end fills the gap with zeros; close gives 0. Unknown handles give
// -1. All operations are thread-safe.

enum class IoOperation { kOpen, kRead, kWrite, kSeek, kClose };

// One logged call: a read's or write's byte count or a seek's offset in
// `amount`, a seek's origin in `origin` (0 otherwise).
struct IoCall {
  IoOperation operation;
  std::thread::id thread;
  int32_t amount = 0;
  int32_t origin = 0;
};

class MemoryFiles {
 public:
  MemoryFiles() = default;
  MemoryFiles(const MemoryFiles&) = delete;
  MemoryFiles& operator=(const MemoryFiles&) = delete;

  // The five operations with this instance's user word.
  IoCallbacks Callbacks() const;
  // A settings block naming Callbacks() and the three defaults.
  HostSettingsBlock Settings(uint32_t bitmapSetting = DEFAULT_BITMAP_SETTING,
                             int32_t xResolution = DEFAULT_RESOLUTION,
                             int32_t yResolution = DEFAULT_RESOLUTION) const;

  void SetFile(const std::string& path, Bytes contents);
  bool Exists(const std::string& path) const;
  // The file's bytes; empty when it does not exist.
  Bytes Contents(const std::string& path) const;
  void Remove(const std::string& path);

  // Opens as a host would before fltInfo (logged like any other call).
  IoHandle Open(const std::string& path, int32_t openFlags = IO_OPEN_READ,
                int32_t permissionFlags = IO_PERMIT_READ);
  int32_t OpenHandleCount() const;

  // From the (successfulCalls + 1)-th call on, `operation` fails with `result`
  // (-1 by default; 0 models a host open that reports failure with 0).
  void FailFrom(IoOperation operation, int32_t successfulCalls, int32_t result = -1);
  // From the (successfulCalls + 1)-th write on, a write puts down only the
  // first half of its bytes (none of a single byte) and gives that count, as
  // a disk that fills does. ClearFailures ends it too.
  void ShortenWritesFrom(int32_t successfulCalls);
  void ClearFailures();

  std::vector<IoCall> Calls() const;
  int32_t CallCount(IoOperation operation) const;
  // Whether every logged call ran on `thread`.
  bool AllCallsOn(std::thread::id thread) const;

  static IoHandle CUT_CDECL OpenCallback(const char* path, int32_t openFlags,
                                         int32_t permissionFlags, cut::HostWord userData);
  static int32_t CUT_CDECL ReadCallback(IoHandle handle, void* buffer, int32_t count,
                                        cut::HostWord userData);
  static int32_t CUT_CDECL WriteCallback(IoHandle handle, const void* buffer, int32_t count,
                                         cut::HostWord userData);
  static int32_t CUT_CDECL SeekCallback(IoHandle handle, int32_t offset, int32_t origin,
                                        cut::HostWord userData);
  static int32_t CUT_CDECL CloseCallback(IoHandle handle, cut::HostWord userData);

 private:
  struct OpenFile {
    std::string path;
    int32_t accessMode;
    uint32_t position;
  };
  struct Failure {
    bool armed = false;
    int32_t successfulCalls = 0;
    int32_t result = -1;
  };

  // Logs the call; true (with *result set) when an injected failure applies.
  bool Enter(IoOperation operation, int32_t* result, int32_t amount = 0, int32_t origin = 0);
  IoHandle DoOpen(const char* path, int32_t openFlags);
  int32_t DoRead(IoHandle handle, void* buffer, int32_t count);
  int32_t DoWrite(IoHandle handle, const void* buffer, int32_t count);
  int32_t DoSeek(IoHandle handle, int32_t offset, int32_t origin);
  int32_t DoClose(IoHandle handle);

  mutable std::mutex mutex_;
  std::map<std::string, Bytes> files_;
  std::map<IoHandle, OpenFile> handles_;
  IoHandle nextHandle_ = 0x100;
  Failure failures_[5];
  Failure shortWrites_;
  std::vector<IoCall> calls_;
};

// ---------------------------------------------------------------------------
// CUT file bytes.

// The bytes of a string as pixels: Pixels("AAB") is {0x41, 0x41, 0x42}.
Bytes Pixels(std::string_view text);
void AppendLittle16(Bytes& bytes, uint16_t value);
Bytes CutHeaderBytes(uint16_t width, uint16_t height, uint16_t reserved = 0);
// One encoded line (terminator included) as EncodeCutLine makes it.
Bytes EncodeLine(std::span<const uint8_t> pixels);
// A whole CUT file: header, then each row encoded with its 16-bit count.
// The width is the header's; rows may differ from it (to build odd files).
Bytes CutFileFromRows(uint16_t width, const std::vector<Bytes>& rows);
// The companion palette of `cutPath` as a load reads it
// (ReadPalFileLeavingOpen), with the file closed again.
platform::PaletteHandle ReadPalFile(const char* cutPath);
// A CUT file from raw line records: each record's size is written as its
// count (truncated to 16 bits), followed by its bytes as they stand.
Bytes CutFileFromRecords(uint16_t width, uint16_t height, const std::vector<Bytes>& records,
                         uint16_t reserved = 0);

// ---------------------------------------------------------------------------
// RowCollector: a load's rowCallback. callbackUserData selects the instance.

struct CollectedRow {
  Bytes line;                 // the first lineBytes bytes of the delivered line
  int32_t flags;
  int32_t index;
  int32_t count;
  cut::HostWord rowCallbackWord;
  BitmapRecord* bitmap;
  std::thread::id thread;
};

class RowCollector {
 public:
  static constexpr uint32_t kRowCallbackWord = 0x5157'0001;

  // lineBytes: how many bytes of each line to record (the image's width).
  explicit RowCollector(uint32_t lineBytes) : lineBytes_(lineBytes) {}
  RowCollector(const RowCollector&) = delete;
  RowCollector& operator=(const RowCollector&) = delete;

  // The callback returns `result` for line `index` (and 1 for the others).
  void StopAt(int32_t index, int32_t result);

  RowCallbackFn Callback() const { return &RowCallback; }
  cut::HostWord UserData() const { return static_cast<cut::HostWord>(reinterpret_cast<uintptr_t>(this)); }
  LoadRequest MakeRequest(const char* fileName, BitmapRecord* bitmap,
                          const HostSettings* settings) const;

  const std::vector<CollectedRow>& rows() const { return rows_; }
  std::vector<Bytes> lines() const;

  static int32_t CUT_CDECL RowCallback(cut::HostWord callbackUserData, BitmapRecord* bitmap,
                                       uint8_t* line, int32_t rowFlags, int32_t lineIndex,
                                       int32_t lineCount, cut::HostWord rowCallbackWord);

 private:
  uint32_t lineBytes_;
  int32_t stopIndex_ = -1;
  int32_t stopResult_ = 1;
  std::vector<CollectedRow> rows_;
};

// ---------------------------------------------------------------------------
// RowProvider: a save's beginRows, getRow and endRows.
//
// MakeRequest() puts the provider's address in hostParamA; beginRows finds
// it there and stores it as rowContext, where getRow and endRows find it.
// beginRows sets hostState to kHostStateAfterBegin, rowBuffer to the
// provider's buffer and auxWord to kAuxWord; getRow and endRows check that
// they receive exactly what the protocol promises (argumentsConsistent()).

struct SaveCallLog {
  int32_t beginCalls = 0;
  int32_t endCalls = 0;
  int32_t bitsPerPixel = 0;   // as beginRows received it
  int32_t one = 0;            // beginRows's sixth argument, always 1
  std::vector<int32_t> rowIndexes;
  std::vector<int32_t> rowCounts;
};

class RowProvider {
 public:
  static constexpr uint32_t kHostStateBefore = 0x5157'1000;
  static constexpr uint32_t kHostStateAfterBegin = 0x5157'1001;
  static constexpr uint32_t kHostParamB = 0x5157'2000;
  static constexpr uint32_t kAuxWord = 0x5157'3000;

  // rows: top row first, each served as it stands. The buffer holds at least
  // bufferBytes and the longest row.
  explicit RowProvider(std::vector<Bytes> rows, uint32_t bufferBytes = 0);
  RowProvider(const RowProvider&) = delete;
  RowProvider& operator=(const RowProvider&) = delete;

  // getRow returns `result` for row `index`.
  void FailAt(int32_t index, int32_t result = 0);
  // beginRows returns `result` (1 by default).
  void SetBeginResult(int32_t result) { beginResult_ = result; }

  SaveRequest MakeRequest(const char* fileName, BitmapRecord* bitmap,
                          const HostSettings* settings) const;

  const SaveCallLog& log() const { return log_; }
  bool argumentsConsistent() const { return consistent_; }

  static int32_t CUT_CDECL BeginRows(BitmapRecord* bitmap, cut::HostWord* rowContext,
                                     int32_t bitsPerPixel, cut::HostWord* hostState,
                                     uint8_t** rowBuffer, int32_t one, cut::HostWord hostParamA,
                                     cut::HostWord hostParamB, cut::HostWord* auxWord);
  static int32_t CUT_CDECL GetRow(BitmapRecord* bitmap, cut::HostWord rowContext,
                                  uint8_t* rowBuffer, int32_t rowIndex, int32_t rowCount,
                                  cut::HostWord hostState, cut::HostWord hostParamA,
                                  cut::HostWord hostParamB, cut::HostWord auxWord);
  static int32_t CUT_CDECL EndRows(BitmapRecord* bitmap, cut::HostWord* rowContext,
                                   cut::HostWord* hostState, uint8_t** rowBuffer, cut::HostWord* auxWord);

 private:
  cut::HostWord Word() const { return static_cast<cut::HostWord>(reinterpret_cast<uintptr_t>(this)); }

  std::vector<Bytes> rows_;
  Bytes buffer_;
  int32_t failIndex_ = -1;
  int32_t failResult_ = 0;
  int32_t beginResult_ = 1;
  BitmapRecord* bitmap_ = nullptr;
  cut::HostWord* hostStateAddress_ = nullptr;
  bool consistent_ = true;
  SaveCallLog log_;
};

// ---------------------------------------------------------------------------
// Real files.

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` inside the directory.
  std::string File(std::string_view name) const;

 private:
  std::string path_;
};

Bytes ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const Bytes& bytes);
bool FileExists(const std::string& path);

// Runs `body` on a new thread and waits for it.
void RunOnNewThread(const std::function<void()>& body);

}  // namespace cut::test
