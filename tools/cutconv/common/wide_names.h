// Windows only: cutconv's names are narrow strings in the process's code
// page (UTF-8 where the manifest's code page is honoured); the system's
// names are wide. This turns one into the other for the wide calls.
#pragma once

#include <windows.h>

#include <string>

namespace cutconv {

inline std::wstring WideName(const std::string& name) {
  if (name.empty()) return {};
  const int length = MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(), length);
  return wide;
}

}  // namespace cutconv
