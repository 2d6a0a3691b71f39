// Allocation failures walked over whole operations: for n = 0, 1, 2, ...
// the n-th heap allocation (or the n-th platform object: global block,
// mapping, view, palette) fails, until an n is reached that the operation
// never gets to. Every run must give RESULT_OK or RESULT_NO_MEMORY (the
// module's answer to a failed allocation), leave no file open and no
// platform object alive that it should have given back, leak no heap
// (LeakSanitizer, in the sanitizer build) and leave the host's records
// consistent: lines delivered are right, a bitmap still shows its picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "bitmap/bitmap_record.h"
#include "bitmap/storage.h"
#include "filter/entry_points.h"
#include "filter/pal_file.h"
#include "runtime/result.h"
#include "platform/failure_injection.h"
#include "platform/palette.h"
#include "runtime/settings.h"
#include "tests/robustness/heap_failure.h"
#include "tests/support/pixel_model.h"
#include "tests/support/test_host.h"
#include "transform/rotate.h"

namespace cut {
namespace {

using test::Bytes;
using test::HostScope;
using test::MemoryFiles;
using test::PixelImage;
using test::RowCollector;
using test::RowProvider;

// --- host callbacks that run outside the injection ---------------------------

IoHandle CUT_CDECL Open(const char* path, int32_t flags, int32_t permissions, cut::HostWord user) {
  // Lives until the return, so that what the in-memory files allocate in the forwarded call is
  // neither counted nor made to fail. The walk is over the module's allocations, not the test's.
  HostScope host;
  return MemoryFiles::OpenCallback(path, flags, permissions, user);
}
int32_t CUT_CDECL Read(IoHandle handle, void* buffer, int32_t count, cut::HostWord user) {
  HostScope host;
  return MemoryFiles::ReadCallback(handle, buffer, count, user);
}
int32_t CUT_CDECL Write(IoHandle handle, const void* buffer, int32_t count, cut::HostWord user) {
  HostScope host;
  return MemoryFiles::WriteCallback(handle, buffer, count, user);
}
int32_t CUT_CDECL Seek(IoHandle handle, int32_t offset, int32_t origin, cut::HostWord user) {
  HostScope host;
  return MemoryFiles::SeekCallback(handle, offset, origin, user);
}
int32_t CUT_CDECL Close(IoHandle handle, cut::HostWord user) {
  HostScope host;
  return MemoryFiles::CloseCallback(handle, user);
}

int32_t CUT_CDECL CollectRow(cut::HostWord userData, BitmapRecord* bitmap, uint8_t* line, int32_t flags,
                             int32_t index, int32_t count, cut::HostWord word) {
  // The collector's own storage for the delivered lines must not use up a count either, or n would
  // depend on the test's containers.
  HostScope host;
  return RowCollector::RowCallback(userData, bitmap, line, flags, index, count, word);
}
int32_t CUT_CDECL BeginRows(BitmapRecord* bitmap, cut::HostWord* context, int32_t bpp, cut::HostWord* state,
                            uint8_t** buffer, int32_t one, cut::HostWord a, cut::HostWord b, cut::HostWord* aux) {
  HostScope host;
  return RowProvider::BeginRows(bitmap, context, bpp, state, buffer, one, a, b, aux);
}
int32_t CUT_CDECL GetRow(BitmapRecord* bitmap, cut::HostWord context, uint8_t* buffer, int32_t index,
                         int32_t count, cut::HostWord state, cut::HostWord a, cut::HostWord b, cut::HostWord aux) {
  HostScope host;
  return RowProvider::GetRow(bitmap, context, buffer, index, count, state, a, b, aux);
}
int32_t CUT_CDECL EndRows(BitmapRecord* bitmap, cut::HostWord* context, cut::HostWord* state,
                          uint8_t** buffer, cut::HostWord* aux) {
  HostScope host;
  return RowProvider::EndRows(bitmap, context, state, buffer, aux);
}

// The callbacks find their files through the user word taken from `files`, so `files` must outlive
// every operation that uses the returned settings.
test::HostSettingsBlock SettingsFor(const MemoryFiles& files) {
  return test::MakeHostSettings(
      IoCallbacks{Open, Read, Write, Seek, Close, files.Callbacks().userData});
}

// --- the walk -----------------------------------------------------------------

enum class Injection { kHeap, kPlatform };

const char* Name(Injection injection) {
  return injection == Injection::kHeap ? "heap" : "platform objects";
}

// Only one of the two kinds is armed in a run, so a failure can be put down to that kind alone.
void Arm(Injection injection, uint32_t n) {
  if (injection == Injection::kHeap) {
    test::ArmHeapFailure(n);
  } else {
    platform::ArmPlatformFailure(platform::kFailAllFamilies, n);
  }
}

// Disarms; whether the failure happened.
bool Disarm(Injection injection) {
  // Both kinds are disarmed, whichever was armed, before the fired flag is read. Callers do this
  // right after the operation, because the checks that follow allocate too.
  test::DisarmHeapFailure();
  platform::DisarmPlatformFailure();
  return injection == Injection::kHeap ? test::HeapFailureFired()
                                       : platform::PlatformFailureFired();
}

void ExpectNoLeak() {
#if defined(__SANITIZE_ADDRESS__)
  // The recoverable check reports leaks by a nonzero result and lets the process go on, so the
  // other walks still run. In a build without AddressSanitizer this function does nothing.
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "heap leaked";
#endif
}

// Runs `attempt(n, &fired)` for n = 0, 1, ... until a run no failure reached.
template <typename Attempt>
void Walk(Injection injection, Attempt attempt) {
  // The thread's settings record exists before the walk: its creation is
  // not part of the operations walked over.
  ASSERT_TRUE(EnsureThreadSettings());
  // Declared outside the loop because its final value is the number of failures walked. An
  // operation with three allocations fires at n = 0, 1 and 2, runs undisturbed at n = 3, and
  // leaves n at 3.
  uint32_t n = 0;
  for (;; ++n) {
    SCOPED_TRACE(testing::Message() << Name(injection) << " allocation " << n << " fails");
    // Counted before the attempt builds its bitmaps and palettes, so an attempt must release its
    // own objects as well as have the module release its own before it returns.
    const platform::LivePlatformObjects before = platform::CountLivePlatformObjects();
    const bool fired = attempt(injection, n);
    EXPECT_EQ(platform::CountLivePlatformObjects(), before) << "platform objects left alive";
    // Stops at the first run with a failed check, so that one defect is not reported again for
    // each later n. HasFailure also sees failures from the test body before the walk.
    if (testing::Test::HasFailure() || !fired) break;
    // A bound for the case that a failure fires at every n, which would otherwise loop forever.
    ASSERT_LT(n, 5000u) << "the walk does not end";
  }
  // If the very first run meets no failure, the walk has tested nothing, so that counts as an
  // error.
  EXPECT_GT(n, 0u) << "the operation allocates nothing of this kind";
  testing::Test::RecordProperty("failuresWalked", static_cast<int>(n));
  ExpectNoLeak();
}

// --- a load ---------------------------------------------------------------------

const std::vector<Bytes> kLines = {test::Pixels("ABCDEFG"), test::Pixels("AAAAAAA"),
                                   test::Pixels("ABBBBBB"), test::Pixels("GFEDCBA")};

// A PAL file made by the module itself from a palette of the test's.
Bytes PalFileBytes() {
  MemoryFiles files;
  // WritePalFile is given no request with settings in it, so the host settings are put in place
  // for this scope.
  test::ScopedHostSettings scoped(SettingsFor(files).get());
  BitmapRecord bitmap{};
  EXPECT_EQ(InitBitmap(&bitmap, 1, 1, 8), RESULT_OK);
  std::vector<platform::PaletteEntry> entries(256);
  // All entries differ: entry 10 is {10, 245, 7, 0}.
  for (uint32_t i = 0; i < 256; ++i)
    entries[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7, 0};
  bitmap.palette = platform::CreateLogicalPalette(entries.data(), 256);
  EXPECT_EQ(WritePalFile("p.cut", &bitmap), RESULT_OK);
  platform::DeleteDrawingObject(bitmap.palette);
  // The module derives the palette's file name from the picture's: p.cut gives p.PAL.
  return files.Contents("p.PAL");
}

// The flag says whether a.PAL lies beside a.cut.
class LoadWalk : public testing::TestWithParam<std::pair<Injection, bool>> {};

TEST_P(LoadWalk, EveryFailureIsNoMemoryOrAPaletteLess) {
  const auto [injection, withPal] = GetParam();
  const Bytes pal = PalFileBytes();
  Walk(injection, [&](Injection kind, uint32_t n) {
    // Files, bitmap and collector are new in each run, so nothing a failed load left behind can
    // affect the next n.
    MemoryFiles files;
    files.SetFile("a.cut", test::CutFileFromRows(7, kLines));
    if (withPal) files.SetFile("a.PAL", pal);
    const test::HostSettingsBlock settings = SettingsFor(files);
    BitmapRecord bitmap{};
    RowCollector rows(7);
    LoadRequest load = rows.MakeRequest("a.cut", &bitmap, settings.get());
    load.rowCallback = CollectRow;

    // Armed only now, and disarmed straight after the call: the setup above and the checks below
    // allocate as well and would shift n.
    Arm(kind, n);
    const int32_t result = fltLoad(&load);
    const bool fired = Disarm(kind);

    EXPECT_TRUE(test::HostBytesIntact(load));
    EXPECT_EQ(files.OpenHandleCount(), 0);
    const std::vector<Bytes> lines = rows.lines();
    EXPECT_LE(lines.size(), kLines.size());
    // A failed load may stop early, but what it delivered must be the beginning of the picture. If
    // two lines came, they must be the first two of kLines.
    EXPECT_TRUE(std::equal(lines.begin(), lines.end(), kLines.begin())) << "wrong lines";
    // A failure may fire and the load still succeed, for example when only the palette is lost.
    // Success then means every line, just as in an undisturbed run.
    if (!fired || result == RESULT_OK) {
      EXPECT_EQ(result, RESULT_OK);
      EXPECT_EQ(lines, kLines);
    } else {
      EXPECT_EQ(result, RESULT_NO_MEMORY);
    }
    // A palette or none: a failed palette allocation loads without one.
    if (!fired) {
      // This holds without a.PAL too: an undisturbed load gives the bitmap a palette either way.
      EXPECT_NE(bitmap.palette, 0u);
    }
    if (bitmap.palette != 0) {
      EXPECT_EQ(platform::GetLogicalPaletteSize(bitmap.palette), 256u);
      // The palette is the caller's after the load; left alive, it would upset the object count
      // that Walk compares.
      platform::DeleteDrawingObject(bitmap.palette);
    }
    return fired;
  });
}

INSTANTIATE_TEST_SUITE_P(Allocations, LoadWalk,
                         testing::Values(std::pair{Injection::kHeap, true},
                                         std::pair{Injection::kHeap, false},
                                         std::pair{Injection::kPlatform, true},
                                         std::pair{Injection::kPlatform, false}));

// --- a save with a quarter turn ------------------------------------------------------

PixelImage Viewed(const PixelImage& stored, uint32_t perspective) {
  return test::ViewedImage(stored, perspective);
}

// The second value is the view perspective the bitmap has when the save begins.
class SaveWalk : public testing::TestWithParam<std::pair<Injection, uint32_t>> {};

// The perspective change may fail (the save goes on and writes the host's
// rows), but the bitmap always still shows the same picture.
TEST_P(SaveWalk, EveryFailureKeepsThePictureAndTheProtocol) {
  const auto [injection, perspective] = GetParam();
  constexpr int32_t kWidth = 5, kHeight = 3;
  const PixelImage stored = test::RandomImage(kWidth, kHeight, 8, 77);
  const PixelImage viewed = Viewed(stored, perspective);
  // Five rows of three pixels: the 5 by 3 bitmap is 3 by 5 once the quarter turn is applied, and
  // the provider hands out rows of that frame.
  const std::vector<Bytes> rows = {test::Pixels("ABC"), test::Pixels("CCC"), test::Pixels("ABA"),
                                   test::Pixels("BBB"), test::Pixels("ACC")};
  Walk(injection, [&](Injection kind, uint32_t n) {
    MemoryFiles files;
    const test::HostSettingsBlock settings = SettingsFor(files);
    test::ModelBitmap bitmap(test::StorageKind::kSingle, kWidth, kHeight, 8);
    EXPECT_TRUE(bitmap.ok());
    test::WritePixels(bitmap.get(), stored);
    std::vector<platform::PaletteEntry> entries(256, platform::PaletteEntry{1, 2, 3, 0});
    bitmap.record.palette = platform::CreateLogicalPalette(entries.data(), 256);
    bitmap.record.viewPerspective = perspective;
    RowProvider provider(rows, 8);  // room for a row of either width
    SaveRequest save = provider.MakeRequest("s.cut", bitmap.get(), settings.get());
    // The wrappers above take the place of the request's row callbacks, to keep the provider's
    // allocations out of the injection.
    save.beginRows = BeginRows;
    save.getRow = GetRow;
    save.endRows = EndRows;

    Arm(kind, n);
    const int32_t result = fltSave(&save);
    const bool fired = Disarm(kind);

    EXPECT_TRUE(test::HostBytesIntact(save));
    EXPECT_EQ(files.OpenHandleCount(), 0);
    // Begin and end must each be called exactly once, even when an allocation fails in between, so
    // that the host can release what it set up in begin.
    EXPECT_EQ(provider.log().beginCalls, 1);
    EXPECT_EQ(provider.log().endCalls, 1);
    EXPECT_TRUE(provider.argumentsConsistent());
    // Stored pixels and perspective are judged together. Turned pixels with perspective 0 and
    // untouched pixels with the old perspective both give the same view; changing only one of the
    // two would not.
    EXPECT_EQ(test::FirstDifference(
                  Viewed(test::ReadPixels(bitmap.get()), bitmap.record.viewPerspective), viewed),
              "");
    if (!fired) {
      EXPECT_EQ(result, RESULT_OK);
      // A completed turn is in the pixels themselves, so the perspective must be back at 0, or the
      // picture would be turned twice.
      EXPECT_EQ(bitmap.record.viewPerspective, 0u);
      EXPECT_EQ(files.Contents("s.PAL").size(), PAL_FILE_BYTES);
    } else {
      EXPECT_TRUE(result == RESULT_OK || result == RESULT_NO_MEMORY) << ResultName(result);
    }
    const Bytes file = files.Contents("s.cut");
    // A successful save has two valid forms. With the perspective at 0 the bitmap was turned, and
    // the file holds all five rows of three pixels.
    if (result == RESULT_OK && bitmap.record.viewPerspective == 0) {
      EXPECT_EQ(file, test::CutFileFromRows(3, rows));
    } else if (result == RESULT_OK) {
      // The perspective change failed and the bitmap kept its size: the
      // header says so and every row is there.
      EXPECT_EQ(Bytes(file.begin(), file.begin() + std::min<size_t>(file.size(), 6)),
                test::CutHeaderBytes(kWidth, kHeight));
      // The bitmap is still 5 by 3, so three rows are asked for, not five.
      EXPECT_EQ(provider.log().rowIndexes.size(), static_cast<size_t>(kHeight));
    }
    return fired;
  });
}

// Both perspectives swap width and height, which is why the same 3 by 5 rows serve for each.
INSTANTIATE_TEST_SUITE_P(Allocations, SaveWalk,
                         testing::Values(std::pair{Injection::kHeap, 4u},
                                         std::pair{Injection::kHeap, 5u},
                                         std::pair{Injection::kPlatform, 4u},
                                         std::pair{Injection::kPlatform, 5u}));

// --- a general rotation --------------------------------------------------------------

struct RotationCase {
  Injection injection;
  test::StorageKind kind;
  int32_t bpp;
};

// Each case pairs a kind of failure with one storage kind and one pixel depth.
class RotationWalk : public testing::TestWithParam<RotationCase> {};

// Either the turned bitmap in its new frame, or the bitmap as it was.
TEST_P(RotationWalk, EveryFailureLeavesTheBitmapAsItWas) {
  // The rotation is first run with nothing armed, and its result becomes the reference for the
  // walk. The test thus shows that failures do not alter the outcome, not that the rotated pixels
  // are right in themselves.
  const RotationCase c = GetParam();
  constexpr int32_t kWidth = 11, kHeight = 6;
  const PixelImage source = test::RandomImage(kWidth, kHeight, c.bpp, 5);
  constexpr int32_t kAngle = 3000;
  constexpr uint32_t kFlags = ROTATE_RESIZE | ROTATE_LINEAR;
  PixelImage turned;
  {
    test::ModelBitmap bitmap(c.kind, kWidth, kHeight, c.bpp);
    test::WritePixels(bitmap.get(), source);
    ASSERT_EQ(RotateBitmap(bitmap.get(), kAngle, kFlags, 0), RESULT_OK);
    turned = test::ReadPixels(bitmap.get());
    // The new height must differ from the old one, or a turned frame could not be told from an
    // untouched one by its height.
    ASSERT_NE(turned.height, kHeight);
  }
  Walk(c.injection, [&](Injection kind, uint32_t n) {
    // Built before arming, so its own storage cannot fail, and destroyed when the attempt returns,
    // before Walk counts the live objects again.
    test::ModelBitmap bitmap(c.kind, kWidth, kHeight, c.bpp);
    EXPECT_TRUE(bitmap.ok());
    test::WritePixels(bitmap.get(), source);

    Arm(kind, n);
    const int32_t result = RotateBitmap(bitmap.get(), kAngle, kFlags, 0);
    const bool fired = Disarm(kind);

    EXPECT_EQ(bitmap.record.bitsPerPixel, c.bpp);
    // Whatever the result, the bitmap must still own storage; the pixel reads below rely on it.
    EXPECT_NE(bitmap.record.flags & BITMAP_ALLOCATED, 0u);
    // If a failure fired and the rotation still succeeded, the pixels must equal the undisturbed
    // result exactly; a poorer picture is not accepted.
    if (!fired || result == RESULT_OK) {
      EXPECT_EQ(result, RESULT_OK);
      EXPECT_EQ(test::FirstDifference(test::ReadPixels(bitmap.get()), turned), "");
    } else {
      EXPECT_EQ(result, RESULT_NO_MEMORY) << ResultName(result);
      // Size and pixels are both checked, since a rotation that fails late must not leave the new
      // frame with the old contents or the reverse.
      EXPECT_EQ(bitmap.record.width, kWidth);
      EXPECT_EQ(bitmap.record.height, kHeight);
      EXPECT_EQ(test::FirstDifference(test::ReadPixels(bitmap.get()), source), "");
    }
    return fired;
  });
}

// Depth changes along with the storage kind, so four cases per kind of failure cover four storage
// kinds and four depths, though not every combination of them.
INSTANTIATE_TEST_SUITE_P(
    Allocations, RotationWalk,
    testing::Values(RotationCase{Injection::kHeap, test::StorageKind::kSingle, 8},
                    RotationCase{Injection::kHeap, test::StorageKind::kTiled, 4},
                    RotationCase{Injection::kHeap, test::StorageKind::kCompressed, 1},
                    RotationCase{Injection::kHeap, test::StorageKind::kGlobalMemory, 24},
                    RotationCase{Injection::kPlatform, test::StorageKind::kSingle, 8},
                    RotationCase{Injection::kPlatform, test::StorageKind::kTiled, 4},
                    RotationCase{Injection::kPlatform, test::StorageKind::kCompressed, 1},
                    RotationCase{Injection::kPlatform, test::StorageKind::kGlobalMemory, 24}));

}  // namespace
}  // namespace cut
