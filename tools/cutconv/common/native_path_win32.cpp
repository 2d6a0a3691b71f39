// Names on Windows: std::filesystem keeps wide names and reads a narrow one
// in a way of its own, not the process's code page that the system's
// narrow calls use; the conversion is made here, as the system makes it.
#include <windows.h>

#include "tools/cutconv/common/native_path.h"
#include "tools/cutconv/common/wide_names.h"

namespace cutconv {

std::filesystem::path NativePath(const std::string& name) { return WideName(name); }

std::string NarrowName(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  if (wide.empty()) return {};
  const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
  if (length <= 0) return {};
  std::string name(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), name.data(), length, nullptr, nullptr);
  return name;
}

}  // namespace cutconv
