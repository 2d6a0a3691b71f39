// The host's request records: a binary interface with fixed offsets. The
// module reads and writes only the named fields; every other byte belongs to
// the host and is neither read nor written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/abi.h"
#include "runtime/settings.h"

namespace cut {

// Lays out the structures a host hands over for info, load and save calls, together with the
// callback signatures that carry pixel rows. On a load, rows go out through a row callback. On a
// save they come in: SaveCutFile calls beginRows, then getRow once per row, then endRows, which is
// skipped if beginRows failed. The request's hostState word is shared by all three. Compile-time
// asserts pin the offsets, so a resized or reordered field stops the build instead of shifting
// what the host sees.
struct BitmapRecord;

inline constexpr uint32_t CUT_FORMAT_CODE = 108;

// Row flags handed to a load's rowCallback.
inline constexpr int32_t ROW_FLAGS = 3;
// Shares no bit with ROW_FLAGS or ROW_LAST, so the values can be OR-ed and still told apart: 3 | 4
// = 7, and 3 | 4 | 8 = 15 for an image of a single row.
inline constexpr int32_t ROW_FIRST = 4;
inline constexpr int32_t ROW_LAST = 8;

using RowCallbackFn = int32_t(CUT_CDECL*)(HostWord callbackUserData, BitmapRecord* bitmap,
                                          uint8_t* line, int32_t rowFlags, int32_t lineIndex,
                                          int32_t lineCount, HostWord rowCallbackWord);
using BeginRowsFn = int32_t(CUT_CDECL*)(BitmapRecord* bitmap, HostWord* rowContext,
                                        int32_t bitsPerPixel, HostWord* hostState,
                                        uint8_t** rowBuffer, int32_t one, HostWord hostParamA,
                                        HostWord hostParamB, HostWord* auxWord);
using GetRowFn = int32_t(CUT_CDECL*)(BitmapRecord* bitmap, HostWord rowContext,
                                     uint8_t* rowBuffer, int32_t rowIndex, int32_t rowCount,
                                     HostWord hostState, HostWord hostParamA,
                                     HostWord hostParamB, HostWord auxWord);
using EndRowsFn = int32_t(CUT_CDECL*)(BitmapRecord* bitmap, HostWord* rowContext,
                                      HostWord* hostState, uint8_t** rowBuffer,
                                      HostWord* auxWord);

// Holds no pointers, so one set of offsets serves both layouts. The load fuzzer requires it to be
// left untouched when fltInfo returns RESULT_BAD_FORMAT.
struct FileInfoRecord {
  uint32_t format;         // 0
  uint8_t hostOwned4[16];
  uint32_t width;          // 20
  uint32_t height;         // 24
  uint32_t bitsPerPixel;   // 28
  uint8_t hostOwned32[4];
  uint32_t imageSize;      // 36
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

// The offsets in comments are the 32-bit layout's; each record's asserts
// give both layouts (host-owned blocks keep their sizes on 64-bit targets).
struct InfoRequest {
  uint8_t hostOwned0[4];
  // Stays open across fltInfo; the caller closes it afterwards.
  IoHandle fileHandle;     // 4
  FileInfoRecord* info;    // 8
  uint8_t hostOwned12[80];
  const HostSettings* settings;  // 92
};
static_assert(offsetof(InfoRequest, fileHandle) == 4);
static_assert(offsetof(InfoRequest, info) == 8);
// AbiOffset takes the 32-bit offset first, then the 64-bit one: 12 + 80 = 92, or 16 + 80 = 96 once
// the info pointer is 8 bytes wide.
static_assert(offsetof(InfoRequest, settings) == AbiOffset(92, 96));
static_assert(sizeof(InfoRequest) == AbiOffset(96, 104));

struct LoadRequest {
  const char* fileName;          // 0
  // Supplied by the caller, who also has to delete a nonzero palette handle found in it after the
  // load.
  BitmapRecord* bitmap;          // 4
  RowCallbackFn rowCallback;     // 8
  HostWord rowCallbackWord;      // 12
  uint8_t hostOwned16[76];
  HostWord callbackUserData;     // 92
  uint8_t hostOwned96[80];
  const HostSettings* settings;  // 176
};
static_assert(offsetof(LoadRequest, fileName) == 0);
static_assert(offsetof(LoadRequest, bitmap) == AbiOffset(4, 8));
static_assert(offsetof(LoadRequest, rowCallback) == AbiOffset(8, 16));
static_assert(offsetof(LoadRequest, rowCallbackWord) == AbiOffset(12, 24));
// On 64-bit targets the host block ends at 32 + 76 = 108, and alignment moves this word to 112.
static_assert(offsetof(LoadRequest, callbackUserData) == AbiOffset(92, 112));
static_assert(offsetof(LoadRequest, settings) == AbiOffset(176, 200));
static_assert(sizeof(LoadRequest) == AbiOffset(180, 208));

// Byte-packed on 32-bit targets: the callback and settings pointers stand
// at odd offsets. The 64-bit layout is naturally aligned, as every other.
#if CUT_ABI_32BIT
#pragma pack(push, 1)
#endif
struct SaveRequest {
  const char* fileName;          // 0
  BitmapRecord* bitmap;          // 4
  uint8_t hostOwned8[8];
  // Passed by address to beginRows and endRows, which may change it, and by value to getRow, so it
  // is read afresh for every row.
  HostWord hostState;            // 16
  HostWord hostParamA;           // 20
  HostWord hostParamB;           // 24
  // The odd size sets the callbacks' place: 28 + 1399 = 1427 when packed, where natural alignment
  // would give 1428. On 64-bit targets 48 + 1399 = 1447, and one padding byte leads to 1448.
  uint8_t hostOwned28[1399];
  BeginRowsFn beginRows;         // 1427
  // Stored ahead of getRow although it is called last; the order here is the host's, not the
  // calling order.
  EndRowsFn endRows;             // 1431
  GetRowFn getRow;               // 1435
  uint8_t hostOwned1439[40];
  const HostSettings* settings;  // 1479
};
#if CUT_ABI_32BIT
#pragma pack(pop)
#endif
static_assert(offsetof(SaveRequest, fileName) == 0);
static_assert(offsetof(SaveRequest, bitmap) == AbiOffset(4, 8));
static_assert(offsetof(SaveRequest, hostState) == AbiOffset(16, 24));
static_assert(offsetof(SaveRequest, hostParamA) == AbiOffset(20, 32));
static_assert(offsetof(SaveRequest, hostParamB) == AbiOffset(24, 40));
static_assert(offsetof(SaveRequest, beginRows) == AbiOffset(1427, 1448));
static_assert(offsetof(SaveRequest, endRows) == AbiOffset(1431, 1456));
static_assert(offsetof(SaveRequest, getRow) == AbiOffset(1435, 1464));
static_assert(offsetof(SaveRequest, settings) == AbiOffset(1479, 1512));
static_assert(sizeof(SaveRequest) == AbiOffset(1483, 1520));

}  // namespace cut
