// BitmapRecord: the image descriptor (156 bytes; 192 on 64-bit targets) shared by pointer with the
// host. Field order and widths are fixed; records are cleared and copied as
// whole blocks. The flags say which of the six storage kinds holds the data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/abi.h"
#include "runtime/result.h"

namespace cut {

// flags bits. Bits not listed are neither set nor tested; they stay as they were.
inline constexpr uint32_t BITMAP_ALLOCATED = 0x1;
inline constexpr uint32_t BITMAP_MEMORY = 0x2;
inline constexpr uint32_t BITMAP_DISK = 0x4;
inline constexpr uint32_t BITMAP_LOCKED = 0x10;
inline constexpr uint32_t BITMAP_IMAGE_OPTION1 = 0x20;
inline constexpr uint32_t BITMAP_COLOUR_OPTION1 = 0x40;
inline constexpr uint32_t BITMAP_COLOUR_OPTION2 = 0x80;
inline constexpr uint32_t BITMAP_COMPRESSED = 0x100;
inline constexpr uint32_t BITMAP_IMAGE_OPTION2 = 0x200;
inline constexpr uint32_t BITMAP_USER_DATA = 0x400;
inline constexpr uint32_t BITMAP_LUT_VALID = 0x800;
inline constexpr uint32_t BITMAP_GLOBAL_MEMORY = 0x1000;
inline constexpr uint32_t BITMAP_TILED = 0x4000;

// colourOrder values.
inline constexpr uint32_t COLOUR_ORDER_PALETTE = 0;
inline constexpr uint32_t COLOUR_ORDER_DIRECT = 1;
inline constexpr uint32_t COLOUR_ORDER_GREY = 2;

// viewPerspective values: where the first stored row and its first pixel
// appear when the picture is viewed.
inline constexpr uint32_t PERSPECTIVE_TOP_LEFT = 0;
inline constexpr uint32_t PERSPECTIVE_TOP_RIGHT = 1;
inline constexpr uint32_t PERSPECTIVE_BOTTOM_LEFT = 2;
inline constexpr uint32_t PERSPECTIVE_BOTTOM_RIGHT = 3;
inline constexpr uint32_t PERSPECTIVE_RIGHT_TOP = 4;
inline constexpr uint32_t PERSPECTIVE_LEFT_TOP = 5;
inline constexpr uint32_t PERSPECTIVE_RIGHT_BOTTOM = 7;
inline constexpr uint32_t PERSPECTIVE_LEFT_BOTTOM = 8;

// True for the perspectives that contain a reflection (1, 2, 5, 7).
inline bool IsMirroredPerspective(uint32_t perspective) {
  return perspective == PERSPECTIVE_TOP_RIGHT || perspective == PERSPECTIVE_BOTTOM_LEFT ||
         perspective == PERSPECTIVE_LEFT_TOP || perspective == PERSPECTIVE_RIGHT_BOTTOM;
}

// One image: its geometry, storage, colours and host attributes. The
// handles are pointer-sized: on 64-bit Windows a global-memory handle is.
struct BitmapRecord {
  uintptr_t handle;          // mapping, global-memory or file handle; 0 otherwise
  void* data;                // row 0, TileTable, CompressedStore or file name, by kind
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;
  int32_t bytesPerLine;      // ((width * bitsPerPixel + 31) / 32) * 4
  int32_t cachedRowOffset;   // byte offset of cachedRow (row-offset cache)
  int32_t cachedRow;
  uint32_t flags;
  int32_t colourCount;
  uintptr_t palette;         // logical palette handle, or 0
  uint32_t viewPerspective;  // PERSPECTIVE_*; bottom-left after initialisation
  uint32_t colourOrder;      // 0 palette, 1 direct, 2 grey samples
  intptr_t dataSize;         // height * bytesPerLine; pool size for compressed rows
  uint8_t reserved1[4];
  uint32_t bitmapSetting;
  void* attachedState;       // AttachedStateRecord made by the host, or null
  int32_t xResolution;
  int32_t yResolution;
  uint32_t colourAttr1;
  uint32_t colourAttr2;
  uint32_t colourAttr3;
  uint32_t colourRef1;
  uint32_t colourRef2;
  uint32_t colourAttr4;
  int32_t lowBit;
  int32_t highBit;
  void* greyLut;             // ColourQuad table in a locked global block, or null
  uint32_t greyLutCount;
  int32_t dataOffset;        // row 0 inside the view or the global block
  uint32_t greyParam1;
  uint32_t greyParam2;
  uint32_t altLowBit;
  int32_t altHighBit;
  int32_t percentSetting;
  uint8_t reserved2[8];
  uint8_t* remapTable;       // 256 bytes in a locked global block, or null
  uint8_t reserved3[4];
};
// The 32-bit layout (156 bytes) and the 64-bit one (192 bytes).
static_assert(offsetof(BitmapRecord, handle) == 0);
static_assert(offsetof(BitmapRecord, data) == AbiOffset(4, 8));
static_assert(offsetof(BitmapRecord, width) == AbiOffset(8, 16));
static_assert(offsetof(BitmapRecord, height) == AbiOffset(12, 20));
static_assert(offsetof(BitmapRecord, bitsPerPixel) == AbiOffset(16, 24));
static_assert(offsetof(BitmapRecord, bytesPerLine) == AbiOffset(20, 28));
static_assert(offsetof(BitmapRecord, cachedRowOffset) == AbiOffset(24, 32));
static_assert(offsetof(BitmapRecord, cachedRow) == AbiOffset(28, 36));
static_assert(offsetof(BitmapRecord, flags) == AbiOffset(32, 40));
static_assert(offsetof(BitmapRecord, colourCount) == AbiOffset(36, 44));
static_assert(offsetof(BitmapRecord, palette) == AbiOffset(40, 48));
static_assert(offsetof(BitmapRecord, viewPerspective) == AbiOffset(44, 56));
static_assert(offsetof(BitmapRecord, colourOrder) == AbiOffset(48, 60));
static_assert(offsetof(BitmapRecord, dataSize) == AbiOffset(52, 64));
static_assert(offsetof(BitmapRecord, reserved1) == AbiOffset(56, 72));
static_assert(offsetof(BitmapRecord, bitmapSetting) == AbiOffset(60, 76));
static_assert(offsetof(BitmapRecord, attachedState) == AbiOffset(64, 80));
static_assert(offsetof(BitmapRecord, xResolution) == AbiOffset(68, 88));
static_assert(offsetof(BitmapRecord, yResolution) == AbiOffset(72, 92));
static_assert(offsetof(BitmapRecord, colourAttr1) == AbiOffset(76, 96));
static_assert(offsetof(BitmapRecord, colourAttr2) == AbiOffset(80, 100));
static_assert(offsetof(BitmapRecord, colourAttr3) == AbiOffset(84, 104));
static_assert(offsetof(BitmapRecord, colourRef1) == AbiOffset(88, 108));
static_assert(offsetof(BitmapRecord, colourRef2) == AbiOffset(92, 112));
static_assert(offsetof(BitmapRecord, colourAttr4) == AbiOffset(96, 116));
static_assert(offsetof(BitmapRecord, lowBit) == AbiOffset(100, 120));
static_assert(offsetof(BitmapRecord, highBit) == AbiOffset(104, 124));
static_assert(offsetof(BitmapRecord, greyLut) == AbiOffset(108, 128));
static_assert(offsetof(BitmapRecord, greyLutCount) == AbiOffset(112, 136));
static_assert(offsetof(BitmapRecord, dataOffset) == AbiOffset(116, 140));
static_assert(offsetof(BitmapRecord, greyParam1) == AbiOffset(120, 144));
static_assert(offsetof(BitmapRecord, greyParam2) == AbiOffset(124, 148));
static_assert(offsetof(BitmapRecord, altLowBit) == AbiOffset(128, 152));
static_assert(offsetof(BitmapRecord, altHighBit) == AbiOffset(132, 156));
static_assert(offsetof(BitmapRecord, percentSetting) == AbiOffset(136, 160));
static_assert(offsetof(BitmapRecord, reserved2) == AbiOffset(140, 164));
static_assert(offsetof(BitmapRecord, remapTable) == AbiOffset(148, 176));
static_assert(offsetof(BitmapRecord, reserved3) == AbiOffset(152, 184));
static_assert(sizeof(BitmapRecord) == AbiOffset(156, 192));

// Made by the host and hung on attachedState; the kernel only empties and
// frees it. The record itself is a locked global block.
struct AttachedStateRecord {
  uintptr_t objectA;         // drawing object, deleted last
  uint8_t hostData4[28];
  uintptr_t objectB;         // deleted first
  uintptr_t objectC;         // deleted second
  uint8_t hostData40[60];
  int32_t boundsLeft;
  int32_t boundsTop;
  int32_t boundsRight;
  int32_t boundsBottom;
  uint32_t block1Size;
  void* block1;              // locked global block
  uint32_t block2Size;
  void* block2;              // locked global block
};
static_assert(offsetof(AttachedStateRecord, objectA) == 0);
static_assert(offsetof(AttachedStateRecord, objectB) == AbiOffset(32, 40));
static_assert(offsetof(AttachedStateRecord, objectC) == AbiOffset(36, 48));
static_assert(offsetof(AttachedStateRecord, boundsLeft) == AbiOffset(100, 116));
static_assert(offsetof(AttachedStateRecord, block1Size) == AbiOffset(116, 132));
static_assert(offsetof(AttachedStateRecord, block1) == AbiOffset(120, 136));
static_assert(offsetof(AttachedStateRecord, block2Size) == AbiOffset(124, 144));
static_assert(offsetof(AttachedStateRecord, block2) == AbiOffset(128, 152));
static_assert(sizeof(AttachedStateRecord) == AbiOffset(132, 160));

// Clears and initialises a record with the calling thread's defaults;
// allocates nothing. RESULT_OK, or RESULT_BAD_BPP with the record all zero.
[[nodiscard]] ResultCode InitBitmap(BitmapRecord* record, int32_t width, int32_t height,
                                    int32_t bitsPerPixel);

// The whole bytes that the first `pixels` pixels of a row fill.
uint32_t PixelBytes(int32_t bitsPerPixel, uint32_t pixels);

// True for the depths a record may have: 1-8, 12, 16, 24, 32, 48, 64.
bool IsSupportedDepth(int32_t bitsPerPixel);

}  // namespace cut
