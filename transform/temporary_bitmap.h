// A bitmap record on the heap for the kernel to fill while a transform
// works: the clone a turn writes, the plain copy of compressed rows.
//
// Invariant: on every way out its storage is released (palette and attached
// state, shared with the caller's record, survive) and the record is freed,
// unless its contents were handed on to another record.
#pragma once

#include <cstring>
#include <memory>
#include <new>

#include "bitmap/bitmap_record.h"
#include "bitmap/storage.h"

namespace cut {

class TemporaryBitmap {
 public:
  TemporaryBitmap() : record_(new (std::nothrow) BitmapRecord{}) {}
  ~TemporaryBitmap() { Reset(); }
  TemporaryBitmap(const TemporaryBitmap&) = delete;
  TemporaryBitmap& operator=(const TemporaryBitmap&) = delete;

  explicit operator bool() const { return record_ != nullptr; }
  BitmapRecord* get() const { return record_.get(); }
  // Releases the storage and frees the record now.
  void Reset() {
    if (record_ != nullptr) (void)FreeBitmap(record_.get(), 0);
    record_.reset();
  }
  // The caller's record takes over everything this one describes: its old
  // storage is released and the whole record is copied over it.
  void AdoptInto(BitmapRecord* target) {
    (void)FreeBitmap(target, 0);
    std::memcpy(target, record_.get(), sizeof(BitmapRecord));
    record_.reset();
  }
  // Exchanges the two records, storage and all.
  void Swap(TemporaryBitmap& other) { record_.swap(other.record_); }

 private:
  std::unique_ptr<BitmapRecord> record_;
};

}  // namespace cut
