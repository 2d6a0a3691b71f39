// Many host threads at once through the built module, which is unloaded
// (process detach) and loaded again between rounds while the threads live
// on. Each thread's first call of a round registers its record; every call
// applies the thread's own settings and saves, probes and loads its own
// picture through its own file operations: host operations whose user word
// selects the thread's in-memory files, or the defaults on a file of its
// own. Nothing may be lost or crossed: every file holds its thread's
// picture, every host callback receives its thread's words, and every host
// file operation runs on the thread that owns the files. Not timed; run
// under the sanitizer build too.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/bitmap_record.h"
#include "bitmap/colour.h"
#include "filter/entry_points.h"
#include "platform/dynamic_module.h"
#include "platform/palette.h"
#include "runtime/result.h"
#include "tests/support/test_host.h"

namespace cut {
namespace {

using test::Bytes;

constexpr int kThreads = 12;        // persistent host threads, half on host operations
constexpr int kFreshThreads = 4;    // threads that live for one round only
constexpr int kRounds = 3;          // module loads
constexpr int kPairsPerRound = 5;   // save then load, each round

struct Module {
  platform::ModuleHandle handle = nullptr;
  FltInfoFn info = nullptr;
  FltLoadFn load = nullptr;
  FltSaveFn save = nullptr;
};

HostWord WordOf(const void* p) { return reinterpret_cast<uintptr_t>(p); }

struct Host;
thread_local Host* currentHost = nullptr;  // the host whose thread this is

// One host thread's state; only its own thread touches it while it runs.
struct Host {
  int index = 0;
  bool hostFiles = false;
  std::string path;
  test::MemoryFiles files;
  std::vector<Bytes> rows;
  Bytes rowBuffer;
  std::vector<Bytes> loaded;
  std::string failure;  // the first fault this host saw
  std::thread::id owner;

  void Fail(const std::string& what) {
    if (failure.empty()) failure = what;
  }
  // The callbacks check that their words are the calling thread's own.
  static Host* Mine(HostWord word, const char* callback) {
    Host* host = currentHost;
    if (host == nullptr) return nullptr;
    if (word != WordOf(host)) host->Fail(std::string(callback) + " received another thread's word");
    return word == WordOf(host) ? host : nullptr;
  }

  static int32_t CUT_CDECL KeepRow(HostWord user, BitmapRecord*, uint8_t* line, int32_t, int32_t index,
                                   int32_t, HostWord rowWord) {
    Host* host = Mine(user, "rowCallback");
    if (host == nullptr || rowWord != WordOf(host) + 1 || index < 0 ||
        static_cast<size_t>(index) >= host->loaded.size())
      return RESULT_BAD_PARAMETER;
    host->loaded[size_t(index)].assign(line, line + host->rows[0].size());
    return RESULT_OK;
  }
  static int32_t CUT_CDECL BeginRows(BitmapRecord*, HostWord* context, int32_t, HostWord* hostState,
                                     uint8_t** buffer, int32_t, HostWord, HostWord, HostWord*) {
    Host* host = Mine(*hostState, "beginRows");
    if (host == nullptr) return RESULT_BAD_PARAMETER;
    *context = *hostState;
    *buffer = host->rowBuffer.data();
    return RESULT_OK;
  }
  static int32_t CUT_CDECL GetRow(BitmapRecord*, HostWord context, uint8_t* buffer, int32_t index, int32_t,
                                  HostWord hostState, HostWord, HostWord, HostWord) {
    Host* host = Mine(context, "getRow");
    if (host == nullptr || hostState != context || buffer != host->rowBuffer.data() || index < 0 ||
        static_cast<size_t>(index) >= host->rows.size())
      return RESULT_BAD_PARAMETER;
    std::memcpy(buffer, host->rows[size_t(index)].data(), host->rows[0].size());
    return RESULT_OK;
  }
  static int32_t CUT_CDECL EndRows(BitmapRecord*, HostWord* context, HostWord*, uint8_t**, HostWord*) {
    return Mine(*context, "endRows") != nullptr ? RESULT_OK : RESULT_BAD_PARAMETER;
  }

  // A picture of this host's own, new for each round and pair.
  void Draw(int round, int pair) {
    const size_t width = 17 + size_t(index) * 3 + size_t(pair);
    const size_t height = 9 + size_t(round) * 4 + size_t(index % 5);
    rows.assign(height, Bytes(width));
    for (size_t y = 0; y < height; ++y)
      for (size_t x = 0; x < width; ++x)
        rows[y][x] = static_cast<uint8_t>(((x / 4 + y) % 3 == 0) ? index * 16 + round
                                                                    : x * 7 + y * 13 + pair + index);
    rowBuffer.assign(width, 0);
  }

  // A save, a probe and a load of this host's picture; false at the first fault.
  bool Pair(const Module& module, int round, int pair) {
    Draw(round, pair);
    const test::HostSettingsBlock settings =
        hostFiles ? files.Settings() : test::DefaultHostSettings();
    BitmapRecord bitmap{};
    if (InitBitmap(&bitmap, int32_t(rows[0].size()), int32_t(rows.size()), 8) != RESULT_OK) return false;
    bitmap.viewPerspective = 0;
    bitmap.palette = CreateGreyPalette(8);
    SaveRequest save = test::MakeSaveRequest(path.c_str(), &bitmap, WordOf(this), 0, 0, &BeginRows,
                                             &EndRows, &GetRow, settings.get());
    const int32_t saved = module.save(&save);
    platform::DeleteDrawingObject(bitmap.palette);
    if (saved != RESULT_OK) return Fail("save: " + std::to_string(saved)), false;

    if (hostFiles) {
      FileInfoRecord info = test::MakeFileInfoRecord();
      const IoHandle handle = files.Open(path);
      InfoRequest probe = test::MakeInfoRequest(handle, &info, settings.get());
      const int32_t probed = module.info(&probe);
      const IoCallbacks io = files.Callbacks();
      (void)io.close(handle, io.userData);
      if (probed != RESULT_OK || info.width != rows[0].size() || info.height != rows.size())
        return Fail("info gave another picture"), false;
    }

    loaded.assign(rows.size(), Bytes{});
    BitmapRecord target{};
    LoadRequest load = test::MakeLoadRequest(path.c_str(), &target, &KeepRow, WordOf(this) + 1,
                                             WordOf(this), settings.get());
    const int32_t result = module.load(&load);
    if (target.palette != 0) platform::DeleteDrawingObject(target.palette);
    if (result != RESULT_OK) return Fail("load: " + std::to_string(result)), false;
    if (loaded != rows) return Fail("the file held another picture"), false;
    return failure.empty();
  }

  void Round(const Module& module, int round) {
    currentHost = this;
    owner = std::this_thread::get_id();
    for (int pair = 0; pair < kPairsPerRound && Pair(module, round, pair); ++pair) {
    }
    currentHost = nullptr;
  }
};

// Hands rounds to the persistent threads and waits for their ends.
class RoundGate {
 public:
  void Start(const Module* module) {
    std::lock_guard lock(mutex_);
    module_ = module;
    running_ = kThreads;
    ++round_;
    wake_.notify_all();
  }
  void Stop() {
    std::lock_guard lock(mutex_);
    stop_ = true;
    wake_.notify_all();
  }
  void WaitForEnd() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return running_ == 0; });
  }
  // On a worker: the next round's module and number, or false to stop.
  bool Next(int* seen, const Module** module) {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return stop_ || round_ != *seen; });
    if (stop_) return false;
    *seen = round_;
    *module = module_;
    return true;
  }
  void Finished() {
    std::lock_guard lock(mutex_);
    if (--running_ == 0) done_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const Module* module_ = nullptr;
  int round_ = 0;
  int running_ = 0;
  bool stop_ = false;
};

TEST(ThreadsEndToEnd, ManyHostsThroughLoadsAndUnloadsLoseAndCrossNothing) {
  test::TempDirectory folder;
  std::vector<std::unique_ptr<Host>> hosts;
  for (int i = 0; i < kThreads + kFreshThreads; ++i) {
    auto host = std::make_unique<Host>();
    host->index = i;
    host->hostFiles = i % 2 == 0;
    host->path = host->hostFiles ? "picture.cut" : folder.File("picture" + std::to_string(i) + ".cut");
    hosts.push_back(std::move(host));
  }

  RoundGate gate;
  std::vector<std::thread> persistent;
  for (int i = 0; i < kThreads; ++i) {
    persistent.emplace_back([&gate, host = hosts[size_t(i)].get()] {
      int seen = 0;
      const Module* module = nullptr;
      while (gate.Next(&seen, &module)) {
        host->Round(*module, seen);
        gate.Finished();
      }
    });
  }

  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("module load " + std::to_string(round));
    Module module;
    module.handle = platform::LoadDynamicModule(CUT_MODULE_PATH);
    ASSERT_NE(module.handle, nullptr) << platform::DynamicModuleError();
    module.info = reinterpret_cast<FltInfoFn>(platform::FindModuleEntry(module.handle, "fltInfo", 100));
    module.load = reinterpret_cast<FltLoadFn>(platform::FindModuleEntry(module.handle, "fltLoad", 101));
    module.save = reinterpret_cast<FltSaveFn>(platform::FindModuleEntry(module.handle, "fltSave", 102));
    ASSERT_TRUE(module.info && module.load && module.save);

    gate.Start(&module);
    std::vector<std::thread> fresh;
    for (int i = kThreads; i < kThreads + kFreshThreads; ++i)
      fresh.emplace_back([&, host = hosts[size_t(i)].get()] { host->Round(module, round); });
    for (std::thread& thread : fresh) thread.join();
    gate.WaitForEnd();
    // No thread is inside the module now: detach destroys every record.
    ASSERT_TRUE(platform::UnloadDynamicModule(module.handle));

    for (const auto& host : hosts) {
      EXPECT_EQ(host->failure, "") << "thread " << host->index;
      // A fresh host's files saw one thread a round; a persistent host's, one thread throughout.
      if (host->hostFiles && host->index < kThreads) {
        EXPECT_TRUE(host->files.AllCallsOn(host->owner)) << "thread " << host->index;
      }
    }
  }
  gate.Stop();
  for (std::thread& thread : persistent) thread.join();
  // Every host's file holds its last picture (the defaults' files on disk).
  for (const auto& host : hosts) {
    if (host->hostFiles) {
      EXPECT_EQ(host->files.OpenHandleCount(), 0) << "thread " << host->index;
    } else {
      EXPECT_TRUE(test::FileExists(host->path)) << host->path;
    }
  }
}

}  // namespace
}  // namespace cut
