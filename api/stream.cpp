#include "api/stream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace cutapi {
namespace {

// The most one platform or caller call is asked for; sizes above it are
// split, so that a size_t never narrows.
constexpr uint32_t kChunkBytes = 1u << 30;
// A file's read-ahead: a few hundred short line records a system call, and
// a long record (up to 64 KiB) mostly in one.
constexpr uint32_t kAheadBytes = 64u << 10;

}  // namespace

Source::~Source() {
  if (file_ != platform::kInvalidFile) (void)platform::FileClose(file_);
}

bool Source::OpenPath(const char* path) {
  file_ = platform::FileOpen(path, platform::kAccessRead, platform::kShareRead,
                             platform::kOpenExisting, platform::kAttributeNormal);
  if (file_ == platform::kInvalidFile) return false;
  kind_ = Kind::kFile;
  return true;
}

void Source::OpenMemory(std::span<const uint8_t> bytes) {
  memory_ = bytes;
  at_ = 0;
  kind_ = Kind::kMemory;
}

void Source::OpenIo(const cutfilter_io& io) {
  io_ = io;
  kind_ = Kind::kIo;
}

int32_t Source::Read(uint8_t* bytes, uint32_t size) {
  if (size > kChunkBytes) size = kChunkBytes;
  switch (kind_) {
    case Kind::kNone: return -1;
    case Kind::kFile: return ReadFile(bytes, size);
    case Kind::kMemory: {
      const size_t left = memory_.size() - at_;
      const size_t take = left < size ? left : size;
      if (take > 0) std::memcpy(bytes, memory_.data() + at_, take);
      at_ += take;
      return static_cast<int32_t>(take);
    }
    case Kind::kIo: {
      if (io_.read == nullptr) return -1;
      const ptrdiff_t got = io_.read(io_.user, bytes, size);
      // A callback that claims more than it was asked for has failed.
      if (got < 0 || static_cast<size_t>(got) > size) return -1;
      return static_cast<int32_t>(got);
    }
  }
  return -1;
}

int32_t Source::ReadFile(uint8_t* bytes, uint32_t size) {
  // The bytes read ahead first; a request that outlasts them comes back
  // short, as a read may (the next call reads on).
  if (aheadAt_ < aheadEnd_) {
    const uint32_t take = std::min(size, aheadEnd_ - aheadAt_);
    std::memcpy(bytes, ahead_.get() + aheadAt_, take);
    aheadAt_ += take;
    return static_cast<int32_t>(take);
  }
  if (!ahead_ && size < kAheadBytes) ahead_.reset(static_cast<uint8_t*>(std::malloc(kAheadBytes)));
  uint32_t done = 0;
  // A request as large as the read-ahead (or no memory for one) goes
  // straight into the caller's bytes.
  if (size >= kAheadBytes || !ahead_) {
    if (!platform::FileRead(file_, bytes, size, &done)) return -1;
    return static_cast<int32_t>(done);
  }
  if (!platform::FileRead(file_, ahead_.get(), kAheadBytes, &done)) return -1;
  aheadEnd_ = done;
  aheadAt_ = std::min(size, done);
  std::memcpy(bytes, ahead_.get(), aheadAt_);
  return static_cast<int32_t>(aheadAt_);
}

int64_t Source::ReadFully(uint8_t* bytes, uint32_t size) {
  uint32_t have = 0;
  while (have < size) {
    const int32_t got = Read(bytes + have, size - have);
    if (got < 0) return -1;
    if (got == 0) break;
    have += static_cast<uint32_t>(got);
  }
  return have;
}

bool Source::Rewind() {
  switch (kind_) {
    case Kind::kNone: return false;
    case Kind::kFile:
      aheadAt_ = aheadEnd_ = 0;
      return platform::FileSeek(file_, 0, platform::kSeekBegin) == 0;
    case Kind::kMemory: at_ = 0; return true;
    case Kind::kIo: return io_.seek != nullptr && io_.seek(io_.user, 0) == 0;
  }
  return false;
}

Sink::~Sink() { (void)Close(); }

bool Sink::OpenPath(const char* path) {
  file_ = platform::FileOpen(path, platform::kAccessWrite, 0, platform::kCreateAlways,
                             platform::kAttributeNormal);
  if (file_ == platform::kInvalidFile) return false;
  try {
    path_.assign(path, path + std::strlen(path) + 1);
  } catch (const std::bad_alloc&) {
    path_.clear();  // the file stays if it must be discarded
  }
  kind_ = Kind::kFile;
  return true;
}

void Sink::OpenMemory() {
  memory_.clear();
  kind_ = Kind::kMemory;
}

void Sink::OpenIo(const cutfilter_io& io) {
  io_ = io;
  kind_ = Kind::kIo;
}

bool Sink::Write(const void* bytes, size_t size) {
  const auto* at = static_cast<const uint8_t*>(bytes);
  switch (kind_) {
    case Kind::kNone: return false;
    case Kind::kFile:
      while (size > 0) {
        const uint32_t chunk = size < kChunkBytes ? static_cast<uint32_t>(size) : kChunkBytes;
        uint32_t done = 0;
        if (!platform::FileWrite(file_, at, chunk, &done) || done != chunk) return false;
        at += chunk;
        size -= chunk;
      }
      return true;
    case Kind::kMemory:
      try {
        memory_.insert(memory_.end(), at, at + size);
      } catch (const std::bad_alloc&) {
        return false;
      }
      return true;
    case Kind::kIo:
      if (io_.write == nullptr) return false;
      while (size > 0) {
        const size_t chunk = size < kChunkBytes ? size : kChunkBytes;
        if (io_.write(io_.user, at, chunk) != static_cast<ptrdiff_t>(chunk)) return false;
        at += chunk;
        size -= chunk;
      }
      return true;
  }
  return false;
}

bool Sink::Close() {
  if (file_ == platform::kInvalidFile) return true;
  const bool closed = platform::FileClose(file_);
  file_ = platform::kInvalidFile;
  return closed;
}

void Sink::Discard() {
  const bool created = kind_ == Kind::kFile;
  (void)Close();
  if (created && !path_.empty()) (void)platform::FileDelete(reinterpret_cast<const char*>(path_.data()));
  path_.clear();
  kind_ = Kind::kNone;
}

}  // namespace cutapi
