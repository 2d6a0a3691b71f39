// Drawing objects on POSIX: one process-wide table of palettes (with their
// entries) and plain objects, shared by the module and every host.
#include "platform/palette.h"

#include <algorithm>
#include <new>
#include <vector>

#include "platform/failure_injection.h"
#include "platform/posix/handle_table.h"
#include "platform/posix/process_lifetime.h"

namespace platform {
namespace {

constexpr uint32_t kMaxPaletteEntries = 0xFFFF;  // the 16-bit count of a logical palette

// The flag, not the vector, decides the kind: a palette may hold no entries, and a plain object
// has an empty vector too.
struct DrawingObjectData {
  bool isPalette;
  std::vector<PaletteEntry> entries;
};

posix::HandleTable<DrawingObjectData>& Objects() {
  return posix::ProcessWide<posix::HandleTable<DrawingObjectData>>();
}

// The entries of a live palette, or null; the table's mutex must be held.
const std::vector<PaletteEntry>* EntriesOf(PaletteHandle palette) {
  const DrawingObjectData* object = Objects().Find(palette);
  // An empty palette still gives a non-null pointer, so callers can tell it from a bad handle. The
  // pointer is good only while the lock is held, since a deletion destroys the vector.
  return object != nullptr && object->isPalette ? &object->entries : nullptr;
}

DrawingObject AddObject(DrawingObjectData object) {
  auto& table = Objects();
  std::lock_guard lock(table.mutex);
  try {
    const DrawingObject handle = table.Add(std::move(object));
    // Counted only once the object is stored, so a failed insertion leaves the count alone and
    // each +1 pairs with the -1 in DeleteDrawingObject.
    NoteLiveObject(kFailPalettes, +1);
    return handle;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

}  // namespace

PaletteHandle CreateLogicalPalette(const PaletteEntry* entries, uint32_t count) {
  // A null array with a count of 0 passes and makes an empty palette with a live handle.
  if (count > kMaxPaletteEntries || (entries == nullptr && count != 0)) return 0;
  if (ShouldFailAllocation(kFailPalettes)) return 0;
  try {
    // The entries are copied before the table is locked, and this catch covers that copy;
    // AddObject handles its own allocation failure.
    return AddObject(DrawingObjectData{true, std::vector<PaletteEntry>(entries, entries + count)});
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

uint32_t GetLogicalPaletteEntries(PaletteHandle palette, uint32_t start, uint32_t count,
                                  PaletteEntry* out) {
  auto& table = Objects();
  std::lock_guard lock(table.mutex);
  const auto* entries = EntriesOf(palette);
  if (entries == nullptr) return 0;
  const auto size = static_cast<uint32_t>(entries->size());
  if (out == nullptr) return size;  // as Windows: the number of entries
  if (start >= size) return 0;
  // The check above keeps the subtraction from wrapping. With 256 entries, start 250 and count 10,
  // 6 are copied.
  const uint32_t copied = std::min(count, size - start);
  std::copy_n(entries->begin() + start, copied, out);
  return copied;
}

uint32_t GetLogicalPaletteSize(PaletteHandle palette) {
  auto& table = Objects();
  std::lock_guard lock(table.mutex);
  const auto* entries = EntriesOf(palette);
  return entries == nullptr ? 0 : static_cast<uint32_t>(entries->size());
}

uint32_t NearestPaletteIndex(PaletteHandle palette, uint32_t colour) {
  const int red = static_cast<int>(colour & 0xFF);
  const int green = static_cast<int>((colour >> 8) & 0xFF);
  const int blue = static_cast<int>((colour >> 16) & 0xFF);
  auto& table = Objects();
  std::lock_guard lock(table.mutex);
  const auto* entries = EntriesOf(palette);
  if (entries == nullptr || entries->empty()) return kInvalidColourIndex;
  uint32_t best = 0;
  // The largest possible distance is 3 * 255 * 255 = 195075, so entry 0 always replaces this start
  // value.
  int bestDistance = 0x7FFFFFFF;
  // An exact match has distance 0 and ends the search, as no later entry can be strictly nearer.
  for (uint32_t i = 0; i < entries->size() && bestDistance != 0; ++i) {
    const PaletteEntry& entry = (*entries)[i];
    const int dr = entry.red - red;
    const int dg = entry.green - green;
    const int db = entry.blue - blue;
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {  // strictly nearer: the first of equals stays
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

bool DeleteDrawingObject(DrawingObject object) {
  auto& table = Objects();
  std::lock_guard lock(table.mutex);
  // An unknown or already deleted handle erases nothing, so a repeated delete returns false
  // without lowering the live count.
  if (table.objects.erase(object) == 0) return false;
  NoteLiveObject(kFailPalettes, -1);
  return true;
}

// Plain objects share the palettes' live count but skip the injected allocation failure.
DrawingObject CreatePlainDrawingObject() { return AddObject(DrawingObjectData{false, {}}); }

bool IsDrawingObject(DrawingObject object) {
  auto& table = Objects();
  std::lock_guard lock(table.mutex);
  return table.Find(object) != nullptr;
}

}  // namespace platform
