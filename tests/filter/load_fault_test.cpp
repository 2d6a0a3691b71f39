// An access fault in each host callback a load makes: the load ends with
// RESULT_BAD_FORMAT, every file it opened is closed, every block it
// allocated is freed (the sanitizer build's leak check), and the thread
// loads again.
#include <gtest/gtest.h>

#include <cstdint>

#include "bitmap/bitmap_record.h"
#include "filter/entry_points.h"
#include "platform/palette.h"
#include "runtime/result.h"
#include "tests/support/test_host.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace cut {
namespace {

using test::IoOperation;
using test::Pixels;

// An address no program maps, hidden from the compiler so the read is real.
volatile uintptr_t badAddress = 16;

int32_t Fault() { return *reinterpret_cast<volatile int32_t*>(badAddress); }

// Whether every block allocated so far is still reachable. The sanitizer
// build asks its leak checker; the others check the files alone.
bool NothingLeaked() {
#if defined(__SANITIZE_ADDRESS__)
  return __lsan_do_recoverable_leak_check() == 0;
#else
  return true;
#endif
}

// Where the fault happens: the `call`-th call (from 1) of `operation`, or
// the row callback for line `call - 1` when `inRowCallback`; what the host
// has by then: lines delivered, and whether the palette was stored.
struct FaultPoint {
  const char* name;
  IoOperation operation;
  int32_t call;
  bool inRowCallback;
  int32_t linesBefore;
  bool paletteStored;
};

// The plan of the running case, the calls made so far and the lines
// delivered. The operations below count and fault before they hand over to
// the memory files.
FaultPoint plan{};
int32_t calls[5] = {};
int32_t linesDelivered = 0;

bool FaultsNow(IoOperation operation) {
  return !plan.inRowCallback && plan.operation == operation &&
         ++calls[static_cast<int>(operation)] == plan.call;
}

IoHandle CUT_CDECL Open(const char* path, int32_t flags, int32_t permissions, cut::HostWord word) {
  if (FaultsNow(IoOperation::kOpen)) return Fault();
  return test::MemoryFiles::OpenCallback(path, flags, permissions, word);
}

int32_t CUT_CDECL Read(IoHandle handle, void* buffer, int32_t count, cut::HostWord word) {
  if (FaultsNow(IoOperation::kRead)) return Fault();
  return test::MemoryFiles::ReadCallback(handle, buffer, count, word);
}

int32_t CUT_CDECL Seek(IoHandle handle, int32_t offset, int32_t origin, cut::HostWord word) {
  if (FaultsNow(IoOperation::kSeek)) return Fault();
  return test::MemoryFiles::SeekCallback(handle, offset, origin, word);
}

int32_t CUT_CDECL OnLine(cut::HostWord, BitmapRecord*, uint8_t*, int32_t, int32_t index, int32_t,
                         cut::HostWord) {
  if (plan.inRowCallback && index == plan.call - 1) return Fault();
  ++linesDelivered;
  return RESULT_OK;
}

// A load of a two-line file with its companion calls: open (CUT), seek,
// read (header), open (PAL), read, read (PAL), close (PAL), read, read
// (line 0), row callback, read, read (line 1), row callback, close (CUT).
const FaultPoint kFaultPoints[] = {
    {"opening the CUT file", IoOperation::kOpen, 1, false, 0, false},
    {"seeking to the header", IoOperation::kSeek, 1, false, 0, false},
    {"reading the header", IoOperation::kRead, 1, false, 0, false},
    {"opening the companion", IoOperation::kOpen, 2, false, 0, false},
    {"reading the companion", IoOperation::kRead, 2, false, 0, false},
    {"reading the first line's count", IoOperation::kRead, 4, false, 0, true},
    {"reading the last line's bytes", IoOperation::kRead, 7, false, 1, true},
    {"the first line's callback", IoOperation::kOpen, 1, true, 0, true},
    {"the last line's callback", IoOperation::kOpen, 2, true, 1, true},
};

test::Bytes CompanionFile() {
  test::Bytes pal(2048, 0);
  pal[0] = 'A';
  pal[1] = 'H';
  pal[6] = 10;  // the file type
  return pal;
}

// Runs one load of pic.cut through `memory` behind the counting operations.
int32_t Load(test::MemoryFiles& memory, BitmapRecord* bitmap) {
  for (int32_t& count : calls) count = 0;
  linesDelivered = 0;
  IoCallbacks io = memory.Callbacks();
  io.open = &Open;
  io.read = &Read;
  io.seek = &Seek;
  const test::HostSettingsBlock settings = test::MakeHostSettings(io);
  LoadRequest request = test::MakeLoadRequest("pic.cut", bitmap, &OnLine, 0, 0, settings.get());
  return fltLoad(&request);
}

TEST(LoadFault, AFaultInAnyHostCallbackReleasesEverything) {
  ASSERT_TRUE(NothingLeaked()) << "before any load";
  for (const FaultPoint& point : kFaultPoints) {
    SCOPED_TRACE(point.name);
    test::MemoryFiles memory;
    memory.SetFile("pic.cut", test::CutFileFromRows(2, {Pixels("ab"), Pixels("cd")}));
    memory.SetFile("pic.PAL", CompanionFile());
    plan = point;
    BitmapRecord bitmap{};
    EXPECT_EQ(Load(memory, &bitmap), RESULT_BAD_FORMAT);
    EXPECT_EQ(linesDelivered, point.linesBefore) << "nothing of the load ran on";
    EXPECT_EQ(bitmap.palette != 0, point.paletteStored);
    EXPECT_EQ(memory.OpenHandleCount(), 0) << "every file the load opened is closed";
    EXPECT_EQ(memory.CallCount(IoOperation::kClose), memory.CallCount(IoOperation::kOpen))
        << "each once";
    // A palette already stored is the host's.
    if (bitmap.palette != 0) platform::DeleteDrawingObject(bitmap.palette);
    EXPECT_TRUE(NothingLeaked());
  }

  test::MemoryFiles memory;
  memory.SetFile("pic.cut", test::CutFileFromRows(2, {Pixels("ab"), Pixels("cd")}));
  memory.SetFile("pic.PAL", CompanionFile());
  plan = {"no fault", IoOperation::kWrite, 0, false, 0, false};
  BitmapRecord bitmap{};
  EXPECT_EQ(Load(memory, &bitmap), RESULT_OK) << "the thread loads again";
  EXPECT_EQ(linesDelivered, 2);
  EXPECT_NE(bitmap.palette, 0u);
  platform::DeleteDrawingObject(bitmap.palette);
  EXPECT_EQ(memory.OpenHandleCount(), 0);
}

}  // namespace
}  // namespace cut
