// fltInfo and fltLoad over in-memory files on arbitrary CUT bytes with
// arbitrary PAL bytes beside them. The first two bytes of the input give the
// length of the PAL part (0xFFFF: no PAL file); the PAL part follows; the
// rest is the CUT file. Every call must return one of the module's codes,
// touch no host-owned byte and leave no file open.
#include <cstdint>
#include <vector>

#include "bitmap/bitmap_record.h"
#include "filter/entry_points.h"
#include "runtime/byte_order.h"
#include "runtime/result.h"
#include "platform/palette.h"
#include "tests/support/test_host.h"

using namespace cut;
using namespace cut::test;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t palLength = LoadLe16(data);
  const bool havePal = palLength != 0xFFFF;
  const size_t palBytes = havePal ? std::min(palLength, size - 2) : 0;
  const uint8_t* pal = data + 2;
  const uint8_t* cutData = pal + palBytes;
  const size_t cutBytes = size - 2 - palBytes;

  MemoryFiles files;
  files.SetFile("img.cut", Bytes(cutData, cutData + cutBytes));
  if (havePal) files.SetFile("img.PAL", Bytes(pal, pal + palBytes));
  HostSettingsBlock settings = files.Settings();

  FileInfoRecord info = MakeFileInfoRecord();
  InfoRequest infoRequest = MakeInfoRequest(files.Open("img.cut"), &info, settings.get());
  const int32_t infoResult = fltInfo(&infoRequest);
  if (infoResult != RESULT_OK && infoResult != RESULT_BAD_FORMAT) __builtin_trap();
  if (!HostBytesIntact(infoRequest) || !HostBytesIntact(info)) __builtin_trap();
  if (infoResult == RESULT_BAD_FORMAT && !Untouched(info)) __builtin_trap();
  const IoCallbacks io = files.Callbacks();
  io.close(infoRequest.fileHandle, io.userData);

  BitmapRecord bitmap{};
  RowCollector rows(info.width <= 65535 && infoResult == RESULT_OK ? info.width : 1);
  LoadRequest load = rows.MakeRequest("img.cut", &bitmap, settings.get());
  const int32_t loadResult = fltLoad(&load);
  if (!ResultName(loadResult)) __builtin_trap();
  if (!HostBytesIntact(load)) __builtin_trap();
  if (bitmap.palette != 0) platform::DeleteDrawingObject(bitmap.palette);
  if (files.OpenHandleCount() != 0) __builtin_trap();
  return 0;
}
