// fltLoad and fltSave of a 4096 x 4096 image, through the test host's
// in-memory file operations and through the default operations on real
// files in a temporary directory (which stay in the page cache). The image
// has bands of 256 rows of each kind of content. Bytes are the image's
// pixels; the host's row callbacks copy each line, as a host would.
#include <cstring>
#include <string>

#include "bench/bench_common.h"
#include "bitmap/bitmap_record.h"
#include "bitmap/colour.h"
#include "filter/entry_points.h"
#include "runtime/result.h"
#include "platform/palette.h"
#include "tests/support/test_host.h"

namespace cut::bench {
namespace {

constexpr uint32_t kSide = 4096;
constexpr uint64_t kImageBytes = uint64_t{kSide} * kSide;

std::vector<Bytes> ImageRows() {
  std::vector<Bytes> rows;
  for (uint32_t y = 0; y < kSide; ++y) rows.push_back(MakeLine(kAllContents[(y / 256) % 4], kSide, y));
  return rows;
}

const std::vector<Bytes>& Rows() {
  static const std::vector<Bytes> rows = ImageRows();
  return rows;
}

const test::Bytes& CutFile() {
  static const test::Bytes file = [] {
    std::vector<test::Bytes> rows(Rows().begin(), Rows().end());
    return test::CutFileFromRows(kSide, rows);
  }();
  return file;
}

// The host's side of a load: each line lands in its row of the host's image.
struct HostImage {
  Bytes pixels = Bytes(kImageBytes);
  static int32_t CUT_CDECL Row(uint32_t userData, BitmapRecord*, uint8_t* line, int32_t,
                               int32_t index, int32_t, uint32_t) {
    auto* image = reinterpret_cast<HostImage*>(static_cast<uintptr_t>(userData));
    std::memcpy(image->pixels.data() + static_cast<size_t>(index) * kSide, line, kSide);
    return RESULT_OK;
  }
};

void RunLoads(benchmark::State& state, const char* path, const test::HostSettingsBlock& settings) {
  test::ScopedHostSettings scoped(settings.get());
  HostImage image;
  BitmapRecord bitmap{};
  const uint32_t word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&image));
  for (auto _ : state) {
    LoadRequest request = test::MakeLoadRequest(path, &bitmap, &HostImage::Row, 0, word,
                                                settings.get());
    if (fltLoad(&request) != RESULT_OK) state.SkipWithError("load failed");
    // The palette the load stored belongs to the host; give it back.
    platform::DeleteDrawingObject(bitmap.palette);
    bitmap.palette = 0;
  }
  if (std::memcmp(image.pixels.data() + (kImageBytes - kSide), Rows()[kSide - 1].data(), kSide) != 0)
    state.SkipWithError("the last line arrived wrong");
  CountBytes(state, kImageBytes, kImageBytes);
}

void LoadInMemory(benchmark::State& state) {
  test::MemoryFiles files;
  files.SetFile("image.cut", CutFile());
  RunLoads(state, "image.cut", files.Settings());
}

void LoadFromFile(benchmark::State& state) {
  test::TempDirectory folder;
  const std::string path = folder.File("image.cut");
  test::WriteWholeFile(path, CutFile());
  RunLoads(state, path.c_str(), test::DefaultHostSettings());
}

void RunSaves(benchmark::State& state, const char* path, const test::HostSettingsBlock& settings) {
  test::ScopedHostSettings scoped(settings.get());
  std::vector<test::Bytes> rows(Rows().begin(), Rows().end());
  BitmapRecord bitmap{};
  if (InitBitmap(&bitmap, kSide, kSide, 8) != RESULT_OK) return state.SkipWithError("no record");
  bitmap.viewPerspective = 0;  // written as it stands: the save path without a turn
  bitmap.palette = CreateGreyPalette(8);
  for (auto _ : state) {
    test::RowProvider provider(rows);
    SaveRequest request = provider.MakeRequest(path, &bitmap, settings.get());
    if (fltSave(&request) != RESULT_OK) state.SkipWithError("save failed");
  }
  platform::DeleteDrawingObject(bitmap.palette);
  CountBytes(state, kImageBytes, kImageBytes);
}

void SaveInMemory(benchmark::State& state) {
  test::MemoryFiles files;
  RunSaves(state, "image.cut", files.Settings());
  if (files.Contents("image.cut") != CutFile()) state.SkipWithError("saved bytes differ");
}

void SaveToFile(benchmark::State& state) {
  test::TempDirectory folder;
  const std::string path = folder.File("image.cut");
  RunSaves(state, path.c_str(), test::DefaultHostSettings());
  if (test::ReadWholeFile(path) != CutFile()) state.SkipWithError("saved bytes differ");
}

const int kRegistered = [] {
  RequireLimits(kImageBytes);
  const std::string size = "/4096x4096";
  benchmark::RegisterBenchmark(("fltLoad/memory" + size).c_str(), LoadInMemory)
      ->Unit(benchmark::kMillisecond)->MinTime(0.5);
  benchmark::RegisterBenchmark(("fltLoad/file" + size).c_str(), LoadFromFile)
      ->Unit(benchmark::kMillisecond)->MinTime(0.5);
  benchmark::RegisterBenchmark(("fltSave/memory" + size).c_str(), SaveInMemory)
      ->Unit(benchmark::kMillisecond)->MinTime(0.5);
  benchmark::RegisterBenchmark(("fltSave/file" + size).c_str(), SaveToFile)
      ->Unit(benchmark::kMillisecond)->MinTime(0.5);
  return 0;
}();

}  // namespace
}  // namespace cut::bench
