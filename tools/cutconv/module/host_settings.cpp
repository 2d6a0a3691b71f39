/*
 * Builds the table of file operations and default bitmap values that the module is handed. Without
 * a log the table holds the default operations. With one, open, write and close are wrappers that
 * recover the log from the user word, forward to the defaults and note failures in it. If the log
 * carries a filter, open ties it to the handle of its path, writes to that handle go into the
 * filter, and close ends the filter first.
 */
#include "tools/cutconv/module/host_settings.h"

#include <cstdint>
#include <string>

#include "runtime/file_io.h"
#include "tools/cutconv/module/portable_filter.h"

namespace cutconv {

using namespace cut;

namespace {

// The log travels in the file operations' user word, which holds a pointer.
static_assert(sizeof(WriteLog*) == sizeof(HostWord));
WriteLog* LogOf(cut::HostWord userData) {
  return reinterpret_cast<WriteLog*>(static_cast<uintptr_t>(userData));
}

IoHandle CUT_CDECL RecordingOpen(const char* path, int32_t openFlags, int32_t permissionFlags,
                                 cut::HostWord userData) {
  WriteLog* log = LogOf(userData);
  // Every file a save writes is an output's temporary, reserved (empty)
  // before the save: it is truncated, never created again, so that one an
  // interruption removed stays removed.
  const bool creates = (openFlags & IO_OPEN_CREATE) != 0;
  if (creates) openFlags = (openFlags & ~IO_OPEN_CREATE) | IO_OPEN_TRUNCATE;
  const IoHandle handle = DefaultOpen(path, openFlags, permissionFlags, 0);
  // `creates` still holds what the caller asked for; the create flag itself has been cleared from
  // openFlags by now.
  if (IoOpenFailed(handle) && creates)
    log->Fail(std::string("cannot create ") + (path ? path : "a file"));
  // Ties the filter to a handle only while it has none, so its handle must start out as a failed
  // one.
  if (!IoOpenFailed(handle) && log->portable != nullptr && IoOpenFailed(log->portable->handle) &&
      path != nullptr && log->portable->path == path)
    log->portable->handle = handle;
  return handle;
}

int32_t CUT_CDECL RecordingWrite(IoHandle handle, const void* buffer, int32_t count,
                                 cut::HostWord userData) {
  WriteLog* log = LogOf(userData);
  if (log->portable != nullptr && handle == log->portable->handle && count > 0)
    return log->portable->Push(static_cast<const uint8_t*>(buffer), static_cast<uint32_t>(count)) ? count : -1;
  if (count <= 0) return DefaultWrite(handle, buffer, count, 0);  // 0 cuts the file off
  // If the budget allows 40 of 100 bytes, 40 are written and the shortfall is logged. An allowance
  // of 0 becomes -1 without a write, since a count of 0 would cut the file off.
  const uint32_t allowed = log->budget.Allow(static_cast<uint32_t>(count));
  const int32_t written = allowed == 0 ? -1 : DefaultWrite(handle, buffer, static_cast<int32_t>(allowed), 0);
  if (written != count) log->Fail("a write fell short (is the disk full?)");
  return written;
}

int32_t CUT_CDECL RecordingClose(IoHandle handle, cut::HostWord userData) {
  PortableFilter* portable = LogOf(userData)->portable;
  if (portable != nullptr && handle == portable->handle) {
    // The filter ends while its handle is still open. Resetting the handle keeps a later file that
    // gets the same number from being taken for the CUT file.
    portable->Close();
    portable->handle = -1;
  }
  const int32_t result = DefaultClose(handle, 0);
  if (result != 0) LogOf(userData)->Fail("a written file could not be closed");
  return result;
}

}  // namespace

HostSettings MakeHostSettings(WriteLog* log) {
  HostSettings settings{};
  settings.io = {DefaultOpen, DefaultRead, DefaultWrite, DefaultSeek, DefaultClose, 0};
  if (log != nullptr) {
    settings.io.open = RecordingOpen;
    settings.io.write = RecordingWrite;
    settings.io.close = RecordingClose;
    // Only the log's address is stored, so the log must outlive every call made with these
    // settings.
    settings.io.userData = static_cast<cut::HostWord>(reinterpret_cast<uintptr_t>(log));
  }
  settings.defaultBitmapSetting = DEFAULT_BITMAP_SETTING;
  settings.defaultXResolution = DEFAULT_RESOLUTION;
  settings.defaultYResolution = DEFAULT_RESOLUTION;
  return settings;
}

}  // namespace cutconv
