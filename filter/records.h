// The host's request records: a binary interface with fixed offsets. The
// module reads and writes only the named fields; every other byte belongs to
// the host and is neither read nor written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/abi.h"
#include "runtime/settings.h"

namespace cut {

// Lays typed structs over the memory a host passes for an info, a load and a save call, and types
// the callbacks those structs carry. An info call fills the record behind InfoRequest::info, a
// load pushes rows out through rowCallback, and a save pulls rows in through beginRows, getRow and
// endRows, in that order. The static_asserts pin the named offsets and the total sizes, so a moved
// field, or a build whose pointers are not 4 bytes wide, stops at compile time instead of reading
// the wrong bytes.
struct BitmapRecord;

inline constexpr uint32_t CUT_FORMAT_CODE = 108;

// Row flags handed to a load's rowCallback.
inline constexpr int32_t ROW_FLAGS = 3;
// The three row values share no bits, so they can be combined and still told apart: 3 | 4 | 8 = 15
// holds them all.
inline constexpr int32_t ROW_FIRST = 4;
inline constexpr int32_t ROW_LAST = 8;

using RowCallbackFn = int32_t(CUT_CDECL*)(uint32_t callbackUserData, BitmapRecord* bitmap,
                                          uint8_t* line, int32_t rowFlags, int32_t lineIndex,
                                          int32_t lineCount, uint32_t rowCallbackWord);
using BeginRowsFn = int32_t(CUT_CDECL*)(BitmapRecord* bitmap, uint32_t* rowContext,
                                        int32_t bitsPerPixel, uint32_t* hostState,
                                        uint8_t** rowBuffer, int32_t one, uint32_t hostParamA,
                                        uint32_t hostParamB, uint32_t* auxWord);
using GetRowFn = int32_t(CUT_CDECL*)(BitmapRecord* bitmap, uint32_t rowContext,
                                     uint8_t* rowBuffer, int32_t rowIndex, int32_t rowCount,
                                     uint32_t hostState, uint32_t hostParamA,
                                     uint32_t hostParamB, uint32_t auxWord);
using EndRowsFn = int32_t(CUT_CDECL*)(BitmapRecord* bitmap, uint32_t* rowContext,
                                      uint32_t* hostState, uint8_t** rowBuffer,
                                      uint32_t* auxWord);

// The hostOwned arrays fill the gaps between named fields: 4 + 16 = 20 puts width in place, and 41
// + 19 = 60 does so for word60. Resizing one moves everything after it.
struct FileInfoRecord {
  uint32_t format;         // 0
  uint8_t hostOwned4[16];
  uint32_t width;          // 20
  uint32_t height;         // 24
  uint32_t bitsPerPixel;   // 28
  uint8_t hostOwned32[4];
  uint32_t imageSize;      // 36
  // One byte wide on purpose: bytes 41 to 59 are the host's, so a wider store here would overwrite
  // them.
  uint8_t byte40;          // 40
  uint8_t hostOwned41[19];
  uint32_t word60;         // 60
  uint32_t word64;         // 64
};
static_assert(offsetof(FileInfoRecord, format) == 0);
static_assert(offsetof(FileInfoRecord, width) == 20);
static_assert(offsetof(FileInfoRecord, height) == 24);
static_assert(offsetof(FileInfoRecord, bitsPerPixel) == 28);
static_assert(offsetof(FileInfoRecord, imageSize) == 36);
static_assert(offsetof(FileInfoRecord, byte40) == 40);
static_assert(offsetof(FileInfoRecord, word60) == 60);
static_assert(offsetof(FileInfoRecord, word64) == 64);
static_assert(sizeof(FileInfoRecord) == 68);

struct InfoRequest {
  uint8_t hostOwned0[4];
  IoHandle fileHandle;     // 4
  FileInfoRecord* info;    // 8
  uint8_t hostOwned12[80];
  const HostSettings* settings;  // 92
};
static_assert(offsetof(InfoRequest, fileHandle) == 4);
static_assert(offsetof(InfoRequest, info) == 8);
static_assert(offsetof(InfoRequest, settings) == 92);
static_assert(sizeof(InfoRequest) == 96);

struct LoadRequest {
  const char* fileName;          // 0
  BitmapRecord* bitmap;          // 4
  // The callback gets callbackUserData as its first argument and rowCallbackWord as its last.
  RowCallbackFn rowCallback;     // 8
  uint32_t rowCallbackWord;      // 12
  uint8_t hostOwned16[76];
  uint32_t callbackUserData;     // 92
  uint8_t hostOwned96[80];
  const HostSettings* settings;  // 176
};
static_assert(offsetof(LoadRequest, fileName) == 0);
static_assert(offsetof(LoadRequest, bitmap) == 4);
static_assert(offsetof(LoadRequest, rowCallback) == 8);
static_assert(offsetof(LoadRequest, rowCallbackWord) == 12);
static_assert(offsetof(LoadRequest, callbackUserData) == 92);
static_assert(offsetof(LoadRequest, settings) == 176);
static_assert(sizeof(LoadRequest) == 180);

// Byte-packed: the callback and settings pointers stand at odd offsets.
#pragma pack(push, 1)
struct SaveRequest {
  const char* fileName;          // 0
  BitmapRecord* bitmap;          // 4
  uint8_t hostOwned8[8];
  // beginRows and endRows take this field's address and may change it, while getRow takes its
  // value, so read it afresh for each call rather than from a copy made before beginRows.
  uint32_t hostState;            // 16
  uint32_t hostParamA;           // 20
  uint32_t hostParamB;           // 24
  // Ends at 28 + 1399 = 1427, which is not a multiple of 4. Without the packing the compiler would
  // move beginRows to 1428.
  uint8_t hostOwned28[1399];
  // SaveCutFile refuses a request in which any of these three callbacks is null, before it opens
  // the output file.
  BeginRowsFn beginRows;         // 1427
  EndRowsFn endRows;             // 1431
  GetRowFn getRow;               // 1435
  uint8_t hostOwned1439[40];
  const HostSettings* settings;  // 1479
};
#pragma pack(pop)
static_assert(offsetof(SaveRequest, fileName) == 0);
static_assert(offsetof(SaveRequest, bitmap) == 4);
static_assert(offsetof(SaveRequest, hostState) == 16);
static_assert(offsetof(SaveRequest, hostParamA) == 20);
static_assert(offsetof(SaveRequest, hostParamB) == 24);
static_assert(offsetof(SaveRequest, beginRows) == 1427);
static_assert(offsetof(SaveRequest, endRows) == 1431);
static_assert(offsetof(SaveRequest, getRow) == 1435);
static_assert(offsetof(SaveRequest, settings) == 1479);
static_assert(sizeof(SaveRequest) == 1483);

}  // namespace cut
