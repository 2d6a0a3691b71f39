// MemoryFiles: the five file operations on in-memory files.
#include <algorithm>
#include <cstring>

#include "tests/support/test_host.h"

namespace cut::test {
namespace {

// Implements open, read, write, seek and close on a map from path to bytes, and records each call.
// Callbacks() passes the object's address as userData; each static callback turns that word back
// into the object, takes mutex_ and runs the matching Do method. Every Do method begins with
// Enter, which logs the call and may answer it with an armed failure. The methods a test uses to
// inspect or prepare files take the same mutex. The object must stay alive and in place while its
// callbacks are in use.
MemoryFiles* Instance(cut::HostWord userData) {
  return reinterpret_cast<MemoryFiles*>(static_cast<uintptr_t>(userData));
}

// Only write-only access rules out reading, so read-write passes both this test and CanWrite.
bool CanRead(int32_t accessMode) { return accessMode != IO_OPEN_WRITE; }
bool CanWrite(int32_t accessMode) { return accessMode != IO_OPEN_READ; }

}  // namespace

IoCallbacks MemoryFiles::Callbacks() const {
  return IoCallbacks{&OpenCallback, &ReadCallback, &WriteCallback, &SeekCallback, &CloseCallback,
                     static_cast<cut::HostWord>(reinterpret_cast<uintptr_t>(this))};
}

HostSettingsBlock MemoryFiles::Settings(uint32_t bitmapSetting, int32_t xResolution,
                                        int32_t yResolution) const {
  return MakeHostSettings(Callbacks(), bitmapSetting, xResolution, yResolution);
}

void MemoryFiles::SetFile(const std::string& path, Bytes contents) {
  std::lock_guard lock(mutex_);
  files_[path] = std::move(contents);
}

bool MemoryFiles::Exists(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return files_.count(path) != 0;
}

Bytes MemoryFiles::Contents(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto it = files_.find(path);
  // A missing file and an empty one both give no bytes; Exists tells them apart.
  return it == files_.end() ? Bytes{} : it->second;
}

void MemoryFiles::Remove(const std::string& path) {
  std::lock_guard lock(mutex_);
  files_.erase(path);
}

IoHandle MemoryFiles::Open(const std::string& path, int32_t openFlags, int32_t permissionFlags) {
  // Goes through the callback, so the open is locked, logged and subject to armed failures like
  // one made by the module.
  return OpenCallback(path.c_str(), openFlags, permissionFlags, Callbacks().userData);
}

int32_t MemoryFiles::OpenHandleCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int32_t>(handles_.size());
}

void MemoryFiles::FailFrom(IoOperation operation, int32_t successfulCalls, int32_t result) {
  std::lock_guard lock(mutex_);
  // With successfulCalls 2 and result -1, two calls go through and the third and later ones return
  // -1, until ClearFailures or a new setting.
  failures_[static_cast<int>(operation)] = Failure{true, successfulCalls, result};
}

void MemoryFiles::ShortenWritesFrom(int32_t successfulCalls) {
  std::lock_guard lock(mutex_);
  // The result 0 is not used: a shortened write returns the count it really wrote.
  shortWrites_ = Failure{true, successfulCalls, 0};
}

void MemoryFiles::ClearFailures() {
  std::lock_guard lock(mutex_);
  for (Failure& failure : failures_) failure = Failure{};
  shortWrites_ = Failure{};
}

std::vector<IoCall> MemoryFiles::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

int32_t MemoryFiles::CallCount(IoOperation operation) const {
  std::lock_guard lock(mutex_);
  return static_cast<int32_t>(std::count_if(calls_.begin(), calls_.end(), [&](const IoCall& c) {
    return c.operation == operation;
  }));
}

bool MemoryFiles::AllCallsOn(std::thread::id thread) const {
  std::lock_guard lock(mutex_);
  // Also true when no call was recorded, so a test needs CallCount as well to show that calls were
  // made.
  return std::all_of(calls_.begin(), calls_.end(),
                     [&](const IoCall& c) { return c.thread == thread; });
}

bool MemoryFiles::Enter(IoOperation operation, int32_t* result, int32_t amount,
                        int32_t origin) {
  // Logged before the failure check, so calls that are made to fail appear in Calls() and
  // CallCount too. The caller must hold mutex_.
  calls_.push_back(IoCall{operation, std::this_thread::get_id(), amount, origin});
  Failure& failure = failures_[static_cast<int>(operation)];
  if (!failure.armed) return false;
  // The countdown stops at 0 and the failure stays armed, so every later call fails as well.
  if (failure.successfulCalls > 0) {
    --failure.successfulCalls;
    return false;
  }
  *result = failure.result;
  return true;
}

IoHandle MemoryFiles::DoOpen(const char* path, int32_t openFlags) {
  // Enter sets this only when it returns true, the one case in which it is read.
  int32_t failed;
  if (Enter(IoOperation::kOpen, &failed)) return failed;
  if (path == nullptr) return -1;
  const std::string name(path);
  auto file = files_.find(name);
  // Creating empties an existing file even without the truncate flag, and adds a missing one.
  if (openFlags & IO_OPEN_CREATE) {
    files_[name].clear();
  } else if (file == files_.end()) {
    return -1;
  } else if (openFlags & IO_OPEN_TRUNCATE) {
    file->second.clear();
  }
  const IoHandle handle = nextHandle_++;
  // The low two bits of the flags are the access mode that CanRead and CanWrite test. The handle
  // stores the path, not the bytes, so two handles on one path share contents but keep separate
  // positions.
  handles_[handle] = OpenFile{name, openFlags & 3, 0};
  return handle;
}

int32_t MemoryFiles::DoRead(IoHandle handle, void* buffer, int32_t count) {
  int32_t failed;
  if (Enter(IoOperation::kRead, &failed, count)) return failed;
  const auto it = handles_.find(handle);
  if (it == handles_.end() || !CanRead(it->second.accessMode) || count < 0) return -1;
  const Bytes& bytes = files_[it->second.path];
  uint32_t& position = it->second.position;
  // A seek may leave the position past the end; returning here keeps the unsigned subtraction
  // below from wrapping.
  if (position >= bytes.size()) return 0;
  // With 10 bytes, position 8 and count 5, this is min(5, 2) = 2.
  const uint32_t done = std::min<uint32_t>(static_cast<uint32_t>(count),
                                           static_cast<uint32_t>(bytes.size()) - position);
  if (done > 0) std::memcpy(buffer, bytes.data() + position, done);
  position += done;
  return static_cast<int32_t>(done);
}

int32_t MemoryFiles::DoWrite(IoHandle handle, const void* buffer, int32_t count) {
  int32_t failed;
  if (Enter(IoOperation::kWrite, &failed, count)) return failed;
  const auto it = handles_.find(handle);
  if (it == handles_.end() || !CanWrite(it->second.accessMode) || count < 0) return -1;
  // A write of no bytes sets the file's length, so it is neither shortened nor counted against
  // successfulCalls.
  if (shortWrites_.armed && count > 0) {
    if (shortWrites_.successfulCalls > 0) {
      --shortWrites_.successfulCalls;
    } else {
      // A count of 5 becomes 2, and 1 becomes 0. The 0 must return here, since further down it
      // would cut the file off at the position.
      count /= 2;
      if (count == 0) return 0;
    }
  }
  Bytes& bytes = files_[it->second.path];
  uint32_t& position = it->second.position;
  if (count == 0) {  // cuts the file off (or extends it) at the position
    bytes.resize(position);
    return 0;
  }
  // After a seek past the end the gap is filled with zeros: 4 bytes, position 6 and count 3 give 9
  // bytes, with bytes 4 and 5 zero.
  if (bytes.size() < position + static_cast<size_t>(count)) bytes.resize(position + count);
  std::memcpy(bytes.data() + position, buffer, count);
  position += count;
  return count;
}

int32_t MemoryFiles::DoSeek(IoHandle handle, int32_t offset, int32_t origin) {
  int32_t failed;
  if (Enter(IoOperation::kSeek, &failed, offset, origin)) return failed;
  const auto it = handles_.find(handle);
  if (it == handles_.end()) return -1;
  // Held in 64 bits so that adding the offset cannot overflow before the range check.
  int64_t base = 0;
  if (origin == IO_SEEK_CURRENT) {
    base = it->second.position;
  } else if (origin != IO_SEEK_SET) {
    // Any origin other than set or current counts from the end of the file.
    base = static_cast<int64_t>(files_[it->second.path].size());
  }
  const int64_t target = base + offset;
  if (target < 0 || target > INT32_MAX) return -1;
  // A target past the end is accepted and does not change the file; only a later write does.
  it->second.position = static_cast<uint32_t>(target);
  return static_cast<int32_t>(target);
}

int32_t MemoryFiles::DoClose(IoHandle handle) {
  int32_t failed;
  if (Enter(IoOperation::kClose, &failed)) return failed;
  // A handle that is unknown or already closed gives -1. When a close is made to fail above, the
  // handle stays open and is still counted by OpenHandleCount.
  return handles_.erase(handle) != 0 ? 0 : -1;
}

// The permission flags are ignored, so they never make an open fail.
IoHandle CUT_CDECL MemoryFiles::OpenCallback(const char* path, int32_t openFlags, int32_t,
                                             cut::HostWord userData) {
  MemoryFiles* self = Instance(userData);
  std::lock_guard lock(self->mutex_);
  return self->DoOpen(path, openFlags);
}

int32_t CUT_CDECL MemoryFiles::ReadCallback(IoHandle handle, void* buffer, int32_t count,
                                            cut::HostWord userData) {
  MemoryFiles* self = Instance(userData);
  std::lock_guard lock(self->mutex_);
  return self->DoRead(handle, buffer, count);
}

int32_t CUT_CDECL MemoryFiles::WriteCallback(IoHandle handle, const void* buffer, int32_t count,
                                             cut::HostWord userData) {
  MemoryFiles* self = Instance(userData);
  std::lock_guard lock(self->mutex_);
  return self->DoWrite(handle, buffer, count);
}

int32_t CUT_CDECL MemoryFiles::SeekCallback(IoHandle handle, int32_t offset, int32_t origin,
                                            cut::HostWord userData) {
  MemoryFiles* self = Instance(userData);
  std::lock_guard lock(self->mutex_);
  return self->DoSeek(handle, offset, origin);
}

int32_t CUT_CDECL MemoryFiles::CloseCallback(IoHandle handle, cut::HostWord userData) {
  MemoryFiles* self = Instance(userData);
  std::lock_guard lock(self->mutex_);
  return self->DoClose(handle);
}

}  // namespace cut::test
