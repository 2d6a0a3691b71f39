// Logical palettes and drawing objects on Windows: thin calls into GDI.
#include "platform/palette.h"

#include <windows.h>

#include "platform/failure_injection.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace platform {
namespace {

// Entries are copied with memcpy and read back through a pointer cast, so both structures must
// agree in size and in the place of each field.
static_assert(sizeof(PALETTEENTRY) == sizeof(PaletteEntry));
static_assert(offsetof(PALETTEENTRY, peRed) == offsetof(PaletteEntry, red));
static_assert(offsetof(PALETTEENTRY, peGreen) == offsetof(PaletteEntry, green));
static_assert(offsetof(PALETTEENTRY, peBlue) == offsetof(PaletteEntry, blue));
static_assert(offsetof(PALETTEENTRY, peFlags) == offsetof(PaletteEntry, flags));

constexpr WORD kLogicalPaletteVersion = 0x300;
constexpr uint32_t kMaxPaletteEntries = 0xFFFF;  // palNumEntries is a WORD

HGDIOBJ ToObject(DrawingObject object) {
  return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(object));
}

// Frees the logical palette header on every path.
struct HeapBlock {
  void* memory;
  // Deleting null does nothing, so a failed allocation needs no special case.
  ~HeapBlock() { ::operator delete(memory); }
};

}  // namespace

PaletteHandle CreateLogicalPalette(const PaletteEntry* entries, uint32_t count) {
  // A larger count would be cut by the WORD cast below: 65536 would become 0. A null array is
  // accepted only with a count of 0.
  if (count > kMaxPaletteEntries || (entries == nullptr && count != 0)) return 0;
  if (ShouldFailAllocation(kFailPalettes)) return 0;
  // The header holds its first entry; room for at least one.
  const size_t bytes = offsetof(LOGPALETTE, palPalEntry) + (count == 0 ? 1 : count) * sizeof(PALETTEENTRY);
  // The fixed part is 4 bytes and an entry is 4, so 256 entries take 4 + 256 * 4 = 1028 bytes,
  // while counts of 0 and 1 both take 8.
  HeapBlock block{::operator new(bytes, std::nothrow)};
  if (block.memory == nullptr) return 0;
  auto* header = static_cast<LOGPALETTE*>(block.memory);
  header->palVersion = kLogicalPaletteVersion;
  header->palNumEntries = static_cast<WORD>(count);
  if (count != 0) {
    // The destination is computed from the offset because palPalEntry is declared with a single
    // element, and the copy runs past that.
    std::memcpy(reinterpret_cast<char*>(header) + offsetof(LOGPALETTE, palPalEntry), entries,
                count * sizeof(PALETTEENTRY));
  }
  // GDI copies the entries into its own object, so the header can be freed on return.
  const HPALETTE palette = CreatePalette(header);
  if (palette != nullptr) NoteLiveObject(kFailPalettes, +1);
  return static_cast<PaletteHandle>(reinterpret_cast<uintptr_t>(palette));
}

uint32_t GetLogicalPaletteEntries(PaletteHandle palette, uint32_t start, uint32_t count,
                                  PaletteEntry* out) {
  if (palette == 0) return 0;
  // With a null output array GDI ignores the range and returns the number of entries in the
  // palette.
  return GetPaletteEntries(static_cast<HPALETTE>(ToObject(palette)), start, count,
                           reinterpret_cast<PALETTEENTRY*>(out));
}

uint32_t GetLogicalPaletteSize(PaletteHandle palette) {
  // The type is checked first because GetObjectA fills a different structure for each kind of
  // object; for a palette it is one WORD, the entry count.
  if (palette == 0 || GetObjectType(ToObject(palette)) != OBJ_PAL) return 0;
  WORD count = 0;
  return GetObjectA(ToObject(palette), sizeof count, &count) == 0 ? 0 : count;
}

uint32_t NearestPaletteIndex(PaletteHandle palette, uint32_t colour) {
  // Wine answers 0 for a handle that is not a palette and for an empty
  // palette, where no index exists; both backends answer CLR_INVALID.
  if (GetLogicalPaletteSize(palette) == 0) return kInvalidColourIndex;
  return GetNearestPaletteIndex(static_cast<HPALETTE>(ToObject(palette)), colour);
}

bool DeleteDrawingObject(DrawingObject object) {
  if (object == 0 || DeleteObject(ToObject(object)) == FALSE) return false;
  // The count covers brushes from CreatePlainDrawingObject as well as palettes, so each kind must
  // be added under kFailPalettes when created for this to balance.
  NoteLiveObject(kFailPalettes, -1);
  return true;
}

DrawingObject CreatePlainDrawingObject() {
  const HBRUSH brush = CreateSolidBrush(RGB(0, 0, 0));
  if (brush != nullptr) NoteLiveObject(kFailPalettes, +1);
  return static_cast<DrawingObject>(reinterpret_cast<uintptr_t>(brush));
}

bool IsDrawingObject(DrawingObject object) {
  // GetObjectType returns 0 for a handle that names no GDI object.
  return object != 0 && GetObjectType(ToObject(object)) != 0;
}

}  // namespace platform
