// A host that exits without unloading: it loads each module named on its
// command line, calls fltLoad once with the default file operations, and
// returns from main with every module still loaded, as many hosts do. The
// loader then runs the modules' detach at exit, after or before the platform
// library's own teardown; either order must end with status 0.
//
// With --host-objects the host also keeps a palette, a global block, a
// mapping with a view and an open file in a static object that frees them at exit: it is built before the platform's
// state is first used, so it is destroyed after the platform library's
// static objects would be.
//
// Usage: exit_host [--host-objects] <cut file> <module>...
// (with --host-objects the list of modules may be empty)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bitmap/bitmap_record.h"
#include "filter/entry_points.h"
#include "filter/records.h"
#include "platform/dynamic_module.h"
#include "platform/files.h"
#include "platform/global_memory.h"
#include "platform/mapping.h"
#include "platform/palette.h"
#include "runtime/result.h"

namespace {

struct HostObjects {
  uintptr_t palette = 0;
  uintptr_t block = 0;
  platform::MappingHandle mapping = 0;
  void* view = nullptr;
  platform::FileHandle file = platform::kInvalidFile;
  ~HostObjects() {
    if (palette != 0 && !platform::DeleteDrawingObject(palette)) std::_Exit(3);
    if (block != 0 && !platform::GlobalFreeBlock(block)) std::_Exit(3);
    if (view != nullptr && !platform::UnmapView(view)) std::_Exit(3);
    if (mapping != 0 && !platform::CloseMapping(mapping)) std::_Exit(3);
    if (file != platform::kInvalidFile && !platform::FileClose(file)) std::_Exit(3);
  }
};

HostObjects hostObjects;

int32_t CUT_CDECL CountRow(cut::HostWord rows, cut::BitmapRecord*, uint8_t*, int32_t, int32_t,
                           int32_t, cut::HostWord) {
  ++*reinterpret_cast<int32_t*>(rows);
  return cut::RESULT_OK;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const bool keepHostObjects = argc > 1 && std::strcmp(argv[1], "--host-objects") == 0;
  if (keepHostObjects) ++first;
  if (argc < first + 1 || (!keepHostObjects && argc < first + 2)) {
    std::fprintf(stderr, "usage: exit_host [--host-objects] <cut file> <module>...\n");
    return 2;
  }
  const char* cutPath = argv[first];

  if (keepHostObjects) {
    const platform::PaletteEntry grey[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    hostObjects.palette = platform::CreateLogicalPalette(grey, 2);
    hostObjects.block = platform::GlobalAllocate(platform::kGlobalMovable, 64);
    hostObjects.mapping = platform::CreateAnonymousMapping(65536, platform::kMappingProtection);
    hostObjects.view = hostObjects.mapping != 0 ? platform::MapWholeView(hostObjects.mapping) : nullptr;
    hostObjects.file = platform::FileOpen(cutPath, platform::kAccessRead, platform::kShareRead,
                                          platform::kOpenExisting, platform::kAttributeNormal);
    if (hostObjects.palette == 0 || hostObjects.block == 0 || hostObjects.view == nullptr ||
        hostObjects.file == platform::kInvalidFile)
      return 2;
  }

  for (int i = first + 1; i < argc; ++i) {
    platform::ModuleHandle module = platform::LoadDynamicModule(argv[i]);
    if (module == nullptr) {
      std::fprintf(stderr, "%s: %s\n", argv[i], platform::DynamicModuleError());
      return 2;
    }
    auto load = reinterpret_cast<cut::FltLoadFn>(platform::FindModuleEntry(module, "fltLoad", 101));
    if (load == nullptr) return 2;

    int32_t rows = 0;
    cut::BitmapRecord bitmap{};
    cut::LoadRequest request{};
    request.fileName = cutPath;
    request.bitmap = &bitmap;
    request.rowCallback = &CountRow;
    request.callbackUserData = reinterpret_cast<uintptr_t>(&rows);
    const int32_t result = load(&request);
    if (result != cut::RESULT_OK || rows == 0) {
      std::fprintf(stderr, "%s: fltLoad gave %s after %d rows\n", argv[i],
                   cut::ResultName(result), rows);
      return 2;
    }
    // The palette the load stored stays with the host, which never deletes it.
  }
  return 0;  // no module is unloaded
}
