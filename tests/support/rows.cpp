// The row collector of loads and the row provider of saves.
#include <algorithm>
#include <cstring>

#include "tests/support/test_host.h"

namespace cut::test {

void RowCollector::StopAt(int32_t index, int32_t result) {
  stopIndex_ = index;
  stopResult_ = result;
}

// The request carries this collector's address as callback user data, so the collector must stay
// alive and in place until the load ends.
LoadRequest RowCollector::MakeRequest(const char* fileName, BitmapRecord* bitmap,
                                      const HostSettings* settings) const {
  return MakeLoadRequest(fileName, bitmap, Callback(), kRowCallbackWord, UserData(), settings);
}

std::vector<Bytes> RowCollector::lines() const {
  std::vector<Bytes> result;
  for (const CollectedRow& row : rows_) result.push_back(row.line);
  return result;
}

int32_t CUT_CDECL RowCollector::RowCallback(cut::HostWord callbackUserData, BitmapRecord* bitmap,
                                            uint8_t* line, int32_t rowFlags, int32_t lineIndex,
                                            int32_t lineCount, cut::HostWord rowCallbackWord) {
  auto* self = reinterpret_cast<RowCollector*>(static_cast<uintptr_t>(callbackUserData));
  Bytes copy;
  // Copies lineBytes_ bytes, which the line must therefore hold; the copy stays valid when the
  // loader reuses its buffer. A null line is recorded as an empty row.
  if (line != nullptr) copy.assign(line, line + self->lineBytes_);
  self->rows_.push_back(CollectedRow{std::move(copy), rowFlags, lineIndex, lineCount,
                                     rowCallbackWord, bitmap, std::this_thread::get_id()});
  // The row is recorded before this test, so the stopping row is in the collection too. After
  // StopAt(2, 0), rows 0 and 1 return 1 and row 2 returns 0.
  return lineIndex == self->stopIndex_ ? self->stopResult_ : 1;
}

RowProvider::RowProvider(std::vector<Bytes> rows, uint32_t bufferBytes) : rows_(std::move(rows)) {
  // The buffer fits the longest row even if bufferBytes is smaller: rows of 4 and 6 bytes with
  // bufferBytes 0 give 6. At least one byte is kept so that data() has an element to point at.
  size_t longest = bufferBytes;
  for (const Bytes& row : rows_) longest = std::max(longest, row.size());
  buffer_.assign(std::max<size_t>(longest, 1), 0);
}

void RowProvider::FailAt(int32_t index, int32_t result) {
  failIndex_ = index;
  failResult_ = result;
}

// Word() travels as hostParamA, from which BeginRows finds the provider again, so the provider
// must not move or die during the save.
SaveRequest RowProvider::MakeRequest(const char* fileName, BitmapRecord* bitmap,
                                     const HostSettings* settings) const {
  return MakeSaveRequest(fileName, bitmap, kHostStateBefore, Word(), kHostParamB, &BeginRows,
                         &EndRows, &GetRow, settings);
}

int32_t CUT_CDECL RowProvider::BeginRows(BitmapRecord* bitmap, cut::HostWord* rowContext,
                                         int32_t bitsPerPixel, cut::HostWord* hostState,
                                         uint8_t** rowBuffer, int32_t one, cut::HostWord hostParamA,
                                         cut::HostWord hostParamB, cut::HostWord* auxWord) {
  auto* self = reinterpret_cast<RowProvider*>(static_cast<uintptr_t>(hostParamA));
  ++self->log_.beginCalls;
  self->log_.bitsPerPixel = bitsPerPixel;
  self->log_.one = one;
  self->bitmap_ = bitmap;
  self->hostStateAddress_ = hostState;
  // The incoming state is checked before it is overwritten below. A mismatch only clears
  // consistent_, so the save runs on and the test can judge it afterwards.
  if (hostParamB != kHostParamB || hostState == nullptr || *hostState != kHostStateBefore) {
    self->consistent_ = false;
  }
  *rowContext = self->Word();
  if (hostState != nullptr) *hostState = kHostStateAfterBegin;
  *rowBuffer = self->buffer_.data();
  *auxWord = kAuxWord;
  // The outputs are filled in whatever this result is, so a refused begin still leaves a usable
  // row context.
  return self->beginResult_;
}

int32_t CUT_CDECL RowProvider::GetRow(BitmapRecord* bitmap, cut::HostWord rowContext,
                                      uint8_t* rowBuffer, int32_t rowIndex, int32_t rowCount,
                                      cut::HostWord hostState, cut::HostWord hostParamA,
                                      cut::HostWord hostParamB, cut::HostWord auxWord) {
  auto* self = reinterpret_cast<RowProvider*>(static_cast<uintptr_t>(rowContext));
  self->log_.rowIndexes.push_back(rowIndex);
  self->log_.rowCounts.push_back(rowCount);
  // Every word handed out by BeginRows must come back unchanged, along with the same bitmap and
  // buffer.
  if (bitmap != self->bitmap_ || rowBuffer != self->buffer_.data() ||
      hostState != kHostStateAfterBegin || hostParamA != self->Word() ||
      hostParamB != kHostParamB || auxWord != kAuxWord) {
    self->consistent_ = false;
  }
  // Tested before the range check, so the chosen result is also returned for an index beyond the
  // rows; an unplanned bad index gives 0.
  if (rowIndex == self->failIndex_) return self->failResult_;
  if (rowIndex < 0 || static_cast<size_t>(rowIndex) >= self->rows_.size()) return 0;
  const Bytes& row = self->rows_[rowIndex];
  // Clears what a longer row left behind: after a 6-byte row, a 4-byte row leaves bytes 4 and 5
  // zero.
  std::fill(self->buffer_.begin(), self->buffer_.end(), 0);
  std::copy(row.begin(), row.end(), self->buffer_.begin());
  return 1;
}

int32_t CUT_CDECL RowProvider::EndRows(BitmapRecord* bitmap, cut::HostWord* rowContext,
                                       cut::HostWord* hostState, uint8_t** rowBuffer,
                                       cut::HostWord* auxWord) {
  // The provider is found through the context that BeginRows stored, so this must not be called
  // before it.
  auto* self = reinterpret_cast<RowProvider*>(static_cast<uintptr_t>(*rowContext));
  ++self->log_.endCalls;
  if (bitmap != self->bitmap_ || hostState != self->hostStateAddress_ ||
      *hostState != kHostStateAfterBegin || *rowBuffer != self->buffer_.data() ||
      *auxWord != kAuxWord) {
    self->consistent_ = false;
  }
  return 1;
}

}  // namespace cut::test
