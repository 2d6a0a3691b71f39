// fltLoad and fltSave through the test host's in-memory file operations and
// through the default operations on real files in a temporary directory
// (which stay in the page cache), of two images: a synthetic 4096 x 4096
// image with bands of 256 rows of each kind of content, and real content,
// the marbles picture's 1001 lines repeated to 1419 x 15015 (21 million
// pixels; its line records are those lines' records repeated). Bytes are
// the image's pixels; the host's row callbacks copy each line, as a host
// would.
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "bench/bench_common.h"
#include "bitmap/bitmap_record.h"
#include "bitmap/colour.h"
#include "filter/cut_codec.h"
#include "filter/cut_file.h"
#include "filter/entry_points.h"
#include "runtime/result.h"
#include "platform/palette.h"
#include "samples/marbles.h"
#include "tests/support/test_host.h"

namespace cut::bench {
namespace {

struct Image {
  uint32_t width = 0;
  std::vector<Bytes> rows;
  test::Bytes file;  // the rows as a CUT file
  uint64_t Pixels() const { return uint64_t{width} * rows.size(); }
};

Image Encoded(uint32_t width, std::vector<Bytes> rows) {
  Image image{width, std::move(rows), {}};
  std::vector<test::Bytes> lines(image.rows.begin(), image.rows.end());
  image.file = test::CutFileFromRows(static_cast<uint16_t>(width), lines);
  return image;
}

constexpr uint32_t kSide = 4096;
constexpr uint32_t kMarblesRepeats = 15;

const Image& Synthetic() {
  static const Image image = [] {
    std::vector<Bytes> rows;
    for (uint32_t y = 0; y < kSide; ++y) rows.push_back(MakeLine(kAllContents[(y / 256) % 4], kSide, y));
    return Encoded(kSide, std::move(rows));
  }();
  return image;
}

const Image& Marbles() {
  static const Image image = [] {
    const std::vector<Bytes> lines = samples::MarbleRows();
    std::vector<Bytes> rows;
    for (uint32_t i = 0; i < kMarblesRepeats; ++i) rows.insert(rows.end(), lines.begin(), lines.end());
    return Encoded(samples::kMarblesWidth, std::move(rows));
  }();
  return image;
}

// The host's side of a load: each line lands in its row of the host's image.
struct HostImage {
  uint32_t width;
  Bytes pixels;
  static int32_t CUT_CDECL Row(cut::HostWord userData, BitmapRecord*, uint8_t* line, int32_t,
                               int32_t index, int32_t, cut::HostWord) {
    auto* image = reinterpret_cast<HostImage*>(static_cast<uintptr_t>(userData));
    std::memcpy(image->pixels.data() + static_cast<size_t>(index) * image->width, line, image->width);
    return RESULT_OK;
  }
};

void RunLoads(benchmark::State& state, const Image& source, const char* path,
              const test::HostSettingsBlock& settings) {
  test::ScopedHostSettings scoped(settings.get());
  HostImage image{source.width, Bytes(source.Pixels())};
  BitmapRecord bitmap{};
  const cut::HostWord word = static_cast<cut::HostWord>(reinterpret_cast<uintptr_t>(&image));
  for (auto _ : state) {
    LoadRequest request = test::MakeLoadRequest(path, &bitmap, &HostImage::Row, 0, word,
                                                settings.get());
    if (fltLoad(&request) != RESULT_OK) state.SkipWithError("load failed");
    // The palette the load stored belongs to the host; give it back.
    platform::DeleteDrawingObject(bitmap.palette);
    bitmap.palette = 0;
  }
  if (std::memcmp(image.pixels.data() + (source.Pixels() - source.width), source.rows.back().data(),
                  source.width) != 0)
    state.SkipWithError("the last line arrived wrong");
  CountBytes(state, source.Pixels(), source.Pixels());
}

// The floor under a load from memory: every line record decoded from the
// file's bytes and copied into the host's image, as fltLoad's row callback
// copies it, with no file operations, no palette and no callbacks.
void DecodeRows(benchmark::State& state, const Image& source) {
  struct Host {
    uint32_t width;
    Bytes line;
    Bytes pixels;
  } host{source.width, Bytes(source.width), Bytes(source.Pixels())};
  const CutLineVisitor copyRow = [](void* context, const CutLineRecord& record) {
    auto& h = *static_cast<Host*>(context);
    if (!DecodeCutLine(record.count, record.encoded, h.line.data(), h.width)) return false;
    std::memcpy(h.pixels.data() + static_cast<size_t>(record.index) * h.width, h.line.data(),
                h.width);
    return true;
  };
  for (auto _ : state) {
    if (!WalkCutLines(source.file.data() + CUT_HEADER_BYTES, source.file.size() - CUT_HEADER_BYTES,
                      static_cast<uint32_t>(source.rows.size()), copyRow, &host))
      state.SkipWithError("a line did not decode");
    benchmark::ClobberMemory();
  }
  CountBytes(state, source.Pixels(), source.Pixels());
}

void LoadInMemory(benchmark::State& state, const Image& source) {
  test::MemoryFiles files;
  files.SetFile("image.cut", source.file);
  RunLoads(state, source, "image.cut", files.Settings());
}

void LoadFromFile(benchmark::State& state, const Image& source) {
  test::TempDirectory folder;
  const std::string path = folder.File("image.cut");
  test::WriteWholeFile(path, source.file);
  RunLoads(state, source, path.c_str(), test::DefaultHostSettings());
}

void RunSaves(benchmark::State& state, const Image& source, const char* path,
              const test::HostSettingsBlock& settings) {
  test::ScopedHostSettings scoped(settings.get());
  std::vector<test::Bytes> rows(source.rows.begin(), source.rows.end());
  BitmapRecord bitmap{};
  if (InitBitmap(&bitmap, static_cast<int32_t>(source.width), static_cast<int32_t>(source.rows.size()), 8) !=
      RESULT_OK)
    return state.SkipWithError("no record");
  bitmap.viewPerspective = 0;  // written as it stands: the save path without a turn
  bitmap.palette = CreateGreyPalette(8);
  for (auto _ : state) {
    // The host's copy of its rows is made outside the time.
    state.PauseTiming();
    auto provider = std::make_unique<test::RowProvider>(rows);
    state.ResumeTiming();
    SaveRequest request = provider->MakeRequest(path, &bitmap, settings.get());
    if (fltSave(&request) != RESULT_OK) state.SkipWithError("save failed");
    state.PauseTiming();
    provider.reset();
    state.ResumeTiming();
  }
  platform::DeleteDrawingObject(bitmap.palette);
  CountBytes(state, source.Pixels(), source.Pixels());
}

void SaveInMemory(benchmark::State& state, const Image& source) {
  test::MemoryFiles files;
  RunSaves(state, source, "image.cut", files.Settings());
  if (files.Contents("image.cut") != source.file) state.SkipWithError("saved bytes differ");
}

void SaveToFile(benchmark::State& state, const Image& source) {
  test::TempDirectory folder;
  const std::string path = folder.File("image.cut");
  RunSaves(state, source, path.c_str(), test::DefaultHostSettings());
  if (test::ReadWholeFile(path) != source.file) state.SkipWithError("saved bytes differ");
}

void Register(const std::string& size, const Image& (*image)()) {
  using Run = void (*)(benchmark::State&, const Image&);
  const std::pair<const char*, Run> runs[] = {{"LoadFloor/memory", DecodeRows},
                                              {"fltLoad/memory", LoadInMemory},
                                              {"fltLoad/file", LoadFromFile},
                                              {"fltSave/memory", SaveInMemory},
                                              {"fltSave/file", SaveToFile}};
  for (const auto& [name, run] : runs) {
    benchmark::RegisterBenchmark((name + size).c_str(),
                                 [image, run](benchmark::State& state) { run(state, image()); })
        ->Unit(benchmark::kMillisecond)->MinTime(0.5);
  }
}

const int kRegistered = [] {
  RequireLimits(uint64_t{kSide} * kSide);
  Register("/4096x4096", Synthetic);
  RequireLimits(uint64_t{samples::kMarblesWidth} * samples::kMarblesHeight * kMarblesRepeats);
  Register("/marbles/" + std::to_string(samples::kMarblesWidth) + "x" +
               std::to_string(samples::kMarblesHeight * kMarblesRepeats),
           Marbles);
  return 0;
}();

}  // namespace
}  // namespace cut::bench
