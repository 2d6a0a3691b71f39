// The load driver. Everything a load holds (the CUT file, the companion file
// while it is read, the line buffer, the encoded bytes of the current line)
// sits in one LoadResources record in the frame of the load's caller, which
// releases it once the load has returned or an access fault has abandoned
// the load's frames.
//
// Invariant: no object with a destructor lives in the frames of RunLoad and
// of what it calls while the host's code runs or host memory is touched. The
// guard leaves those frames by a long jump, which in C++ is sound only when
// it skips no destructor; so the load releases nothing on its own ways out.
#include "filter/load_driver.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>

#include "bitmap/bitmap_record.h"
#include "filter/cut_codec.h"
#include "filter/cut_file.h"
#include "filter/cut_reason.h"
#include "filter/pal_file.h"
#include "runtime/result.h"
#include "platform/fault_guard.h"
#include "runtime/file_io.h"
#include "runtime/heap_block.h"

namespace cut {
namespace {

constexpr IoHandle kNoFile = -1;

// Each field is set only once its resource is held and cleared before the
// resource is given back, so a release at any moment frees each one once.
struct LoadResources {
  IoHandle file = kNoFile;
  IoHandle palFile = kNoFile;  // the companion file while the palette is read
  HeapBlock<uint8_t[]> line;
  HeapBlock<uint8_t[]> encoded;  // the encoded bytes of a line, reused by the next
  uint32_t encodedCapacity = 0;

  // Room for `count` encoded bytes; false when it cannot be had. A line's
  // buffer serves every later line that fits, so a load allocates once or a
  // few times instead of once a line.
  bool ReserveEncoded(uint32_t count) {
    if (count <= encodedCapacity) return true;
    FreeEncoded();
    const uint32_t capacity = std::max(count, kLineBufferMinBytes);
    encoded.reset(static_cast<uint8_t*>(std::malloc(capacity)));
    if (!encoded) return false;
    encodedCapacity = capacity;
    return true;
  }
  void FreeEncoded() {
    encodedCapacity = 0;
    encoded.reset();
  }
  void Release() {
    FreeEncoded();
    line.reset();
    CloseFile(&palFile);
    CloseFile(&file);
  }
  static void CloseFile(IoHandle* slot) {
    const IoHandle handle = *slot;
    *slot = kNoFile;
    if (!IoOpenFailed(handle)) IoClose(handle);
  }
};

// RunLoad's locals: nothing for a long jump to skip.
static_assert(std::is_trivially_destructible_v<CutHeader>);
static_assert(std::is_trivially_destructible_v<CutLineWalker>);
static_assert(std::is_trivially_destructible_v<CutFinding>);

int32_t RowFlags(int32_t index, int32_t height) {
  int32_t flags = ROW_FLAGS;
  if (index == 0) flags |= ROW_FIRST;
  if (index == height - 1) flags |= ROW_LAST;
  return flags;
}

// The load itself; `held` is the caller's to release on every way out.
ResultCode RunLoad(LoadRequest* request, LoadResources& held) {
  const IoHandle file = IoOpen(request->fileName, IO_OPEN_READ, IO_PERMIT_READ);
  if (IoOpenFailed(file)) return RESULT_OPEN_FAILED;
  held.file = file;

  CutHeader header{};
  CutFinding finding;
  const bool wellFormed = ProbeCutFile(file, &header, false, &finding);
  NoteCutFinding(finding);
  if (!wellFormed) return RESULT_BAD_FORMAT;
  const uint32_t width = header.width;
  const int32_t height = header.height;

  // Zero-filled: pixels a short first line leaves undecoded reach the host
  // as 0, never as stale heap bytes. The probe has refused a width of 0.
  held.line.reset(static_cast<uint8_t*>(std::calloc(std::max(width, kLineBufferMinBytes), 1)));
  if (!held.line) {
    NoteCutReason(CutReason::kNoMemory);
    return RESULT_NO_MEMORY;
  }

  // The palette goes to the host before any line; whatever the field held
  // before belongs to the host and is overwritten, not deleted.
  request->bitmap->palette = ReadPalFileLeavingOpen(request->fileName, &held.palFile);
  LoadResources::CloseFile(&held.palFile);

  CutLineWalker lines(file);
  for (int32_t index = 0; index < height; ++index) {
    const auto line = static_cast<uint32_t>(index);
    if (!lines.Next()) {
      const uint32_t read = lines.countBytesRead();
      NoteCutReason(read == 2   ? CutReason::kZeroByteCount
                    : read == 1 ? CutReason::kEndsInLine
                    : index > 0 ? CutReason::kEndsBetweenLines
                                : CutReason::kHeaderAlone,
                    line);
      return RESULT_READ_FAILED;
    }
    const uint32_t count = lines.count();
    if (!held.ReserveEncoded(count)) {
      NoteCutReason(CutReason::kNoMemory, line);
      return RESULT_NO_MEMORY;
    }
    if (!lines.Read(held.encoded.get())) {
      NoteCutReason(CutReason::kEndsInLine, line);
      return RESULT_READ_FAILED;
    }
    if (!DecodeCutLine(count, held.encoded.get(), held.line.get(), width)) {
      NoteCutReason(CutReason::kLineDoesNotDecode, line);
      return RESULT_READ_FAILED;
    }

    const int32_t result =
        request->rowCallback(request->callbackUserData, request->bitmap, held.line.get(),
                             RowFlags(index, height), index, 1, request->rowCallbackWord);
    // A host may return any value; the first that is not RESULT_OK is passed on as it stands.
    if (result != RESULT_OK) return static_cast<ResultCode>(result);
  }
  return RESULT_OK;
}

struct GuardedLoad {
  LoadRequest* request;
  LoadResources* held;
};

int32_t RunGuardedLoad(void* context) {
  auto* load = static_cast<GuardedLoad*>(context);
  return RunLoad(load->request, *load->held);
}

}  // namespace

ResultCode GuardedLoadCutFile(LoadRequest* request) {
  LoadResources held;
  GuardedLoad load{request, &held};
  NoteCutReason(CutReason::kNone);
  const int32_t result =
      platform::RunWithAccessFaultGuard(&RunGuardedLoad, &load, RESULT_BAD_FORMAT);
  // The guard's result after a fault is the one RESULT_BAD_FORMAT the load
  // gave no reason for.
  if (result == RESULT_BAD_FORMAT && LastCutFinding().reason == CutReason::kNone) {
    NoteCutReason(CutReason::kAccessFault);
  }
  // Whether the load returned or a fault abandoned it, give back what it held.
  held.Release();
  return static_cast<ResultCode>(result);
}

}  // namespace cut
