// BitmapRows: a save's beginRows/getRow/endRows that read the rows of the
// bitmap being saved, as a real host does, so that the rows written are
// those after the module's perspective change. Counts the endRows calls.
#pragma once

#include <algorithm>
#include <cstdint>

#include "bitmap/row_access.h"
#include "bitmap/storage.h"
#include "filter/records.h"
#include "runtime/result.h"
#include "tests/support/test_host.h"

namespace cut::test {

class BitmapRows {
 public:
  SaveRequest MakeRequest(const char* fileName, BitmapRecord* bitmap,
                          const HostSettings* settings) {
    return test::MakeSaveRequest(fileName, bitmap, 0, Word(), 0, &BeginRows, &EndRows, &GetRow,
                                 settings);
  }
  int32_t ends() const { return ends_; }

 private:
  cut::HostWord Word() { return static_cast<cut::HostWord>(reinterpret_cast<uintptr_t>(this)); }
  static BitmapRows* From(cut::HostWord word) {
    return reinterpret_cast<BitmapRows*>(static_cast<uintptr_t>(word));
  }

  static int32_t CUT_CDECL BeginRows(BitmapRecord* bitmap, cut::HostWord* rowContext, int32_t,
                                     cut::HostWord*, uint8_t** rowBuffer, int32_t,
                                     cut::HostWord hostParamA, cut::HostWord, cut::HostWord*) {
    BitmapRows* self = From(hostParamA);
    // Room for a row after a quarter turn too.
    self->buffer_.assign(static_cast<size_t>(std::max(bitmap->width, bitmap->height)) + 4, 0);
    *rowContext = hostParamA;
    *rowBuffer = self->buffer_.data();
    return RESULT_OK;
  }
  static int32_t CUT_CDECL GetRow(BitmapRecord* bitmap, cut::HostWord, uint8_t* rowBuffer,
                                  int32_t row, int32_t, cut::HostWord, cut::HostWord, cut::HostWord, cut::HostWord) {
    const BitmapAccess access(bitmap);
    return cut::GetRow(bitmap, rowBuffer, row, bitmap->width) == bitmap->width ? RESULT_OK : 0;
  }
  static int32_t CUT_CDECL EndRows(BitmapRecord*, cut::HostWord* rowContext, cut::HostWord*, uint8_t**,
                                   cut::HostWord*) {
    ++From(*rowContext)->ends_;
    return RESULT_OK;
  }

  Bytes buffer_;
  int32_t ends_ = 0;
};

}  // namespace cut::test
