// Where a reader's bytes come from and a writer's go: a file by path, a
// range of memory, or the caller's cutfilter_io. Files go through the
// platform layer, as the module's do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "api/cutfilter.h"
#include "platform/files.h"
#include "runtime/heap_block.h"

namespace cutapi {

class Source {
 public:
  Source() = default;
  ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // False when the file cannot be opened.
  [[nodiscard]] bool OpenPath(const char* path);
  void OpenMemory(std::span<const uint8_t> bytes);
  void OpenIo(const cutfilter_io& io);
  bool open() const { return kind_ != Kind::kNone; }

  // Up to `size` bytes: the count read, 0 at the end, -1 on failure. A file
  // opened by path is read ahead in large pieces, so that a line record's
  // count and bytes are not a system call each; the caller's I/O and memory
  // are read as asked (a caller's stream is left where the file ends).
  int32_t Read(uint8_t* bytes, uint32_t size);
  // Exactly `size` bytes or as many as the source has; -1 on failure.
  int64_t ReadFully(uint8_t* bytes, uint32_t size);
  // Back to the first byte; false when the source cannot seek.
  [[nodiscard]] bool Rewind();

  // Read in the shape of the core's cut::CutReadFn.
  static int32_t ReadThunk(void* source, uint8_t* bytes, uint32_t size) {
    return static_cast<Source*>(source)->Read(bytes, size);
  }

 private:
  int32_t ReadFile(uint8_t* bytes, uint32_t size);

  enum class Kind : uint8_t { kNone, kFile, kMemory, kIo };
  Kind kind_ = Kind::kNone;
  platform::FileHandle file_ = platform::kInvalidFile;
  // The file's bytes read ahead: [ahead_ + aheadAt_, ahead_ + aheadEnd_).
  cut::HeapBlock<uint8_t[]> ahead_;
  uint32_t aheadAt_ = 0, aheadEnd_ = 0;
  std::span<const uint8_t> memory_;
  size_t at_ = 0;
  cutfilter_io io_{};
};

class Sink {
 public:
  Sink() = default;
  ~Sink();
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  // Creates (or truncates) the file; false when it cannot.
  [[nodiscard]] bool OpenPath(const char* path);
  void OpenMemory();
  void OpenIo(const cutfilter_io& io);
  bool open() const { return kind_ != Kind::kNone; }

  // False when a write failed or fell short, or memory ran out.
  [[nodiscard]] bool Write(const void* bytes, size_t size);
  // Closes a file; false when its last writes could not be completed.
  [[nodiscard]] bool Close();
  // Closes a file and deletes it, if this sink created it.
  void Discard();

  const std::vector<uint8_t>& memory() const { return memory_; }

 private:
  enum class Kind : uint8_t { kNone, kFile, kMemory, kIo };
  Kind kind_ = Kind::kNone;
  platform::FileHandle file_ = platform::kInvalidFile;
  std::vector<uint8_t> path_;  // NUL-terminated, for Discard
  std::vector<uint8_t> memory_;
  cutfilter_io io_{};
};

}  // namespace cutapi
