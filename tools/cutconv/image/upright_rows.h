// The rows of an image stored in another orientation, brought upright for
// the module's save, in bounded memory whatever the image's size.
//
// A mirror reverses each row as it comes. Every other orientation needs
// rows that come later, so the image first goes into a scratch file in
// bands of whole rows; for an orientation that exchanges width and height
// each band is stored column by column, so that a group of upright rows
// (stored columns) is read back with one read per band. About
// `bufferBytes` are held (a band, then a group, never both), and the file
// takes width x height bytes.
//
// The module could turn the image itself: its flips and half turn work a
// row pair at a time on a disk-backed bitmap, but its disk positions are
// 32 bits (2 GiB of pixels at most), and its quarter turn builds the turned
// image whole in memory. Turned here, the module is given upright rows for
// every orientation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/cutconv/module/save.h"

namespace cutconv {

class UprightRows final : public RowSource {
 public:
  static constexpr size_t kBufferBytes = size_t{8} << 20;

  // The rows `stored` gives of an image `width` x `height` as stored, whose
  // first stored pixel is seen where `perspective` (PERSPECTIVE_*) says.
  UprightRows(RowSource* stored, uint32_t width, uint32_t height, uint32_t perspective,
              size_t bufferBytes = kBufferBytes);
  ~UprightRows() override;
  UprightRows(const UprightRows&) = delete;
  UprightRows& operator=(const UprightRows&) = delete;

  // The upright image's size.
  uint32_t width() const { return exchanged_ ? height_ : width_; }
  uint32_t height() const { return exchanged_ ? width_ : height_; }

  // Whether the rows wait in a scratch file: then Store comes first.
  bool NeedsScratch() const { return exchanged_ || mirrorY_; }
  // Reads every stored row into the scratch file at `path`, an empty file
  // reserved for it (Temporaries::Reserve), which is never created again.
  // Fails with the stored rows' own failure, or when the file cannot be
  // written.
  Outcome Store(const std::string& path);
  // Closes the scratch file (the caller removes it).
  void Close();

  // Upright row `index`, in any order but fastest top first.
  Outcome Row(uint32_t index, uint8_t* indices) override;

 private:
  Outcome Write(const uint8_t* bytes, size_t count);
  Outcome ReadAt(uint64_t offset, uint8_t* bytes, size_t count);
  Outcome LoadBand(uint32_t band);
  Outcome LoadGroup(uint32_t group);
  uint32_t BandRows(uint32_t band) const;

  RowSource* stored_;
  uint32_t width_, height_;  // as stored
  bool exchanged_ = false, mirrorX_ = false, mirrorY_ = false;
  size_t bufferBytes_;
  uint32_t bandRows_ = 0;   // stored rows in every band but the last
  uint32_t groupRows_ = 0;  // upright rows in every group but the last (exchanged)
  std::vector<uint8_t> buffer_;  // a band, or a group of upright rows
  std::vector<uint8_t> chunk_;   // one read of a group's columns
  uint32_t loaded_ = UINT32_MAX; // the band or group in buffer_
  std::string path_;
  FILE* file_ = nullptr;
  WriteBudget budget_;  // the test hook's full disk
};

}  // namespace cutconv
