// Request record builders with sentinel-filled host-owned bytes.
#include <cstring>

#include "runtime/file_io.h"
#include "tests/support/test_host.h"

namespace cut::test {
namespace {

// The fill covers padding and every field, so whatever a builder does not set afterwards still
// shows the sentinel. Overwriting raw bytes like this needs a plain record type without virtual
// functions or owning members.
template <typename Record>
Record SentinelFilled() {
  Record record;
  std::memset(&record, kHostSentinel, sizeof record);
  return record;
}

struct ByteRange {
  size_t offset;
  size_t size;
  const char* name;
};

// Compares byte by byte and stops at the first byte that changed, naming its offset in the record
// and the member. A write that happens to store the sentinel value itself goes unnoticed.
template <typename Record>
::testing::AssertionResult RangesIntact(const Record& record, std::initializer_list<ByteRange> ranges) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  for (const ByteRange& range : ranges) {
    for (size_t i = 0; i < range.size; ++i) {
      const uint8_t have = bytes[range.offset + i];
      if (have != kHostSentinel) {
        // The offset is printed in decimal because std::hex comes after it; int{} makes the byte
        // print as a number instead of a character.
        return ::testing::AssertionFailure()
               << "host-owned byte at offset " << range.offset + i << " (" << range.name
               << ") is 0x" << std::hex << int{have} << ", want 0x" << int{kHostSentinel};
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Offset, size and printed name all come from the one member, so a range follows the record when
// its layout changes.
#define CUT_HOST_RANGE(Record, member) \
  ByteRange { offsetof(Record, member), sizeof(Record::member), #member }

}  // namespace

// Sets only the callbacks and the three defaults; the remaining bytes stay sentinel for
// HostBytesIntact to check.
HostSettingsBlock MakeHostSettings(const IoCallbacks& io, uint32_t bitmapSetting,
                                   int32_t xResolution, int32_t yResolution) {
  auto block = SentinelFilled<HostSettingsBlock>();
  block.settings.io = io;
  block.settings.defaultBitmapSetting = bitmapSetting;
  block.settings.defaultXResolution = xResolution;
  block.settings.defaultYResolution = yResolution;
  return block;
}

HostSettingsBlock DefaultHostSettings() {
  return MakeHostSettings(
      IoCallbacks{&DefaultOpen, &DefaultRead, &DefaultWrite, &DefaultSeek, &DefaultClose, 0});
}

ScopedHostSettings::ScopedHostSettings(const HostSettings* settings) {
  ApplyHostSettings(settings);
}

// Goes back to the defaults, not to the settings in force before, so when scopes are nested the
// end of the inner one also ends the outer one's settings.
ScopedHostSettings::~ScopedHostSettings() {
  const HostSettingsBlock defaults = DefaultHostSettings();
  ApplyHostSettings(defaults.get());
}

// Left entirely sentinel, so that Untouched can show that a call wrote nothing at all to it.
FileInfoRecord MakeFileInfoRecord() { return SentinelFilled<FileInfoRecord>(); }

// The request only stores the pointers, so info and settings must outlive its use; the same holds
// for the load and save requests below.
InfoRequest MakeInfoRequest(IoHandle fileHandle, FileInfoRecord* info,
                            const HostSettings* settings) {
  auto request = SentinelFilled<InfoRequest>();
  request.fileHandle = fileHandle;
  request.info = info;
  request.settings = settings;
  return request;
}

LoadRequest MakeLoadRequest(const char* fileName, BitmapRecord* bitmap,
                            RowCallbackFn rowCallback, cut::HostWord rowCallbackWord,
                            cut::HostWord callbackUserData, const HostSettings* settings) {
  auto request = SentinelFilled<LoadRequest>();
  request.fileName = fileName;
  request.bitmap = bitmap;
  request.rowCallback = rowCallback;
  request.rowCallbackWord = rowCallbackWord;
  request.callbackUserData = callbackUserData;
  request.settings = settings;
  return request;
}

// hostParamA, hostParamB and hostState are the words a provider gets back in its callbacks;
// RowProvider::MakeRequest puts its own address in the first.
SaveRequest MakeSaveRequest(const char* fileName, BitmapRecord* bitmap, cut::HostWord hostState,
                            cut::HostWord hostParamA, cut::HostWord hostParamB, BeginRowsFn beginRows,
                            EndRowsFn endRows, GetRowFn getRow, const HostSettings* settings) {
  auto request = SentinelFilled<SaveRequest>();
  request.fileName = fileName;
  request.bitmap = bitmap;
  request.hostState = hostState;
  request.hostParamA = hostParamA;
  request.hostParamB = hostParamB;
  request.beginRows = beginRows;
  request.endRows = endRows;
  request.getRow = getRow;
  request.settings = settings;
  return request;
}

::testing::AssertionResult HostBytesIntact(const FileInfoRecord& info) {
  return RangesIntact(info, {CUT_HOST_RANGE(FileInfoRecord, hostOwned4),
                             CUT_HOST_RANGE(FileInfoRecord, hostOwned32),
                             CUT_HOST_RANGE(FileInfoRecord, hostOwned41)});
}

::testing::AssertionResult HostBytesIntact(const InfoRequest& request) {
  return RangesIntact(request, {CUT_HOST_RANGE(InfoRequest, hostOwned0),
                                CUT_HOST_RANGE(InfoRequest, hostOwned12)});
}

::testing::AssertionResult HostBytesIntact(const LoadRequest& request) {
  return RangesIntact(request, {CUT_HOST_RANGE(LoadRequest, hostOwned16),
                                CUT_HOST_RANGE(LoadRequest, hostOwned96)});
}

::testing::AssertionResult HostBytesIntact(const SaveRequest& request) {
  return RangesIntact(request, {CUT_HOST_RANGE(SaveRequest, hostOwned8),
                                CUT_HOST_RANGE(SaveRequest, hostOwned28),
                                CUT_HOST_RANGE(SaveRequest, hostOwned1439)});
}

::testing::AssertionResult HostBytesIntact(const HostSettingsBlock& block) {
  // The first range is given by hand as bytes 0 to 3 of the block, ahead of the settings that
  // MakeHostSettings fills in.
  return RangesIntact(block, {ByteRange{0, 4, "hostOwned0"},
                              CUT_HOST_RANGE(HostSettingsBlock, hostOwnedTail)});
}

::testing::AssertionResult Untouched(const FileInfoRecord& info) {
  // One range over the whole record, padding included, so a single written byte fails the check if
  // it differs from the sentinel.
  return RangesIntact(info, {ByteRange{0, sizeof info, "FileInfoRecord"}});
}

}  // namespace cut::test
