/*
 * Asks the module for a CUT file's sizes through a handle opened and closed here, then probes the
 * companion palette. `info` is filled only once the module has accepted the file; a refusal
 * returns the module's code with what DiagnoseCut finds.
 */
#include "tools/cutconv/module/file_info.h"

#include "bitmap/bitmap_record.h"
#include "runtime/file_io.h"
#include "runtime/settings.h"
#include "tools/cutconv/common/reasons.h"
#include "tools/cutconv/common/test_hooks.h"
#include "tools/cutconv/module/cut_diagnosis.h"
#include "tools/cutconv/module/host_settings.h"

namespace cutconv {

using namespace cut;

Outcome InspectCut(const Module& module, const std::string& path, CutInfo* info) {
  // A pipe or a device would block the open, or the read never end.
  if (std::string why = NotRegularReason(path); !why.empty()) return Fail(RESULT_OPEN_FAILED, "cannot open: " + why);
  const IoHandle handle = DefaultOpen(path.c_str(), IO_OPEN_READ, IO_PERMIT_READ, 0);
  if (IoOpenFailed(handle)) return Fail(RESULT_OPEN_FAILED, "cannot open: " + OpenReason(path));
  HostSettings settings = MakeHostSettings();
  FileInfoRecord record{};
  InfoRequest request{};
  request.fileHandle = handle;
  request.info = &record;
  request.settings = &settings;
  const int32_t result = module.info()(&request);
  TestHoldRead(path.c_str());
  // Closing before the result is looked at keeps the refusal path from leaking the handle;
  // DiagnoseCut opens the file anew by its path.
  DefaultClose(handle, 0);
  if (result != RESULT_OK) return ModuleFail(result, "not a well-formed CUT file" + DiagnoseCut(path));
  info->width = record.width;
  info->height = record.height;
  info->bitsPerPixel = record.bitsPerPixel;
  info->imageSize = record.imageSize;
  info->palette = ProbePalette(path, &info->palettePath);
  return {};
}

}  // namespace cutconv
