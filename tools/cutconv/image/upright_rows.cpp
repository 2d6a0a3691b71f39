#include "tools/cutconv/image/upright_rows.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "tools/cutconv/image/scratch_file.h"
#include "transform/quarter_turn.h"
#include "transform/view_orientation.h"

namespace cutconv {

namespace {

// Stored rows gathered before they are spread over a band's columns, so
// that each column takes them as one run of bytes, a cache line long.
constexpr uint32_t kStagedRows = 64;

std::string SystemWords(int error, const char* otherwise) {
  return error != 0 ? std::generic_category().message(error) : otherwise;
}

uint32_t Clamp(size_t value, uint32_t most) {
  return static_cast<uint32_t>(std::clamp<size_t>(value, 1, most));
}

}  // namespace

UprightRows::UprightRows(RowSource* stored, uint32_t width, uint32_t height, uint32_t perspective,
                         size_t bufferBytes)
    : stored_(stored), width_(width), height_(height), bufferBytes_(bufferBytes) {
  // Upright pixel (c, r) shows stored pixel (sx, sy) as the perspective lays it out.
  const cut::PerspectiveLayout layout = cut::LayoutOfPerspective(perspective);
  exchanged_ = layout.exchanged;
  mirrorX_ = layout.mirrorX;
  mirrorY_ = layout.mirrorY;
  if (width_ == 0 || height_ == 0) return;
  bandRows_ = Clamp(bufferBytes_ / width_, height_);
  groupRows_ = Clamp(bufferBytes_ / height_, width_);
}

UprightRows::~UprightRows() { Close(); }

void UprightRows::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

uint32_t UprightRows::BandRows(uint32_t band) const {
  return std::min(bandRows_, height_ - band * bandRows_);
}

Outcome UprightRows::Write(const uint8_t* bytes, size_t count) {
  const uint32_t allowed = budget_.Allow(static_cast<uint32_t>(count));
  errno = 0;
  if (std::fwrite(bytes, 1, allowed, file_) == allowed && allowed == count) return {};
  return {cut::RESULT_WRITE_FAILED,
          "cannot write the scratch file " + path_ + " that turns the image: " +
              SystemWords(allowed == count ? errno : 0, "is the disk full?")};
}

Outcome UprightRows::ReadAt(uint64_t offset, uint8_t* bytes, size_t count) {
  errno = 0;
  if (SeekScratchFile(file_, offset) && std::fread(bytes, 1, count, file_) == count) return {};
  return {cut::RESULT_READ_FAILED, "cannot read back the scratch file " + path_ + " that turns the image: " +
                                       SystemWords(errno, "it is shorter than what was written")};
}

Outcome UprightRows::Store(const std::string& path) {
  path_ = path;
  errno = 0;
  file_ = OpenScratchFile(path);
  if (file_ == nullptr)
    return {cut::RESULT_OPEN_FAILED, "cannot open the scratch file " + path + " that turns the image: " +
                                         SystemWords(errno, "it cannot be opened")};
  // The reads and writes are large: stdio's buffer would only copy them.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  buffer_.assign(size_t{bandRows_} * width_, 0);
  std::vector<uint8_t> staged(exchanged_ ? size_t{std::min(kStagedRows, bandRows_)} * width_ : 0);
  const uint32_t bands = (height_ + bandRows_ - 1) / bandRows_;
  for (uint32_t band = 0; band < bands; ++band) {
    const uint32_t rows = BandRows(band), first = band * bandRows_;
    if (!exchanged_) {
      // Rows as they are, one after another.
      for (uint32_t j = 0; j < rows; ++j)
        if (Outcome got = stored_->Row(first + j, buffer_.data() + size_t{j} * width_); !got.ok()) return got;
    } else {
      // Column x of the band is `rows` bytes at x * rows.
      for (uint32_t j0 = 0; j0 < rows; j0 += kStagedRows) {
        const uint32_t n = std::min(kStagedRows, rows - j0);
        for (uint32_t i = 0; i < n; ++i)
          if (Outcome got = stored_->Row(first + j0 + i, staged.data() + size_t{i} * width_); !got.ok())
            return got;
        // Sixteen columns at a time, sixteen rows at a time where there are.
        for (uint32_t x = 0; x < width_; x += 16) {
          const uint32_t columns = std::min(16u, width_ - x);
          uint8_t* column = buffer_.data() + size_t{x} * rows + j0;
          uint32_t i = 0;
          if (columns == 16)
            for (; i + 16 <= n; i += 16) cut::TransposeBlock16(staged.data() + size_t{i} * width_ + x, width_, column + i, rows);
          for (uint32_t c = 0; c < columns; ++c)
            for (uint32_t k = i; k < n; ++k) column[size_t{c} * rows + k] = staged[size_t{k} * width_ + x + c];
        }
      }
    }
    if (Outcome wrote = Write(buffer_.data(), size_t{rows} * width_); !wrote.ok()) return wrote;
  }
  loaded_ = UINT32_MAX;
  if (exchanged_) {
    // The band's buffer goes before the group's comes, so that the two are
    // never held at once.
    buffer_.clear();
    buffer_.shrink_to_fit();
    buffer_.assign(size_t{groupRows_} * height_, 0);
  }
  return {};
}

Outcome UprightRows::LoadBand(uint32_t band) {
  loaded_ = UINT32_MAX;
  const uint64_t offset = uint64_t{band} * bandRows_ * width_;
  if (Outcome read = ReadAt(offset, buffer_.data(), size_t{BandRows(band)} * width_); !read.ok()) return read;
  loaded_ = band;
  return {};
}

Outcome UprightRows::LoadGroup(uint32_t group) {
  loaded_ = UINT32_MAX;
  // Upright rows first..first+count-1 are the stored columns lo..lo+count-1,
  // in this order or (mirrorX) the reverse.
  const uint32_t first = group * groupRows_, count = std::min(groupRows_, width_ - first);
  const uint32_t lo = mirrorX_ ? width_ - first - count : first;
  const uint32_t bands = (height_ + bandRows_ - 1) / bandRows_;
  for (uint32_t band = 0; band < bands; ++band) {
    const uint32_t rows = BandRows(band);
    const uint64_t bandStart = uint64_t{band} * bandRows_ * width_;
    // Stored rows band * bandRows_ on are the upright pixels from `start`,
    // in order, or (mirrorY) backwards from the far end.
    const uint32_t start = mirrorY_ ? height_ - band * bandRows_ - rows : band * bandRows_;
    const uint32_t perRead = Clamp(bufferBytes_ / 8 / rows, count);  // a read of at most an eighth
    chunk_.resize(size_t{perRead} * rows);
    for (uint32_t c0 = 0; c0 < count; c0 += perRead) {
      const uint32_t n = std::min(perRead, count - c0);
      if (Outcome read = ReadAt(bandStart + uint64_t{lo + c0} * rows, chunk_.data(), size_t{n} * rows);
          !read.ok())
        return read;
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t column = lo + c0 + i;
        const uint32_t uprightRow = (mirrorX_ ? width_ - 1 - column : column) - first;
        const uint8_t* from = chunk_.data() + size_t{i} * rows;
        uint8_t* to = buffer_.data() + size_t{uprightRow} * height_ + start;
        if (mirrorY_)
          std::reverse_copy(from, from + rows, to);
        else
          std::memcpy(to, from, rows);
      }
    }
  }
  loaded_ = group;
  return {};
}

Outcome UprightRows::Row(uint32_t index, uint8_t* indices) {
  if (index >= height()) return {cut::RESULT_BAD_PARAMETER, "a row below the image was asked for"};
  if (!NeedsScratch()) {
    Outcome got = stored_->Row(index, indices);
    if (got.ok() && mirrorX_) std::reverse(indices, indices + width_);
    return got;
  }
  if (file_ == nullptr) return {cut::RESULT_BAD_PARAMETER, "the rows were not stored before they were read"};
  if (exchanged_) {
    const uint32_t group = index / groupRows_;
    if (group != loaded_)
      if (Outcome loaded = LoadGroup(group); !loaded.ok()) return loaded;
    std::memcpy(indices, buffer_.data() + size_t{index - group * groupRows_} * height_, height_);
    return {};
  }
  const uint32_t storedRow = height_ - 1 - index;  // mirrorY
  const uint32_t band = storedRow / bandRows_;
  if (band != loaded_)
    if (Outcome loaded = LoadBand(band); !loaded.ok()) return loaded;
  const uint8_t* row = buffer_.data() + size_t{storedRow - band * bandRows_} * width_;
  if (mirrorX_)
    std::reverse_copy(row, row + width_, indices);
  else
    std::memcpy(indices, row, width_);
  return {};
}

}  // namespace cutconv
