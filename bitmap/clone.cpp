#include "bitmap/clone.h"

#include <cstdint>
#include <cstring>

#include "bitmap/colour.h"
#include "bitmap/row_access.h"
#include "bitmap/storage.h"
#include "runtime/result.h"
#include "platform/palette.h"

namespace cut {

namespace {

constexpr uint32_t kImageOptions = BITMAP_IMAGE_OPTION1 | BITMAP_IMAGE_OPTION2;
constexpr uint32_t kColourOptions = BITMAP_COLOUR_OPTION1 | BITMAP_COLOUR_OPTION2;

void CopyBits(BitmapRecord* destination, const BitmapRecord* source, uint32_t bits) {
  destination->flags = (destination->flags & ~bits) | (source->flags & bits);
}

void FreeGreyLut(BitmapRecord* destination, const BitmapRecord* source) {
  // A table that the source holds too is the source's; it stays.
  if (destination->greyLut != nullptr && destination->greyLut != source->greyLut) {
    GlobalFreeLocked(destination->greyLut);
  }
  destination->greyLut = nullptr;
}

}  // namespace

ResultCode CopyColourAttributes(BitmapRecord* destination, const BitmapRecord* source) {
  if (destination == nullptr || source == nullptr) return RESULT_BAD_PARAMETER;
  CopyBits(destination, source, kColourOptions);
  destination->colourAttr1 = source->colourAttr1;
  destination->colourAttr2 = source->colourAttr2;
  destination->colourAttr3 = source->colourAttr3;
  destination->colourRef1 = TranslateColour(destination, source, source->colourRef1);
  destination->colourRef2 = TranslateColour(destination, source, source->colourRef2);
  destination->colourAttr4 = source->colourAttr4;
  return RESULT_OK;
}

ResultCode CopyGreyLut(BitmapRecord* destination, const BitmapRecord* source) {
  if (destination == nullptr || source == nullptr) return RESULT_BAD_PARAMETER;
  if (destination == source) return RESULT_OK;
  destination->altLowBit = source->altLowBit;
  destination->altHighBit = source->altHighBit;
  destination->lowBit = source->lowBit;
  destination->highBit = source->highBit;
  destination->greyParam1 = source->greyParam1;
  destination->greyParam2 = source->greyParam2;
  CopyBits(destination, source, BITMAP_LUT_VALID);

  FreeGreyLut(destination, source);
  destination->greyLutCount = 0;
  if (source->greyLut == nullptr || source->greyLutCount == 0) return RESULT_OK;
  // Any count is copied; one whose table passes 4 GiB cannot be allocated.
  const uint64_t bytes = sizeof(ColourQuad) * static_cast<uint64_t>(source->greyLutCount);
  if (bytes > UINT32_MAX) return RESULT_NO_MEMORY;
  void* table = GlobalAllocLocked(static_cast<uint32_t>(bytes));
  if (table == nullptr) return RESULT_NO_MEMORY;
  std::memcpy(table, source->greyLut, bytes);
  destination->greyLut = table;
  destination->greyLutCount = source->greyLutCount;
  return RESULT_OK;
}

ResultCode UndoClone(BitmapRecord* destination, uint32_t options) {
  if (destination == nullptr) return RESULT_OK;
  if (!(options & CLONE_COPY_PALETTE)) destination->palette = 0;
  if (!(options & CLONE_SEPARATE_STATE)) destination->attachedState = nullptr;
  if (options & CLONE_ALLOCATE) {
    ReleaseBitmapStorage(destination);
  } else if (destination->palette != 0) {
    // A duplicated palette is the clone's own even without storage.
    platform::DeleteDrawingObject(destination->palette);
    destination->palette = 0;
  }
  return RESULT_OK;
}

ResultCode CloneBitmap(BitmapRecord* destination, BitmapRecord* source, int32_t width,
                       int32_t height, int32_t bitsPerPixel, uint32_t options) {
  // Cloning a record into itself would clear the source first.
  if (destination == nullptr || source == nullptr || destination == source ||
      !(source->flags & BITMAP_ALLOCATED)) {
    return RESULT_BAD_BITMAP;
  }
  // An unsupported depth leaves the record cleared; the allocation below
  // then refuses it as empty.
  (void)InitBitmap(destination, width, height, bitsPerPixel);
  CopyBits(destination, source, BITMAP_COMPRESSED | kImageOptions);
  destination->viewPerspective = source->viewPerspective;
  destination->xResolution = source->xResolution;
  destination->yResolution = source->yResolution;
  destination->colourOrder = source->colourOrder;

  if (options & CLONE_ALLOCATE) {
    const uint32_t request = (source->flags & BITMAP_COMPRESSED)
                                 ? STORAGE_MEMORY | STORAGE_COMPRESS_1BIT
                                 : STORAGE_MEMORY;
    const ResultCode result = AllocateBitmap(destination, request);
    if (result != RESULT_OK) return result;
  }

  if (options & CLONE_COPY_PALETTE) {
    // A palette that cannot be duplicated (none, no entries, more than 256)
    // leaves the clone without one. Only a palette that could be duplicated
    // and was not (no memory) fails the clone.
    destination->palette = DuplicatePalette(source->palette);
    if (destination->palette == 0 && IsDuplicablePalette(source->palette)) {
      (void)UndoClone(destination, options);  // the failure is the one to report
      return RESULT_NO_MEMORY;
    }
  } else {
    destination->palette = source->palette;
  }
  destination->colourCount = source->colourCount;
  (void)CopyColourAttributes(destination, source);
  destination->attachedState =
      (options & CLONE_SEPARATE_STATE) ? nullptr : source->attachedState;

  if ((options & CLONE_ALLOCATE) && source->colourOrder == COLOUR_ORDER_GREY &&
      bitsPerPixel == source->bitsPerPixel) {
    destination->colourOrder = COLOUR_ORDER_GREY;
    const ResultCode result = CopyGreyLut(destination, source);
    if (result != RESULT_OK) {
      (void)UndoClone(destination, options);  // the failure is the one to report
      return result;
    }
  }
  if (destination->remapTable != nullptr && source->remapTable != nullptr) {
    std::memcpy(destination->remapTable, source->remapTable, 256);
  }
  return RESULT_OK;
}

ResultCode ExpandBitmap(BitmapRecord* destination, BitmapRecord* source) {
  if (destination == nullptr || source == nullptr) return RESULT_BAD_BITMAP;
  // Only 1-bit rows have a compressed form.
  if (!(source->flags & BITMAP_COMPRESSED) && source->bitsPerPixel != 1) return RESULT_BAD_BPP;

  // The clone inherits the inverted bit and so asks for the other form.
  source->flags ^= BITMAP_COMPRESSED;
  ResultCode result = CloneBitmap(destination, source, source->width, source->height,
                                  source->bitsPerPixel, CLONE_ALLOCATE);
  source->flags ^= BITMAP_COMPRESSED;
  if (result != RESULT_OK) return result;

  result = CopyBitmapData(destination, source);
  if (result != RESULT_OK) {
    (void)FreeBitmap(destination, false);  // palette and state are the source's
    return result;
  }
  return RESULT_OK;
}

}  // namespace cut
