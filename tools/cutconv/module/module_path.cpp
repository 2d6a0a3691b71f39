#include "tools/cutconv/module/module_path.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/dynamic_module.h"
#include "tools/cutconv/publish/file_identity.h"

namespace cutconv {

namespace fs = std::filesystem;

std::string ModulePath(const std::string& option) {
  if (!option.empty()) return option;
  if (const char* chosen = std::getenv("CUTCONV_MODULE"); chosen != nullptr && *chosen != '\0')
    return chosen;
  char self[4096];
  // Unknown: the bare name leaves the search to the system's loader.
  if (platform::ExecutablePath(self, sizeof self) == 0) return CUTCONV_MODULE_FILE;
  const fs::path folder = NativePath(self).parent_path();
  const fs::path beside = folder / CUTCONV_MODULE_FILE;
  const fs::path installed =
      (folder / CUTCONV_INSTALLED_MODULE_DIR / CUTCONV_MODULE_FILE).lexically_normal();
  std::error_code ec;
  if (!fs::exists(beside, ec) && fs::exists(installed, ec)) return NarrowName(installed);
  // When neither is there the load fails and its message names this path.
  return NarrowName(beside);
}

}  // namespace cutconv
