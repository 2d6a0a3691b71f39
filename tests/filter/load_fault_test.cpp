// A host file operation that faults while the companion PAL file is open:
// the load ends with RESULT_BAD_FORMAT and both of its files are closed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "bitmap/bitmap_record.h"
#include "filter/entry_points.h"
#include "runtime/result.h"
#include "platform/palette.h"
#include "tests/support/test_host.h"

namespace cut {
namespace {

using test::Pixels;

// An address no program maps, hidden from the compiler so the read is real.
volatile uintptr_t badAddress = 16;

// The companion file's handle: MemoryFiles behind operations whose read
// faults on it.
IoHandle companion = -1;

IoHandle CUT_CDECL Open(const char* path, int32_t flags, int32_t permissions, uint32_t word) {
  const IoHandle handle = test::MemoryFiles::OpenCallback(path, flags, permissions, word);
  const std::string name = path != nullptr ? path : "";
  if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".PAL") == 0) companion = handle;
  return handle;
}

int32_t CUT_CDECL Read(IoHandle handle, void* buffer, int32_t count, uint32_t word) {
  if (handle == companion) return *reinterpret_cast<volatile int32_t*>(badAddress);
  return test::MemoryFiles::ReadCallback(handle, buffer, count, word);
}

TEST(LoadFault, FaultWhileTheCompanionIsOpenClosesBothFiles) {
  test::MemoryFiles memory;
  memory.SetFile("pic.cut", test::CutFileFromRows(2, {Pixels("ab"), Pixels("cd")}));
  memory.SetFile("pic.PAL", test::Bytes(2048, 0));
  IoCallbacks io = memory.Callbacks();
  io.open = &Open;
  io.read = &Read;
  const test::HostSettingsBlock settings = test::MakeHostSettings(io);
  test::RowCollector rows(2);
  BitmapRecord bitmap{};
  LoadRequest request = rows.MakeRequest("pic.cut", &bitmap, settings.get());

  EXPECT_EQ(fltLoad(&request), RESULT_BAD_FORMAT);
  EXPECT_TRUE(rows.rows().empty());
  EXPECT_EQ(memory.OpenHandleCount(), 0) << "the CUT file and its companion were closed";
  EXPECT_EQ(memory.CallCount(test::IoOperation::kClose), 2);
  EXPECT_EQ(bitmap.palette, 0u);
  companion = -1;
}

}  // namespace
}  // namespace cut
