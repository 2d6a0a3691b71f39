// The save driver: brings the host's 8-bit bitmap into perspective 0 in
// place, takes its rows one at a time from the host, encodes each into a
// line record and writes the PAL companion file.
#include "filter/save_driver.h"

#include <algorithm>

#include <cstdlib>

#include "bitmap/bitmap_record.h"
#include "filter/cut_codec.h"
#include "filter/cut_reason.h"
#include "filter/pal_file.h"
#include "runtime/byte_order.h"
#include "runtime/result.h"
#include "runtime/file_io.h"
#include "runtime/heap_block.h"
#include "transform/view_orientation.h"

namespace cut {
namespace {

// The exchange words of the host's row callbacks, and the promise that
// endRows follows a successful beginRows exactly once.
class RowSession {
 public:
  explicit RowSession(SaveRequest* request) : request_(request) {}
  ~RowSession() { End(); }
  RowSession(const RowSession&) = delete;
  RowSession& operator=(const RowSession&) = delete;

  [[nodiscard]] int32_t Begin() {
    const int32_t result = request_->beginRows(request_->bitmap, &rowContext_,
                                               request_->bitmap->bitsPerPixel,
                                               &request_->hostState, &rowBuffer_, 1,
                                               request_->hostParamA, request_->hostParamB,
                                               &auxWord_);
    begun_ = result == RESULT_OK;
    return result;
  }

  // The pixels of row `index` (width bytes), or null when the host could not
  // deliver them.
  [[nodiscard]] const uint8_t* Row(int32_t index) {
    const int32_t result =
        request_->getRow(request_->bitmap, rowContext_, rowBuffer_, index, 1,
                         request_->hostState, request_->hostParamA, request_->hostParamB,
                         auxWord_);
    return result == RESULT_OK ? rowBuffer_ : nullptr;
  }

  void End() {
    if (!begun_) return;
    begun_ = false;
    request_->endRows(request_->bitmap, &rowContext_, &request_->hostState, &rowBuffer_,
                      &auxWord_);
  }

 private:
  SaveRequest* request_;
  // Zero before beginRows, so that a host that leaves rowBuffer unset is
  // caught rather than read through.
  HostWord rowContext_ = 0;
  uint8_t* rowBuffer_ = nullptr;
  HostWord auxWord_ = 0;
  bool begun_ = false;
};

bool InCutRange(int32_t dimension) {
  return dimension > 0 && static_cast<uint32_t>(dimension) <= CUT_MAX_DIMENSION;
}

// Writes all `count` bytes through the thread's file operations; false for
// a failed or short write.
[[nodiscard]] bool WriteAll(IoHandle file, const void* bytes, uint32_t count) {
  return IoWrite(file, bytes, static_cast<int32_t>(count)) == static_cast<int32_t>(count);
}

bool IsCompleteRequest(const SaveRequest* request) {
  return request != nullptr && request->fileName != nullptr && request->bitmap != nullptr &&
         request->beginRows != nullptr && request->getRow != nullptr &&
         request->endRows != nullptr;
}

}  // namespace

ResultCode SaveCutFile(SaveRequest* request) {
  NoteCutReason(CutReason::kNone);
  if (!IsCompleteRequest(request)) return RESULT_BAD_PARAMETER;
  BitmapRecord* bitmap = request->bitmap;
  if (bitmap->bitsPerPixel != 8) return RESULT_BAD_BPP;
  // The header and the line counts are 16-bit. A quarter turn exchanges the
  // dimensions, so both must fit before anything is written.
  if (!InCutRange(bitmap->width) || !InCutRange(bitmap->height)) return RESULT_BAD_PARAMETER;

  const IoFile file(
      IoOpen(request->fileName, IO_OPEN_READ_WRITE | IO_OPEN_CREATE | IO_OPEN_TRUNCATE,
             IO_PERMIT_WRITE));
  if (file.failed()) return RESULT_OPEN_FAILED;

  // Declared before the session so that endRows runs before it is freed.
  HeapBlock<uint8_t[]> encoded;
  RowSession rows(request);
  const int32_t begun = rows.Begin();
  // The host's own value when beginRows fails, passed on as it stands.
  if (begun != RESULT_OK) return static_cast<ResultCode>(begun);

  if (bitmap->viewPerspective != PERSPECTIVE_TOP_LEFT) {
    // An undefined perspective is refused by the change; the rows are then
    // written in their stored order.
    (void)ChangeViewPerspective(nullptr, bitmap, PERSPECTIVE_TOP_LEFT);
  }
  const uint32_t width = static_cast<uint32_t>(bitmap->width);
  const int32_t height = bitmap->height;
  // The encoder clears its whole capacity: that is the bound, in a block of
  // at least a line buffer's least size.
  const uint32_t capacity = CutEncodeBound(width);
  encoded.reset(static_cast<uint8_t*>(std::malloc(std::max(capacity, kLineBufferMinBytes))));
  if (!encoded) {
    NoteCutReason(CutReason::kNoMemory);
    return RESULT_NO_MEMORY;
  }

  uint8_t header[CUT_HEADER_BYTES] = {};
  StoreLe16(header, width);
  StoreLe16(header + 2, static_cast<uint32_t>(height));
  // A failed or short write leaves the file as the host's operations left it.
  if (!WriteAll(file.get(), header, CUT_HEADER_BYTES)) {
    NoteCutReason(CutReason::kWriteFailed);
    return RESULT_WRITE_FAILED;
  }

  for (int32_t index = 0; index < height; ++index) {
    const uint8_t* pixels = rows.Row(index);
    if (pixels == nullptr) {
      NoteCutReason(CutReason::kRowNotDelivered, static_cast<uint32_t>(index));
      return RESULT_BAD_FORMAT;
    }
    uint32_t count = 0;
    // The capacity is the bound, so the encode cannot refuse.
    (void)EncodeCutLine(width, pixels, encoded.get(), capacity, &count);
    // A record holds at most 65535 bytes; a longer line cannot be written.
    if (count > CUT_MAX_LINE_BYTES) {
      NoteCutReason(CutReason::kLineTooLong, static_cast<uint32_t>(index));
      return RESULT_WRITE_FAILED;
    }
    uint8_t countBytes[2];
    StoreLe16(countBytes, count);
    if (!WriteAll(file.get(), countBytes, 2) || !WriteAll(file.get(), encoded.get(), count)) {
      NoteCutReason(CutReason::kWriteFailed, static_cast<uint32_t>(index));
      return RESULT_WRITE_FAILED;
    }
  }

  rows.End();
  // The PAL file is a companion: one that cannot be written does not fail the save.
  (void)WritePalFile(request->fileName, bitmap);
  return RESULT_OK;
}

}  // namespace cut
