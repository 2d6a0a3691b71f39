// The crew of thread_scaling.h. Each thread owns one Worker: its image's
// rows, its bitmap (saves), its host file system (host operations) and its
// file's path; the crew only hands out rounds and collects their ends.
#include "bench/threads/thread_scaling.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "bitmap/bitmap_record.h"
#include "bitmap/colour.h"
#include "filter/cut_codec.h"
#include "filter/cut_format.h"
#include "filter/entry_points.h"
#include "platform/palette.h"
#include "platform/threads.h"
#include "runtime/file_io.h"
#include "runtime/result.h"
#include "runtime/settings.h"
#include "samples/marbles.h"

namespace cut::bench {
namespace {

using Bytes = std::vector<uint8_t>;

// A small file: 300 lines of 64 pixels, runs and literals mixed, each
// thread's lines its own (`salt`), so that a crossed file shows.
constexpr int32_t kSmallWidth = 64;
constexpr int32_t kSmallHeight = 300;

// Pixels alternate in blocks of eight: a block whose number plus y divides by 3 is one repeated
// value, the others step by 7. With salt 2, row 1 holds 3 throughout x 16 to 23, while x = 8 gives
// 56 + 3 + 2 = 61. Sums wrap to a byte.
std::vector<Bytes> SmallRows(uint32_t salt) {
  std::vector<Bytes> rows(kSmallHeight, Bytes(kSmallWidth));
  for (int32_t y = 0; y < kSmallHeight; ++y) {
    for (int32_t x = 0; x < kSmallWidth; ++x) {
      const bool run = ((x / 8) + y) % 3 == 0;
      rows[y][x] = static_cast<uint8_t>(run ? y + salt : x * 7 + y * 3 + salt);
    }
  }
  return rows;
}

std::vector<Bytes> LargeRows(uint32_t salt) {
  // Initialisation of a function's static is thread-safe in C++, so threads arriving together wait
  // for one drawing and then each copies it.
  static const std::vector<Bytes> marbles = samples::MarbleRows();  // drawn once, not per thread
  std::vector<Bytes> rows = marbles;
  rows[0][0] = static_cast<uint8_t>(salt);  // the thread's mark
  return rows;
}

// --- a host's in-memory files, one set per thread -----------------------------

struct HostFiles {
  // A cache line each: the threads' slots are small blocks that a shared
  // heap (Wine's) packs side by side, and a read moves `position` on every
  // call, so unaligned slots of different threads would share lines.
  struct alignas(64) Open {
    // Points at a value inside `files`. Map nodes stay where they are when other names are added,
    // so open handles survive later creates.
    Bytes* data = nullptr;
    uint32_t position = 0;
  };
  std::map<std::string, Bytes> files;
  std::vector<Open> open;  // handle = index + 1; a closed slot has no data

  static HostFiles& Of(HostWord word) { return *reinterpret_cast<HostFiles*>(word); }
  // Handles 0, -1 and closed ones all give null. The pointer refers into `open`, so it must not be
  // kept across an OpenFile, which may grow the vector.
  Open* Find(IoHandle handle) {
    if (handle < 1 || static_cast<size_t>(handle) > open.size()) return nullptr;
    Open& o = open[static_cast<size_t>(handle) - 1];
    return o.data != nullptr ? &o : nullptr;
  }

  static IoHandle CUT_CDECL OpenFile(const char* path, int32_t flags, int32_t, HostWord word) {
    HostFiles& self = Of(word);
    auto it = self.files.find(path);
    // Create adds a missing name and empties an existing one; without it a missing name fails with
    // -1.
    if (flags & IO_OPEN_CREATE) {
      it = self.files.try_emplace(path).first;
      it->second.clear();  // keeps its capacity, as a host reusing its buffer would
    }
    if (it == self.files.end()) return -1;
    if (flags & IO_OPEN_TRUNCATE) it->second.clear();
    // The first closed slot is used again, so a thread that opens and closes the same file over
    // and over stays at one slot. Only when none is free does the vector grow, and insert's result
    // replaces the iterator that growth may have invalidated.
    auto slot = std::find_if(self.open.begin(), self.open.end(), [](const Open& o) { return o.data == nullptr; });
    if (slot == self.open.end()) slot = self.open.insert(slot, Open{});
    *slot = Open{&it->second, 0};
    return static_cast<IoHandle>(slot - self.open.begin() + 1);
  }
  static int32_t CUT_CDECL Read(IoHandle handle, void* buffer, int32_t count, HostWord word) {
    Open* o = Of(word).Find(handle);
    if (o == nullptr || count < 0) return -1;
    const size_t size = o->data->size();
    // Seek may leave the position past the end, so that case is tested before the unsigned
    // subtraction, which would otherwise wrap. With 10 bytes and position 8, a request for 4 takes
    // 2; at position 12 it takes 0.
    const size_t take = o->position >= size ? 0 : std::min<size_t>(count, size - o->position);
    std::memcpy(buffer, o->data->data() + o->position, take);
    o->position += static_cast<uint32_t>(take);
    return static_cast<int32_t>(take);
  }
  static int32_t CUT_CDECL Write(IoHandle handle, const void* buffer, int32_t count, HostWord word) {
    Open* o = Of(word).Find(handle);
    if (o == nullptr || count < 0) return -1;
    // A write of no bytes sets the file's length to the current position, cutting or extending it.
    if (count == 0) {
      o->data->resize(o->position);
      return 0;
    }
    // Grows the file only when the write passes its end, so overwriting a header in place keeps
    // what follows. A gap left by a seek past the end is filled with zeros by resize.
    if (o->data->size() < o->position + size_t(count)) o->data->resize(o->position + size_t(count));
    std::memcpy(o->data->data() + o->position, buffer, static_cast<size_t>(count));
    o->position += static_cast<uint32_t>(count);
    return count;
  }
  static int32_t CUT_CDECL Seek(IoHandle handle, int32_t offset, int32_t origin, HostWord word) {
    Open* o = Of(word).Find(handle);
    if (o == nullptr) return -1;
    // Origin 0 counts from the start, 1 from the position and other values from the end. The sum
    // is taken in 64 bits so that a negative target is seen before it is narrowed; the position
    // then stays as it was.
    const int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t{o->position} : int64_t(o->data->size());
    if (base + offset < 0) return -1;
    o->position = static_cast<uint32_t>(base + offset);
    return static_cast<int32_t>(o->position);
  }
  // Clearing the slot frees the handle but leaves the bytes in `files`, where a later open or
  // Decode finds them.
  static int32_t CUT_CDECL Close(IoHandle handle, HostWord word) {
    Open* o = Of(word).Find(handle);
    if (o == nullptr) return -1;
    *o = Open{};
    return 0;
  }
};

// Turns an object's address into the user word that callbacks get back; HostFiles::Of and the
// Worker callbacks reverse the cast.
HostWord WordOf(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// --- one thread's work ----------------------------------------------------------

struct Worker {
  // The crew fills in `c` and `index` before the thread starts. The other members are filled by
  // the thread itself, in Prepare and then Setup.
  ScalingCase c{};
  uint32_t index = 0;
  std::vector<Bytes> rows;
  int32_t width = 0;
  std::string path;
  HostFiles hostFiles;
  HostSettings settings{};
  BitmapRecord bitmap{};
  Bytes loaded;  // the host's image of a load
  // BeginRows hands this buffer out and GetRow recognises it by address, so it must not be resized
  // after Prepare.
  Bytes rowBuffer;
  // Stays set once GetRow has seen a foreign buffer or a row out of range, so every later Check
  // fails too.
  bool crossed = false;

  void Prepare(const std::filesystem::path& folder) {
    rows = c.size == ScalingSize::kSmall ? SmallRows(index) : LargeRows(index);
    width = static_cast<int32_t>(rows[0].size());
    loaded.assign(rows.size() * size_t(width), 0);
    rowBuffer.assign(size_t(width), 0);
    // In host mode all threads can use the same name because each looks it up in its own map. On
    // disk the index keeps the names apart.
    if (c.files == ScalingFiles::kHost) {
      path = "image.cut";
      // The settings now hold the address of this worker's `hostFiles`, so a Worker must not move
      // after Prepare; the crew keeps each one behind a unique_ptr.
      settings.io = IoCallbacks{&HostFiles::OpenFile, &HostFiles::Read, &HostFiles::Write,
                                &HostFiles::Seek, &HostFiles::Close, WordOf(&hostFiles)};
    } else {
      path = (folder / ("thread" + std::to_string(index) + ".cut")).string();
      settings.io = IoCallbacks{&DefaultOpen, &DefaultRead, &DefaultWrite, &DefaultSeek, &DefaultClose, 0};
    }
    settings.defaultBitmapSetting = DEFAULT_BITMAP_SETTING;
    settings.defaultXResolution = settings.defaultYResolution = DEFAULT_RESOLUTION;
  }

  // The user word is the Worker given by Load. Each line lands at its own index in `loaded`, so
  // the order in which lines arrive does not matter.
  static int32_t CUT_CDECL KeepRow(HostWord user, BitmapRecord*, uint8_t* line, int32_t, int32_t index,
                                   int32_t, HostWord) {
    Worker& w = *reinterpret_cast<Worker*>(static_cast<uintptr_t>(user));
    if (index < 0 || static_cast<size_t>(index) >= w.rows.size()) return RESULT_BAD_PARAMETER;
    std::memcpy(w.loaded.data() + size_t(index) * size_t(w.width), line, size_t(w.width));
    return RESULT_OK;
  }
  // Passes the Worker's word on as the context that GetRow receives, and lends the worker's own
  // row buffer instead of allocating one.
  static int32_t CUT_CDECL BeginRows(BitmapRecord*, HostWord* context, int32_t, HostWord* hostState,
                                     uint8_t** buffer, int32_t, HostWord, HostWord, HostWord*) {
    Worker& w = *reinterpret_cast<Worker*>(static_cast<uintptr_t>(*hostState));
    *context = *hostState;
    *buffer = w.rowBuffer.data();
    return RESULT_OK;
  }
  static int32_t CUT_CDECL GetRow(BitmapRecord*, HostWord context, uint8_t* buffer, int32_t index, int32_t,
                                  HostWord, HostWord, HostWord, HostWord) {
    Worker& w = *reinterpret_cast<Worker*>(static_cast<uintptr_t>(context));
    // A buffer other than this worker's means that the state of two saves was mixed. It is
    // recorded as well as returned, so that Check reports it in any case.
    if (buffer != w.rowBuffer.data() || index < 0 || static_cast<size_t>(index) >= w.rows.size()) {
      w.crossed = true;
      return RESULT_BAD_PARAMETER;
    }
    std::memcpy(buffer, w.rows[size_t(index)].data(), size_t(w.width));
    return RESULT_OK;
  }
  // Nothing to release: the row buffer belongs to the Worker and serves the next save.
  static int32_t CUT_CDECL EndRows(BitmapRecord*, HostWord*, HostWord*, uint8_t**, HostWord*) { return RESULT_OK; }

  bool Save() {
    SaveRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &bitmap;
    request.hostState = WordOf(this);
    request.beginRows = &BeginRows;
    request.getRow = &GetRow;
    request.endRows = &EndRows;
    request.settings = &settings;
    return fltSave(&request) == RESULT_OK;
  }

  bool Load() {
    // A fresh zeroed record for each load, so the palette test below sees only a handle that this
    // load put there. It is deleted even after a failed load, or handles would pile up over the
    // rounds.
    BitmapRecord target{};
    LoadRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &target;
    request.rowCallback = &KeepRow;
    request.callbackUserData = WordOf(this);
    request.settings = &settings;
    const bool ok = fltLoad(&request) == RESULT_OK;
    if (target.palette != 0) platform::DeleteDrawingObject(target.palette);  // the host's to free
    return ok;
  }

  // The file, written once before the first round (the saves rewrite it);
  // the file yardsticks keep its bytes and a copy of their own.
  bool Setup() {
    // InitBitmap clears the whole record and sets its own perspective, so the perspective and
    // palette must be assigned after it.
    if (InitBitmap(&bitmap, width, static_cast<int32_t>(rows.size()), 8) != RESULT_OK) return false;
    bitmap.viewPerspective = 0;  // written as it stands
    bitmap.palette = CreateGreyPalette(8);
    if (bitmap.palette == 0 || !Save()) return false;
    // Only the file yardsticks go on from here. Their cases use the default file operations, so
    // `path` names a real file whose size can be asked for.
    if (c.op != ScalingOp::kFileRead && c.op != ScalingOp::kFileWrite) return true;
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    // Refuses an empty file and one above 1 GiB before allocating a buffer of that size.
    if (error || size == 0 || size > (uintmax_t{1} << 30)) return false;
    fileBytes.assign(static_cast<size_t>(size), 0);
    if (!ReadInto(path, fileBytes)) return false;
    copyPath = path + ".bytes";
    return WriteFile();
  }

  // Whether the last load or save left this thread's own picture.
  bool Check() {
    if (crossed) return false;
    // Saves do not touch `loaded`, so the file just written is loaded back before comparing.
    if (c.op == ScalingOp::kSave && !Load()) return false;
    // Compares a sample spread over the image, starting with row 0, which carries the mark of
    // LargeRows. For 300 rows the step is 38, giving rows 0, 38 and so on to 266, eight in all.
    for (size_t y = 0; y < rows.size(); y += rows.size() / 8 + 1) {
      if (std::memcmp(loaded.data() + y * size_t(width), rows[y].data(), size_t(width)) != 0) return false;
    }
    return std::memcmp(loaded.data(), rows[0].data(), size_t(width)) == 0;
  }

  // The lines of the saved file decoded from memory into the host's image.
  bool Decode() {
    // Reads the in-memory file that Setup saved, so this needs a case with host files, as the
    // kDecode entries of kScalingCases have.
    const Bytes& file = hostFiles.files[path];
    size_t at = CUT_HEADER_BYTES;
    for (size_t y = 0; y < rows.size(); ++y) {
      if (at + 2 > file.size()) return false;
      // Each line starts with its encoded length, low byte first: bytes 0x34 0x12 mean 0x1234, or
      // 4660 bytes to follow.
      const uint32_t count = file[at] | uint32_t{file[at + 1]} << 8;
      at += 2;
      // The length is checked against the file before the decoder is given the pointer.
      if (at + count > file.size() ||
          !DecodeCutLine(count, file.data() + at, loaded.data() + y * size_t(width), uint32_t(width)))
        return false;
      at += count;
    }
    return true;
  }

  // The saved file's bytes, whole, through the C library's files.
  Bytes fileBytes;
  std::string copyPath;  // the file yardstick's own file beside the module's
  // Reads exactly as many bytes as `into` already holds, so the caller sizes it first; a shorter
  // file fails.
  static bool ReadInto(const std::string& from, Bytes& into) {
    std::FILE* f = std::fopen(from.c_str(), "rb");
    if (f == nullptr) return false;
    const bool ok = std::fread(into.data(), 1, into.size(), f) == into.size();
    // fclose stands first so that the file is closed even after a short read.
    return std::fclose(f) == 0 && ok;
  }
  // A member so that repeated reads reuse one allocation.
  Bytes readBack;
  bool ReadFile() {
    readBack.resize(fileBytes.size());
    return ReadInto(copyPath, readBack);
  }
  bool WriteFile() {
    std::FILE* f = std::fopen(copyPath.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(fileBytes.data(), 1, fileBytes.size(), f) == fileBytes.size();
    // The close counts towards success because buffered bytes may be written only then, and a full
    // disk would show up here.
    return std::fclose(f) == 0 && ok;
  }

  bool Call() {
    switch (c.op) {
      case ScalingOp::kDecode: return Decode();
      case ScalingOp::kFileRead: return ReadFile();
      case ScalingOp::kFileWrite: return WriteFile();
      case ScalingOp::kLoad: return Load();
      case ScalingOp::kSave: return Save();
    }
    return false;
  }

  // Stops at the first failed call. The result is verified once after the loop, inside the timed
  // round, so its cost is spread over `count` calls rather than added to each.
  bool Calls(int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      if (!Call()) return false;
    }
    // The file yardsticks produce no picture, so their copy is read again and compared byte for
    // byte.
    if (c.op == ScalingOp::kFileRead || c.op == ScalingOp::kFileWrite) return ReadFile() && readBack == fileBytes;
    return Check();
  }

  // Runs after the crew has joined its threads. The handle is still 0 if set-up failed before
  // making a palette.
  ~Worker() {
    if (bitmap.palette != 0) platform::DeleteDrawingObject(bitmap.palette);
  }
};

}  // namespace

std::string ScalingName(const ScalingCase& c) {
  const char* size = c.size == ScalingSize::kSmall ? "/small" : "/large";
  // The yardsticks return early because their names carry no file-operations part. FixedRounds
  // finds a case by comparing this text, so each case needs a distinct name.
  if (c.op == ScalingOp::kDecode) return std::string("decode/memory") + size;
  if (c.op == ScalingOp::kFileRead) return std::string("files/read") + size;
  if (c.op == ScalingOp::kFileWrite) return std::string("files/write") + size;
  return std::string(c.op == ScalingOp::kLoad ? "fltLoad" : "fltSave") +
         (c.files == ScalingFiles::kDefault ? "/default" : "/host") +
         (c.size == ScalingSize::kSmall ? "/small" : "/large");
}

int32_t ScalingCallsPerRound(ScalingSize size) { return size == ScalingSize::kSmall ? 400 : 4; }

uint64_t ScalingPixels(ScalingSize size) {
  return size == ScalingSize::kSmall ? uint64_t{kSmallWidth} * kSmallHeight
                                     : uint64_t{samples::kMarblesWidth} * samples::kMarblesHeight;
}

std::string ScalingThreadCounts() {
  const int32_t cores = platform::ProcessorCount();
  std::string text;
  // The loop stops below the processor count, which is then added once: 8 gives "1,2,4,8", 6 gives
  // "1,2,4,6" and 1 gives "1".
  for (int32_t n = 1; n < cores; n *= 2) text += std::to_string(n) + ",";
  return text + std::to_string(cores);
}

// `mutex` guards the round state from `round` to `error`. The folder and workers are set up before
// the first thread starts and are not changed until all have been joined.
struct ScalingCrew::Shared {
  std::mutex mutex;
  std::condition_variable wake;  // a round began, or the crew stops
  std::condition_variable done;  // a thread finished its round or its set-up
  // A counter rather than a flag: a thread compares it with the last round it saw, so it neither
  // misses a round by waking late nor runs one twice.
  uint64_t round = 0;
  int32_t calls = 0;
  int32_t pending = 0;  // threads still in the round (or in their set-up)
  bool stop = false;
  bool failed = false;
  std::string error;
  std::filesystem::path folder;
  std::vector<std::unique_ptr<Worker>> workers;
  std::vector<std::thread> threads;

  // Keeps the first failure's text and ignores later ones. `pending` drops on failure as well,
  // otherwise the waiting constructor or Round would never wake.
  void Finish(bool ok, const std::string& what) {
    const std::lock_guard lock(mutex);
    if (!ok && !failed) {
      failed = true;
      error = what;
    }
    if (--pending == 0) done.notify_all();
  }

  // A thread whose set-up failed still goes on to wait here, so that the destructor can stop and
  // join it like the others.
  void Run(Worker* worker) {
    worker->Prepare(folder);
    Finish(worker->Setup(), "set-up failed on thread " + std::to_string(worker->index));
    uint64_t seen = 0;
    for (;;) {
      int32_t calls = 0;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return stop || round != seen; });
        if (stop) return;
        // Round and call count are copied under the lock, which is released before the calls so
        // that the threads really run side by side.
        seen = round;
        calls = this->calls;
      }
      Finish(worker->Calls(calls), "a call failed or crossed on thread " + std::to_string(worker->index));
    }
  }
};

ScalingCrew::ScalingCrew(const ScalingCase& c, int32_t threads) : shared_(std::make_unique<Shared>()) {
  Shared& s = *shared_;
  s.folder = std::filesystem::temp_directory_path() /
             ("cut_threads." + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(s.folder);
  // Set before any thread starts, since each one's Finish counts it down.
  s.pending = threads;
  for (int32_t i = 0; i < threads; ++i) {
    auto worker = std::make_unique<Worker>();
    worker->c = c;
    worker->index = static_cast<uint32_t>(i);
    s.workers.push_back(std::move(worker));
  }
  for (auto& worker : s.workers) s.threads.emplace_back([&s, w = worker.get()] { s.Run(w); });
  std::unique_lock lock(s.mutex);
  // Waits until every set-up has ended, keeping that work out of the first round's time. A failed
  // set-up does not throw; the first Round returns -1 and error() tells why.
  s.done.wait(lock, [&] { return s.pending == 0; });
}

ScalingCrew::~ScalingCrew() {
  {
    // `stop` changes under the mutex so that a thread between testing its condition and going to
    // sleep cannot miss the wake-up.
    const std::lock_guard lock(shared_->mutex);
    shared_->stop = true;
  }
  shared_->wake.notify_all();
  // Threads are joined before the workers they use are destroyed, and the folder goes last, when
  // no file in it is in use.
  for (auto& thread : shared_->threads) thread.join();
  shared_->workers.clear();
  std::error_code ignored;
  std::filesystem::remove_all(shared_->folder, ignored);
}

double ScalingCrew::Round(int32_t calls) {
  Shared& s = *shared_;
  std::unique_lock lock(s.mutex);
  // A failure is final: later rounds return at once without waking the threads.
  if (s.failed) return -1;
  s.calls = calls;
  // Count and calls are set before `round` advances, all under one lock. Woken threads can take
  // the mutex only when the wait below releases it.
  s.pending = static_cast<int32_t>(s.workers.size());
  const auto start = std::chrono::steady_clock::now();
  ++s.round;
  s.wake.notify_all();
  s.done.wait(lock, [&] { return s.pending == 0; });
  const auto end = std::chrono::steady_clock::now();
  if (s.failed) return -1;
  return std::chrono::duration<double>(end - start).count();
}

// Read this after Round has returned, when no thread is writing it; the reference lasts as long as
// the crew.
const std::string& ScalingCrew::error() const { return shared_->error; }

}  // namespace cut::bench
