// Redirected file operations and the default operations on platform files.
//
// The redirected calls copy the operation and its word out of the thread's
// record and call it with no lock held. A record without the operation (the
// fallback record, or a host block that left it null) fails the call with -1.
//
// The default operations buffer every file that DefaultOpen opened: reads
// are served from one read-ahead block, writes gathered into one block, so a
// load or save makes a system call per block instead of two per line. The
// handle stays the platform's own handle. Invariant of each buffered file:
// its logical position (the one its caller sees) is the platform position
// minus the unread bytes of the block while reading, and plus the gathered
// bytes while writing; every operation that needs the platform position
// (a seek outside the block, a read after writes, a write after reads,
// cutting the file off, closing) first brings the two together. Handles
// that DefaultOpen did not open (a host's disk-bitmap file) pass straight
// through to the platform.
#include "runtime/file_io.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/files.h"
#include "runtime/thread_registry.h"

namespace cut {
namespace {

constexpr int32_t kIoFailed = -1;

platform::FileHandle ToFile(IoHandle handle) { return static_cast<platform::FileHandle>(handle); }

uint32_t DesiredAccess(int32_t openFlags) {
  switch (openFlags & 3) {
    case IO_OPEN_READ: return platform::kAccessRead;
    case IO_OPEN_WRITE: return platform::kAccessWrite;
    default: return platform::kAccessRead | platform::kAccessWrite;
  }
}

uint32_t Attributes(int32_t openFlags) {
  return (openFlags & 3) == IO_OPEN_READ ? platform::kAttributeReadOnly
                                         : platform::kAttributeNormal;
}

uint32_t Disposition(int32_t openFlags) {
  if (openFlags & IO_OPEN_CREATE) return platform::kCreateAlways;
  if (openFlags & IO_OPEN_TRUNCATE) return platform::kTruncateExisting;
  return platform::kOpenExisting;
}

uint32_t ShareMode(int32_t permissionFlags) {
  const bool write = (permissionFlags & IO_PERMIT_WRITE) != 0;
  const bool read = (permissionFlags & IO_PERMIT_READ) != 0;
  if (write && read) return platform::kShareRead | platform::kShareWrite;
  if (read) return platform::kShareRead;
  return 0;  // write only, and (never asked for by the module) neither
}

// --- buffered files ---------------------------------------------------------

// Bytes of a buffer block: large enough that a file costs few system calls,
// small enough to stay in the cache while a line is decoded from it.
constexpr uint32_t kBufferBytes = 64 * 1024;
constexpr uint32_t kSeekFailed = 0xFFFFFFFFu;

enum class BufferMode { kEmpty, kReading, kWriting };

struct BufferedFile {
  BufferedFile(platform::FileHandle handle, uint32_t access)
      : file(handle),
        canRead((access & platform::kAccessRead) != 0),
        canWrite((access & platform::kAccessWrite) != 0) {}
  ~BufferedFile() { std::free(block); }
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  platform::FileHandle file;
  bool canRead;
  bool canWrite;
  SpinLock lock;             // held for each operation on the file
  uint8_t* block = nullptr;  // kBufferBytes, allocated at the first transfer
  bool noBlock = false;      // the block could not be allocated: unbuffered
  BufferMode mode = BufferMode::kEmpty;
  // Reading: block[next, end) is unread; the block starts at blockStart in
  // the file when `startKnown`. Writing: block[0, end) is gathered.
  uint32_t next = 0;
  uint32_t end = 0;
  uint32_t blockStart = 0;
  bool startKnown = false;
  // The platform position, while `positionKnown` (every file starts at 0).
  uint32_t position = 0;
  bool positionKnown = true;
  BufferedFile* nextFile = nullptr;  // the table's list
};

// Every buffered file by its handle, in a list through the files
// themselves (so registering one allocates nothing). The table lock is held
// only to find, add and remove entries, and a file's own lock is taken
// before the table lock is released, so a close never frees a file that
// another call holds.
SpinLock tableLock;
BufferedFile* files = nullptr;  // guarded by tableLock


// The buffered file of `handle` with its lock held, or null (the caller then
// works on the platform handle directly). With `remove`, the file also
// leaves the table.
BufferedFile* AcquireBuffered(IoHandle handle, bool remove) {
  const SpinLockGuard guard(tableLock);
  for (BufferedFile** link = &files; *link != nullptr; link = &(*link)->nextFile) {
    BufferedFile* buffered = *link;
    if (buffered->file != ToFile(handle)) continue;
    AcquireSpinLock(buffered->lock);
    if (remove) *link = buffered->nextFile;
    return buffered;
  }
  return nullptr;
}

// Adds a new file. An entry with the same handle is stale: its file was
// closed behind the defaults' back (the platform gives a handle out again
// only once it is closed), so it goes.
void Register(BufferedFile* buffered) {
  BufferedFile* stale = nullptr;
  {
    const SpinLockGuard guard(tableLock);
    for (BufferedFile** link = &files; *link != nullptr; link = &(*link)->nextFile) {
      if ((*link)->file != buffered->file) continue;
      stale = *link;
      AcquireSpinLock(stale->lock);
      *link = stale->nextFile;
      break;
    }
    buffered->nextFile = files;
    files = buffered;
  }
  if (stale != nullptr) {
    ReleaseSpinLock(stale->lock);
    delete stale;
  }
}

// A buffered file's lock, released on the way out of an operation.
class HeldFile {
 public:
  explicit HeldFile(BufferedFile* buffered) : buffered_(buffered) {}
  ~HeldFile() {
    if (buffered_ != nullptr) ReleaseSpinLock(buffered_->lock);
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  BufferedFile* get() const { return buffered_; }

 private:
  BufferedFile* buffered_;
};

bool HasBlock(BufferedFile& f) {
  if (f.block == nullptr && !f.noBlock) {
    f.block = static_cast<uint8_t*>(std::malloc(kBufferBytes));
    f.noBlock = f.block == nullptr;
  }
  return f.block != nullptr;
}

void Advance(BufferedFile& f, uint32_t bytes) {
  if (f.positionKnown) f.position += bytes;
}

bool PlatformRead(BufferedFile& f, void* buffer, uint32_t count, uint32_t* done) {
  const bool ok = platform::FileRead(f.file, buffer, count, done);
  if (ok) {
    Advance(f, *done);
  } else {
    f.positionKnown = false;
  }
  return ok;
}

bool PlatformWrite(BufferedFile& f, const void* buffer, uint32_t count, uint32_t* done) {
  const bool ok = platform::FileWrite(f.file, buffer, count, done);
  if (ok) {
    Advance(f, *done);
  } else {
    f.positionKnown = false;  // a short write moved it by an unknown amount
  }
  return ok;
}

uint32_t PlatformSeek(BufferedFile& f, int32_t distance, uint32_t method) {
  const uint32_t result = platform::FileSeek(f.file, distance, method);
  if (result != kSeekFailed) {
    f.position = result;
    f.positionKnown = true;
  }
  return result;  // a failed seek leaves the position where it was
}

// Writes the gathered bytes. Bytes that cannot be written are dropped, as an
// unbuffered write would have lost them; the failure is reported by the call
// that flushes.
bool Flush(BufferedFile& f) {
  if (f.mode != BufferMode::kWriting) return true;
  const uint32_t count = f.end;
  f.mode = BufferMode::kEmpty;
  f.next = f.end = 0;
  uint32_t done = 0;
  return PlatformWrite(f, f.block, count, &done) && done == count;
}

// Brings the platform position to the logical one and empties the block.
bool Settle(BufferedFile& f) {
  if (f.mode == BufferMode::kWriting) return Flush(f);
  if (f.mode == BufferMode::kReading) {
    const uint32_t unread = f.end - f.next;
    f.mode = BufferMode::kEmpty;
    f.next = f.end = 0;
    if (unread != 0 &&
        PlatformSeek(f, -static_cast<int32_t>(unread), platform::kSeekCurrent) == kSeekFailed) {
      return false;
    }
  }
  return true;
}

int32_t BufferedRead(BufferedFile& f, uint8_t* out, uint32_t count) {
  if (!Flush(f)) return kIoFailed;
  uint32_t served = 0;
  if (f.mode == BufferMode::kReading) {
    served = std::min(count, f.end - f.next);
    std::memcpy(out, f.block + f.next, served);
    f.next += served;
  }
  if (served == count) return static_cast<int32_t>(served);
  // The block is used up.
  f.mode = BufferMode::kEmpty;
  f.next = f.end = 0;
  const uint32_t rest = count - served;
  uint32_t done = 0;
  if (rest >= kBufferBytes) {  // large reads go straight to the caller
    if (!PlatformRead(f, out + served, rest, &done)) return kIoFailed;
    return static_cast<int32_t>(served + done);
  }
  f.blockStart = f.position;
  f.startKnown = f.positionKnown;
  if (!PlatformRead(f, f.block, kBufferBytes, &done)) return kIoFailed;
  f.mode = BufferMode::kReading;
  f.end = done;
  const uint32_t take = std::min(rest, done);
  std::memcpy(out + served, f.block, take);
  f.next = take;
  return static_cast<int32_t>(served + take);
}

int32_t BufferedWrite(BufferedFile& f, const uint8_t* bytes, uint32_t count) {
  if (f.mode == BufferMode::kReading && !Settle(f)) return kIoFailed;
  if (f.mode == BufferMode::kWriting && f.end + count > kBufferBytes && !Flush(f)) {
    return kIoFailed;
  }
  if (count >= kBufferBytes) {  // large writes go straight to the file
    uint32_t done = 0;
    if (!PlatformWrite(f, bytes, count, &done)) return kIoFailed;
    return static_cast<int32_t>(done);
  }
  std::memcpy(f.block + f.end, bytes, count);
  f.end += count;
  f.mode = BufferMode::kWriting;
  return static_cast<int32_t>(count);
}

uint32_t SeekMethod(int32_t origin) {
  return origin == 1 ? platform::kSeekCurrent : origin == 0 ? platform::kSeekBegin
                                                            : platform::kSeekEnd;
}

int32_t BufferedSeek(BufferedFile& f, int32_t offset, int32_t origin) {
  const uint32_t method = SeekMethod(origin);
  if (f.mode == BufferMode::kReading && f.startKnown && method != platform::kSeekEnd) {
    // A target inside the block only moves the read position.
    const int64_t logical = int64_t{f.blockStart} + f.next;
    const int64_t target = method == platform::kSeekBegin ? offset : logical + offset;
    if (target >= f.blockStart && target <= int64_t{f.blockStart} + f.end) {
      f.next = static_cast<uint32_t>(target - f.blockStart);
      return static_cast<int32_t>(target);
    }
  }
  if (!Settle(f)) return kIoFailed;
  return static_cast<int32_t>(PlatformSeek(f, offset, method));
}

}  // namespace

IoHandle IoOpen(const char* path, int32_t openFlags, int32_t permissionFlags) {
  const IoCallbacks io = CurrentIoCallbacks();
  if (io.open == nullptr) return kIoFailed;
  return io.open(path, openFlags, permissionFlags, io.userData);
}

int32_t IoRead(IoHandle handle, void* buffer, int32_t count) {
  const IoCallbacks io = CurrentIoCallbacks();
  if (io.read == nullptr) return kIoFailed;
  return io.read(handle, buffer, count, io.userData);
}

int32_t IoWrite(IoHandle handle, const void* buffer, int32_t count) {
  const IoCallbacks io = CurrentIoCallbacks();
  if (io.write == nullptr) return kIoFailed;
  return io.write(handle, buffer, count, io.userData);
}

int32_t IoSeek(IoHandle handle, int32_t offset, int32_t origin) {
  const IoCallbacks io = CurrentIoCallbacks();
  if (io.seek == nullptr) return kIoFailed;
  return io.seek(handle, offset, origin, io.userData);
}

int32_t IoClose(IoHandle handle) {
  const IoCallbacks io = CurrentIoCallbacks();
  if (io.close == nullptr) return kIoFailed;
  return io.close(handle, io.userData);
}

IoHandle CUT_CDECL DefaultOpen(const char* path, int32_t openFlags, int32_t permissionFlags,
                               HostWord) {
  if (path == nullptr) return kIoFailed;
  const uint32_t access = DesiredAccess(openFlags);
  const platform::FileHandle file =
      platform::FileOpen(path, access, ShareMode(permissionFlags), Disposition(openFlags),
                         Attributes(openFlags));
  if (file == platform::kInvalidFile) return kIoFailed;
  // Without memory for its record the file simply stays unbuffered.
  if (auto* buffered = new (std::nothrow) BufferedFile(file, access)) Register(buffered);
  return static_cast<IoHandle>(file);
}

int32_t CUT_CDECL DefaultRead(IoHandle handle, void* buffer, int32_t count, HostWord) {
  if (count < 0) return kIoFailed;
  const HeldFile held(AcquireBuffered(handle, false));
  BufferedFile* buffered = held.get();
  // A file opened without read access fails as the platform fails it.
  if (buffered != nullptr && buffered->canRead && buffer != nullptr && HasBlock(*buffered)) {
    return BufferedRead(*buffered, static_cast<uint8_t*>(buffer), static_cast<uint32_t>(count));
  }
  if (buffered != nullptr && !Settle(*buffered)) return kIoFailed;
  uint32_t done = 0;
  if (!platform::FileRead(ToFile(handle), buffer, static_cast<uint32_t>(count), &done)) {
    return kIoFailed;
  }
  return static_cast<int32_t>(done);
}

int32_t CUT_CDECL DefaultWrite(IoHandle handle, const void* buffer, int32_t count, HostWord) {
  const HeldFile held(AcquireBuffered(handle, false));
  BufferedFile* buffered = held.get();
  if (count == 0) {
    const bool settled = buffered == nullptr || Settle(*buffered);
    platform::FileSetEnd(ToFile(handle));  // cuts the file off at the position
    return settled ? 0 : kIoFailed;
  }
  if (count < 0) return kIoFailed;
  if (buffered != nullptr && buffered->canWrite && buffer != nullptr && HasBlock(*buffered)) {
    return BufferedWrite(*buffered, static_cast<const uint8_t*>(buffer),
                         static_cast<uint32_t>(count));
  }
  if (buffered != nullptr && !Settle(*buffered)) return kIoFailed;
  uint32_t done = 0;
  if (!platform::FileWrite(ToFile(handle), buffer, static_cast<uint32_t>(count), &done)) {
    return kIoFailed;
  }
  return static_cast<int32_t>(done);
}

int32_t CUT_CDECL DefaultSeek(IoHandle handle, int32_t offset, int32_t origin, HostWord) {
  const HeldFile held(AcquireBuffered(handle, false));
  if (held.get() != nullptr) return BufferedSeek(*held.get(), offset, origin);
  return static_cast<int32_t>(platform::FileSeek(ToFile(handle), offset, SeekMethod(origin)));
}

int32_t CUT_CDECL DefaultClose(IoHandle handle, HostWord) {
  BufferedFile* buffered = AcquireBuffered(handle, true);
  const bool flushed = buffered == nullptr || Flush(*buffered);
  if (buffered != nullptr) {
    ReleaseSpinLock(buffered->lock);
    delete buffered;
  }
  const bool closed = platform::FileClose(ToFile(handle));
  return flushed && closed ? 0 : kIoFailed;
}

int32_t DefaultDelete(const char* path) {
  if (path == nullptr) return kIoFailed;
  return platform::FileDelete(path) ? 0 : kIoFailed;
}

}  // namespace cut
