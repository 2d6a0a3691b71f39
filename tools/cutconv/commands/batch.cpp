/*
 * Runs a command's work over many files on several threads while printing results in list order as
 * they become ready. Workers in RunBatch take the next index under one mutex, do the work unlocked
 * through Guarded, then store the result in a ring of slots; whichever worker completes the file
 * next in line prints it and the finished ones behind it. Print chooses between text lines and
 * JSON records, and BatchProgress keeps a counter on standard error that must be erased before
 * other output. The same mutex covers the ring, the counts, the exit status and the printing.
 */
#include "tools/cutconv/commands/batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <exception>
#include <new>
#include <thread>
#include <vector>

#include "tools/cutconv/commands/json.h"
#include "tools/cutconv/common/reasons.h"
#include "tools/cutconv/common/std_streams.h"
#include "tools/cutconv/common/test_hooks.h"
#include "tools/cutconv/publish/paths.h"

namespace cutconv {

std::string FailureWords(const Outcome& outcome) {
  // Only an outcome marked byModule gets a result code after its words; a code without a name is
  // shown as its number.
  if (!outcome.byModule) return outcome.what;
  const char* name = cut::ResultName(outcome.code);
  return outcome.what + " (" + (name ? name : std::to_string(outcome.code)) + ")";
}

namespace {
std::string Failure(const std::string& path, const Outcome& outcome) {
  return path + ": " + FailureWords(outcome);
}
}  // namespace

FileResult Failed(const std::string& path, const Outcome& outcome) {
  FileResult result;
  result.ok = false;
  result.error = ErrorLine(Failure(path, outcome));
  result.failure = FailureWords(outcome);
  return result;
}

FileResult CannotCreate(const std::string& output, const std::string& why) {
  const std::string reason = CreateReason(output);
  return Failed(output, {cut::RESULT_OPEN_FAILED, reason.empty() ? why : "cannot create: " + reason});
}

FileResult Guarded(const std::string& file, const std::function<FileResult()>& work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return Failed(Shown(file), {cut::RESULT_NO_MEMORY, "not enough memory"});
  } catch (const std::exception& e) {
    return Failed(Shown(file), {cut::RESULT_NO_MEMORY, e.what()});
  }
}

void AddWarning(FileResult* result, const std::string& file, const std::string& warning) {
  if (warning.empty()) return;
  if (!result->error.empty()) result->error += '\n';
  result->error += WarningLine(file + ": " + warning);
}

void AddDetail(FileResult* result, const std::string& file, const std::string& detail) {
  if (!result->detail.empty()) result->detail += '\n';
  result->detail += file + ": " + detail;
}

std::string Plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

bool ImageToStandardOutput(const Options& o) {
  return o.output == "-" || (o.command == Command::Rotate && o.files.size() == 2 && o.files[1] == "-");
}

// `ok` keeps its default of true, so a skip gives exit status 0. Two outputs read "a and b exist",
// a single one "a exists".
FileResult Skipped(const std::string& shown, const std::vector<std::string>& outputs) {
  FileResult result;
  result.skipped = true;
  result.outputs = outputs;
  std::string names;
  for (const std::string& output : outputs) names += (names.empty() ? "" : " and ") + output;
  result.failure = names + (outputs.size() == 1 ? " exists" : " exist");
  result.line = shown + ": skipped: " + result.failure;
  return result;
}

bool AllExist(const std::vector<std::string>& outputs) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as existing. Standard output
  // ("-") never does, nor does a path whose status cannot be read, and an empty list gives false.
  for (const std::string& output : outputs)
    if (output == "-" || !std::filesystem::exists(std::filesystem::symlink_status(output, ec))) return false;
  return !outputs.empty();
}

bool ProgressWanted(const Options& o) {
  if (o.progress == Options::Progress::On) return true;
  if (o.progress == Options::Progress::Off) return false;
  return !o.quiet && StandardErrorIsTerminal();
}

namespace {

// A file's record for decode, encode and rotate under --json.
std::string JsonRecord(const std::string& file, const FileResult& r) {
  std::string outputs;
  for (const std::string& output : r.outputs) outputs += (outputs.empty() ? "" : ",") + JsonString(output);
  // Failure is tested before the skip, and a failed file's record lists no outputs even if the
  // result names some.
  const char* status = !r.ok ? "failed" : r.skipped ? "skipped" : "converted";
  const std::string reason = !r.ok || r.skipped ? JsonString(r.failure) : "null";
  return "{\"input\":" + JsonString(file) + ",\"outputs\":[" + (r.ok ? outputs : std::string()) +
         "],\"status\":\"" + status + "\",\"reason\":" + reason + "}";
}

// The count of files done on standard error, redrawn in place; erased
// before any other line is written there, so that lines stay whole.
class BatchProgress {
 public:
  // Holds no lock of its own: RunBatch calls Show and Erase with its mutex held, and End after the
  // workers are joined.
  BatchProgress(bool wanted, bool forced, size_t total) : wanted_(wanted), forced_(forced), total_(total) {}
  void Erase() {
    if (!shown_) return;
    // Overwrites the old text with width_ spaces, then returns the cursor to the start of the line
    // for whatever is written next.
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
    shown_ = false;
  }
  // After a file is printed: shown at once with --progress, otherwise once
  // the batch has lasted about a second.
  void Show(size_t done, size_t failed) {
    if (!wanted_) return;
    if (!forced_ && std::chrono::steady_clock::now() - start_ < std::chrono::seconds(1)) return;
    const std::string text = "cutconv: " + std::to_string(done) + " of " + std::to_string(total_) +
                             " files done, " + std::to_string(failed) + " failed";
    std::fprintf(stderr, "\r%s", text.c_str());
    width_ = text.size();
    shown_ = true;
  }
  // Leaves the last count on screen and moves to a new line, so that the summary does not
  // overwrite it.
  void End() {
    if (shown_) std::fputc('\n', stderr);
    shown_ = false;
  }

 private:
  bool wanted_, forced_;
  size_t total_;
  bool shown_ = false;
  size_t width_ = 0;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace

// Takes the result by value because it rewrites `line` and clears `error` in its own copy; the
// caller's result stays as it was.
void Print(const Options& o, const std::string& file, FileResult r, double milliseconds) {
  if (!r.ok && o.json && o.command == Command::Info)
    r.line = "{\"file\":" + JsonString(file) + ",\"error\":" + JsonString(r.failure) + "}";
  const bool report = o.command == Command::Info;
  FILE* lines = ImageToStandardOutput(o) ? stderr : stdout;
  // Records are written even under --quiet, which holds back only the text lines of successes.
  if (o.json && !report) {
    std::fprintf(lines, "%s\n", JsonRecord(file, r).c_str());
    // The failure is in the record; warnings still go to standard error.
    if (!r.ok) r.error.clear();
  } else if (!r.line.empty() && (report || !r.ok || !o.quiet)) {
    std::fprintf(lines, "%s\n", r.line.c_str());
  }
  if (!r.error.empty()) std::fprintf(stderr, "%s\n", r.error.c_str());
  if (o.verbose) {
    if (!r.detail.empty()) std::fprintf(stderr, "%s\n", r.detail.c_str());
    std::fprintf(stderr, "%s: %.1f ms\n", Shown(file).c_str(), milliseconds);
  }
  FlushLines(lines);
}

int RunBatch(const Options& o, const std::function<FileResult(const std::string&)>& work) {
  const size_t total = o.files.size();
  // Results done out of order wait here until every file before them is
  // printed; workers do not start a file beyond the window. A result is a
  // few hundred bytes, and the window is wide, since one large image holds
  // back the printing of every file after it: in a folder of mostly small
  // images, a window of 64 left most workers idle behind each large one.
  const size_t window = std::max<size_t>(4096, size_t{256} * o.jobs);
  struct Slot {
    bool done = false;
    FileResult result;
    double milliseconds = 0;
  };
  // At least one slot, since the ring size is used as a divisor. With 10000 files and 8 jobs the
  // ring has 4096 slots, and file 4096 reuses the slot of file 0.
  std::vector<Slot> slots(std::min(window, std::max<size_t>(total, 1)));
  std::mutex mutex;
  std::condition_variable room;
  size_t next = 0, printed = 0;
  size_t converted = 0, failed = 0, skipped = 0;
  int status = 0;
  BatchProgress progress(ProgressWanted(o), o.progress == Options::Progress::On, total);
  auto printReady = [&] {  // with the mutex held
    // Stops at the first unfinished file: if 0, 2 and 3 are done, only 0 is printed, and the
    // worker that finishes 1 prints 1, 2 and 3.
    while (printed < total && slots[printed % slots.size()].done) {
      Slot& slot = slots[printed % slots.size()];
      const FileResult& r = slot.result;
      progress.Erase();
      Print(o, o.files[printed], r, slot.milliseconds);
      if (!r.ok && r.error.empty() && !o.json)
        std::fprintf(stderr, "%s\n", ErrorLine(Shown(o.files[printed]) + ": not enough memory").c_str());
      if (!r.ok) status = std::max(status, r.usage ? 2 : 1);
      (!r.ok ? failed : r.skipped ? skipped : converted) += 1;
      // `r` refers into this slot, so the reset comes after its last use. It also clears `done`,
      // without which a later file sharing the slot would be taken as finished.
      slot = Slot{};
      ++printed;
      progress.Show(printed, failed);
    }
  };
  auto worker = [&] {
    for (;;) {
      size_t i = 0;
      {
        std::unique_lock<std::mutex> lock(mutex);
        // Keeps two unprinted files from sharing a slot. A wait here ends, because file `printed`
        // has already been taken and its worker notifies when it finishes.
        room.wait(lock, [&] { return next >= total || next < printed + slots.size(); });
        if (next >= total) return;
        i = next++;
      }
      const auto start = std::chrono::steady_clock::now();
      FileResult result;
      try {
        TestHold(o.files[i]);
        result = Guarded(o.files[i], [&] { return work(o.files[i]); });
      } catch (...) {  // not even the message could be made
        // An empty result needs no message text; printReady supplies the words when it finds a
        // failure with an empty `error`.
        result = FileResult{};
        result.ok = false;
      }
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      std::lock_guard<std::mutex> lock(mutex);
      Slot& slot = slots[i % slots.size()];
      slot.result = std::move(result);
      slot.milliseconds = ms;
      slot.done = true;
      printReady();
      // Wakes every waiter, as one call of printReady may free many slots, and waiters must also
      // notice that no files are left.
      room.notify_all();
    }
  };
  // The calling thread is one of these, so a single file or a single job starts no extra thread,
  // and the batch completes even if none can be started.
  const size_t threads = std::min<size_t>(o.jobs, total);
  std::vector<std::thread> pool;
  try {
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  } catch (const std::exception&) {
  }
  worker();
  for (std::thread& t : pool) t.join();
  progress.End();
  // Under --quiet the summary still appears when a file failed.
  if (total > 1 && (!o.quiet || failed != 0)) {
    const char* done = o.command == Command::Info ? "read" : "converted";
    std::fprintf(stderr, "cutconv: %s %s, %s failed, %s skipped\n", std::to_string(converted).c_str(), done,
                 std::to_string(failed).c_str(), std::to_string(skipped).c_str());
  }
  return status;
}

int ExitStatus(const FileResult& result) { return result.ok ? 0 : result.usage ? 2 : 1; }

}  // namespace cutconv
