// The exported entry points: process notifications, fltInfo, and the load
// and save entries that hand over to their drivers.
#include "filter/entry_points.h"

#include "filter/cut_codec.h"
#include "filter/cut_file.h"
#include "filter/cut_reason.h"
#include "filter/load_driver.h"
#include "runtime/result.h"
#include "filter/save_driver.h"
#include "runtime/settings.h"

namespace cut {
namespace {

constexpr uint32_t kProcessDetach = 0;
constexpr uint32_t kProcessAttach = 1;
constexpr uint32_t kCutBitsPerPixel = 8;

// Process attaches minus detaches. The platform delivers these notifications
// one at a time, so a plain counter suffices.
int32_t attachCount = 0;

// Bytes of a row padded to a multiple of 4, times the rows: unsigned 32-bit
// arithmetic, as the host computes it.
constexpr uint32_t PaddedImageSize(uint32_t bitsPerPixel, uint32_t width, uint32_t height) {
  return ((bitsPerPixel * width + 31) / 8 & ~3u) * height;
}
static_assert(PaddedImageSize(8, 640, 480) == 307200);
static_assert(PaddedImageSize(8, 3, 2) == 8);

}  // namespace

int32_t AttachCount() { return attachCount; }

}  // namespace cut

extern "C" int32_t CUT_STDCALL DllMain(void*, uint32_t reason, void*) {
  using namespace cut;
  if (reason == kProcessAttach) {
    ++attachCount;
  } else if (reason == kProcessDetach) {
    // Thread records live until the last detach; thread exit frees nothing.
    if (--attachCount == 0) TearDownThreadSettings();
  }
  return 1;
}

extern "C" int32_t CUT_STDCALL fltInfo(cut::InfoRequest* request) {
  using namespace cut;
  NoteCutReason(CutReason::kNone);
  if (request == nullptr) return RESULT_BAD_PARAMETER;
  ApplyHostSettings(request->settings);
  FileInfoRecord* info = request->info;
  if (info == nullptr) return RESULT_BAD_PARAMETER;
  CutHeader header{};
  CutFinding finding;
  const bool wellFormed = ProbeCutFile(request->fileHandle, &header, true, &finding);
  NoteCutFinding(finding);
  if (!wellFormed) return RESULT_BAD_FORMAT;
  info->format = CUT_FORMAT_CODE;
  info->width = header.width;
  info->height = header.height;
  info->bitsPerPixel = kCutBitsPerPixel;
  info->word64 = 0;
  info->word60 = 0;
  info->imageSize = PaddedImageSize(info->bitsPerPixel, info->width, info->height);
  info->byte40 = 0;
  return RESULT_OK;
}

extern "C" int32_t CUT_STDCALL fltLoad(cut::LoadRequest* request) {
  using namespace cut;
  if (request == nullptr) return RESULT_BAD_PARAMETER;
  ApplyHostSettings(request->settings);
  return GuardedLoadCutFile(request);
}

extern "C" int32_t CUT_STDCALL fltSave(cut::SaveRequest* request) {
  using namespace cut;
  if (request == nullptr) return RESULT_BAD_PARAMETER;
  ApplyHostSettings(request->settings);  // read from its unaligned place in the packed record
  return SaveCutFile(request);
}
