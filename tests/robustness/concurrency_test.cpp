// Sixteen hosts at once: each thread has its own settings block and its own
// in-memory files and interleaves fltSave (with a perspective change),
// fltInfo and fltLoad on its own files, plus a load of a cut-off copy.
// Every result must be right, every file operation and row callback must
// run on the thread that owns it, and the unload must tear down every
// thread's record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bitmap/bitmap_record.h"
#include "bitmap/storage.h"
#include "filter/entry_points.h"
#include "runtime/result.h"
#include "platform/palette.h"
#include "runtime/settings.h"
#include "tests/support/pixel_model.h"
#include "tests/support/test_host.h"

namespace cut {
namespace {

using test::Bytes;
using test::MemoryFiles;
using test::PixelImage;
using test::RowCollector;
using test::RowProvider;

constexpr int kHosts = 16;
constexpr int kRounds = 20;

// Rounds per host; CUT_CONCURRENCY_ROUNDS lowers it for slow runners (helgrind).
int Rounds() {
  const char* value = std::getenv("CUT_CONCURRENCY_ROUNDS");
  const int rounds = value != nullptr ? std::atoi(value) : 0;
  return rounds > 0 && rounds < kRounds ? rounds : kRounds;
}

bool Turned(uint32_t perspective) { return perspective >= 4; }

PixelImage Viewed(const PixelImage& stored, uint32_t perspective) {
  return test::ViewedImage(stored, perspective);
}

// An 8-bit bitmap with its own storage and palette, freed with both.
struct HostBitmap {
  BitmapRecord record{};
  HostBitmap(int32_t width, int32_t height, uint32_t seed) {
    ok = InitBitmap(&record, width, height, 8) == RESULT_OK &&
         AllocateBitmap(&record, STORAGE_MEMORY) == RESULT_OK;
    for (uint32_t i = 0; i < 256; ++i)
      entries[i] = {static_cast<uint8_t>(i + seed), static_cast<uint8_t>(i * 7 + seed),
                    static_cast<uint8_t>(seed - i), 0};
    record.palette = platform::CreateLogicalPalette(entries, 256);
  }
  ~HostBitmap() { (void)FreeBitmap(&record, 1); }
  HostBitmap(const HostBitmap&) = delete;
  HostBitmap& operator=(const HostBitmap&) = delete;

  bool ok = false;
  platform::PaletteEntry entries[256];
};

// One host's work; what went wrong is written to `problems` (assertions
// made on a worker thread would not stop it, and a report names the host).
void RunHost(int host, std::ostringstream& problems) {
  const std::thread::id self = std::this_thread::get_id();
  MemoryFiles files;
  const test::HostSettingsBlock settings = files.Settings();
  std::mt19937 random(9000 + host);
  constexpr uint32_t kPerspectives[] = {0, 1, 3, 4, 5, 8};
  auto fail = [&](int round, const std::string& what) {
    problems << "host " << host << " round " << round << ": " << what << "\n";
  };

  const int rounds = Rounds();
  for (int round = 0; round < rounds; ++round) {
    const int32_t width = 1 + static_cast<int32_t>(random() % 40);
    const int32_t height = 1 + static_cast<int32_t>(random() % 12);
    const uint32_t perspective = kPerspectives[random() % std::size(kPerspectives)];
    const std::string name = "h" + std::to_string(host) + "r" + std::to_string(round);
    const std::string cutPath = name + ".cut";

    HostBitmap bitmap(width, height, random());
    if (!bitmap.ok) return fail(round, "no bitmap");
    const PixelImage stored = test::RandomImage(width, height, 8, random());
    test::WritePixels(&bitmap.record, stored);
    bitmap.record.viewPerspective = perspective;

    // The save: rows as the viewer sees them, after the change to perspective 0.
    const int32_t savedWidth = Turned(perspective) ? height : width;
    const int32_t savedHeight = Turned(perspective) ? width : height;
    std::vector<Bytes> rows(static_cast<size_t>(savedHeight), Bytes(static_cast<size_t>(savedWidth)));
    for (Bytes& row : rows)
      for (uint8_t& pixel : row) pixel = static_cast<uint8_t>(random() % 3 == 0 ? random() : 'A');
    RowProvider provider(rows);
    SaveRequest save = provider.MakeRequest(cutPath.c_str(), &bitmap.record, settings.get());
    if (const int32_t r = fltSave(&save); r != RESULT_OK) fail(round, "fltSave " + std::to_string(r));
    if (provider.log().beginCalls != 1 || provider.log().endCalls != 1 ||
        provider.log().rowIndexes.size() != rows.size() || !provider.argumentsConsistent())
      fail(round, "save callbacks out of protocol");
    if (bitmap.record.viewPerspective != 0 || bitmap.record.width != savedWidth ||
        test::ReadPixels(&bitmap.record) != Viewed(stored, perspective))
      fail(round, "perspective change gave the wrong picture");
    if (files.Contents(name + ".PAL").size() != 2048) fail(round, "no PAL file");

    // The information request on a handle the host opened.
    FileInfoRecord info = test::MakeFileInfoRecord();
    InfoRequest infoRequest = test::MakeInfoRequest(files.Open(cutPath), &info, settings.get());
    if (const int32_t r = fltInfo(&infoRequest); r != RESULT_OK) fail(round, "fltInfo " + std::to_string(r));
    if (info.width != static_cast<uint32_t>(savedWidth) ||
        info.height != static_cast<uint32_t>(savedHeight)) {
      fail(round, "fltInfo size");
    }
    files.Callbacks().close(infoRequest.fileHandle, files.Callbacks().userData);

    // The load: the rows that were saved, the palette that was saved.
    BitmapRecord loaded{};
    RowCollector collector(static_cast<uint32_t>(savedWidth));
    LoadRequest load = collector.MakeRequest(cutPath.c_str(), &loaded, settings.get());
    if (const int32_t r = fltLoad(&load); r != RESULT_OK) fail(round, "fltLoad " + std::to_string(r));
    if (collector.lines() != rows) fail(round, "loaded rows differ");
    for (const auto& row : collector.rows())
      if (row.thread != self) fail(round, "row callback on another thread");
    platform::PaletteEntry back[256] = {};
    if (platform::GetLogicalPaletteEntries(loaded.palette, 0, 256, back) != 256) {
      fail(round, "no palette loaded");
    } else {
      for (int i = 0; i < 256; ++i)
        if (back[i].red != bitmap.entries[i].red || back[i].green != bitmap.entries[i].green ||
            back[i].blue != bitmap.entries[i].blue) {
          fail(round, "palette entry " + std::to_string(i));
          break;
        }
    }
    platform::DeleteDrawingObject(loaded.palette);

    // A copy cut off inside its last line: the lines before it, then a read failure.
    Bytes cutOff = files.Contents(cutPath);
    cutOff.pop_back();
    files.SetFile(name + "-short.cut", cutOff);
    files.Remove(name + ".PAL");
    BitmapRecord shortLoaded{};
    RowCollector shortCollector(static_cast<uint32_t>(savedWidth));
    const std::string shortPath = name + "-short.cut";
    LoadRequest shortLoad = shortCollector.MakeRequest(shortPath.c_str(), &shortLoaded, settings.get());
    if (const int32_t r = fltLoad(&shortLoad); r != RESULT_READ_FAILED)
      fail(round, "cut-off load " + std::to_string(r));
    if (shortCollector.rows().size() != rows.size() - 1) fail(round, "cut-off load lines");
    platform::DeleteDrawingObject(shortLoaded.palette);
  }
  if (!files.AllCallsOn(self)) fail(rounds, "a file operation ran on another thread");
  if (files.OpenHandleCount() != 0) fail(rounds, "files left open");
}

TEST(Concurrency, SixteenHostsInterleaveInfoLoadAndSave) {
  const bool onlyAttach = AttachCount() == 0;
  ASSERT_EQ(DllMain(nullptr, 1, nullptr), 1);
  const int32_t liveBefore = LiveThreadSettingsCount();

  std::vector<std::ostringstream> problems(kHosts);
  {
    // A start gate, so that the hosts begin together. (A mutex and a
    // condition variable rather than std::latch: helgrind follows these.)
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    std::vector<std::thread> hosts;
    for (int host = 0; host < kHosts; ++host) {
      hosts.emplace_back([&, host] {
        {
          std::unique_lock lock(gate);
          opened.wait(lock, [&] { return open; });
        }
        RunHost(host, problems[static_cast<size_t>(host)]);
      });
    }
    {
      std::lock_guard lock(gate);
      open = true;
    }
    opened.notify_all();
    for (std::thread& thread : hosts) thread.join();
  }
  for (const auto& report : problems) EXPECT_EQ(report.str(), "");

  // Thread exit destroys nothing; the unload destroys every record.
  EXPECT_GE(LiveThreadSettingsCount(), liveBefore + kHosts);
  ASSERT_EQ(DllMain(nullptr, 0, nullptr), 1);
  if (onlyAttach) {
    EXPECT_EQ(LiveThreadSettingsCount(), 0);
  }
}

}  // namespace
}  // namespace cut
