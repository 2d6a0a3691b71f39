// File identity and the folder lock on Windows: the volume serial number and
// file index of a handle, and a named mutex per folder identity (a folder
// handle cannot be locked in byte ranges). A mutex whose owner ends is
// abandoned, and the next waiter owns it.
#include <windows.h>

#include <cstdio>

#include "tools/cutconv/common/wide_names.h"
#include "tools/cutconv/publish/file_identity.h"

namespace cutconv {

bool IdentityOf(const std::string& path, FileIdentity* identity) {
  // Attributes only: any file or folder can be opened so, even one in use.
  const HANDLE handle = CreateFileW(WideName(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information;
  const bool known = GetFileInformationByHandle(handle, &information) != 0;
  CloseHandle(handle);
  if (!known) return false;
  identity->volume = information.dwVolumeSerialNumber;
  identity->index = (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  return true;
}

bool IsDeviceOrPipe(const std::string& path) {
  const HANDLE handle = CreateFileW(WideName(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const DWORD type = GetFileType(handle);
  CloseHandle(handle);
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

namespace {

// Runs `step` until it succeeds, fails otherwise than by another process's
// hold on the file, or two seconds have passed.
template <typename Step>
std::error_code Persisting(Step step) {
  for (DWORD waited = 0;; waited += 20) {
    if (step()) return {};
    const DWORD error = GetLastError();
    const bool held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    if (!held || waited >= 2000) return {static_cast<int>(error), std::system_category()};
    Sleep(20);
  }
}

}  // namespace

std::error_code MoveReplacing(const std::string& from, const std::string& to) {
  const std::wstring source = WideName(from), target = WideName(to);
  return Persisting([&] { return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0; });
}

std::error_code RemoveFile(const std::string& path) {
  const std::wstring name = WideName(path);
  return Persisting([&] { return DeleteFileW(name.c_str()) != 0; });
}

FolderLock::FolderLock(const std::string& folder, bool, bool wait) {
  FileIdentity identity;
  if (!IdentityOf(folder.empty() ? "." : folder, &identity)) return;
  wchar_t name[96];
  HANDLE mutex = nullptr;
  // Across sessions where the system allows it, else within this one.
  for (const wchar_t* space : {L"Global", L"Local"}) {
    std::swprintf(name, sizeof name / sizeof name[0], L"%ls\\cutconv-folder-%08llx-%016llx", space,
                  static_cast<unsigned long long>(identity.volume),
                  static_cast<unsigned long long>(identity.index));
    mutex = CreateMutexW(nullptr, FALSE, name);
    if (mutex != nullptr) break;
  }
  if (mutex == nullptr) return;
  const DWORD waited = WaitForSingleObject(mutex, wait ? INFINITE : 0);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    CloseHandle(mutex);
    return;
  }
  handle_ = reinterpret_cast<intptr_t>(mutex);
}

const bool FolderLock::kSharedByEachThread = false;  // the named mutex has one owner thread

FolderLock::~FolderLock() {
  if (handle_ == kNone) return;
  const HANDLE mutex = reinterpret_cast<HANDLE>(handle_);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

}  // namespace cutconv
