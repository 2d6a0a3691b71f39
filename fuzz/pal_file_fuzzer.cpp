// ReadPalFile on arbitrary companion files: a palette of 256 entries or
// none, never a crash, never an open file left behind.
#include <cstdint>

#include "filter/pal_file.h"
#include "platform/palette.h"
#include "runtime/settings.h"
#include "tests/support/test_host.h"

using namespace cut;
using namespace cut::test;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryFiles files;
  files.SetFile("x.PAL", Bytes(data, data + size));
  HostSettingsBlock settings = files.Settings();
  ApplyHostSettings(settings.get());
  const platform::PaletteHandle palette = ReadPalFile("x.cut");
  if (palette != 0) {
    if (platform::GetLogicalPaletteSize(palette) != 256) __builtin_trap();
    platform::DeleteDrawingObject(palette);
  }
  if (files.OpenHandleCount() != 0) __builtin_trap();
  return 0;
}
