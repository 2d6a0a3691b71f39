/*
 * Runs one function over a list of input files on several threads and prints the results in list
 * order once all are done. Workers in RunBatch take indices from a shared atomic counter and store
 * each FileResult at its own index; the work runs through Guarded, which turns a standard
 * exception into a failed result built by Failed. After the pool is joined, the calling thread
 * alone prints the results and folds them into the exit status.
 */
#include "tools/cutconv/batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <new>
#include <thread>
#include <vector>

#include "tools/cutconv/json.h"
#include "tools/cutconv/paths.h"
#include "tools/cutconv/reasons.h"

namespace cutconv {

std::string FailureWords(const Outcome& outcome) {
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
  result.error = Failure(path, outcome);
  result.failure = FailureWords(outcome);
  return result;
}

FileResult CannotCreate(const std::string& output, const std::string& why) {
  const std::string reason = CreateReason(output);
  return Failed(output, {cut::RESULT_OPEN_FAILED, reason.empty() ? why : "cannot create: " + reason});
}

// std::bad_alloc derives from std::exception, so it has to be caught first to get its own wording.
// Other thrown types pass through to the caller, as does a bad_alloc raised while a handler builds
// its message.
FileResult Guarded(const std::string& file, const std::function<FileResult()>& work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return Failed(Shown(file), {cut::RESULT_NO_MEMORY, "not enough memory"});
  } catch (const std::exception& e) {
    return Failed(Shown(file), {cut::RESULT_NO_MEMORY, e.what()});
  }
}

// A warning leaves `ok` as it is, so a successful result can carry text in `error`.
void AddWarning(FileResult* result, const std::string& file, const std::string& warning) {
  if (warning.empty()) return;
  if (!result->error.empty()) result->error += '\n';
  result->error += file + ": " + warning;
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

void Print(const Options& o, const std::string& file, FileResult r, double milliseconds) {
  if (!r.ok && o.json && o.command == Command::Info)
    r.line = "{\"file\":" + JsonString(file) + ",\"error\":" + JsonString(r.failure) + "}";
  const bool report = o.command == Command::Info;
  // Once an image goes to standard output, a text line there would corrupt it.
  FILE* lines = ImageToStandardOutput(o) ? stderr : stdout;
  if (!r.line.empty() && (report || !r.ok || !o.quiet)) std::fprintf(lines, "%s\n", r.line.c_str());
  if (!r.error.empty()) std::fprintf(stderr, "%s\n", r.error.c_str());
  if (o.verbose) {
    if (!r.detail.empty()) std::fprintf(stderr, "%s\n", r.detail.c_str());
    std::fprintf(stderr, "%s: %.1f ms\n", Shown(file).c_str(), milliseconds);
  }
}

int RunBatch(const Options& o, const std::function<FileResult(const std::string&)>& work) {
  std::vector<FileResult> results(o.files.size());
  std::vector<double> milliseconds(o.files.size());
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i = next++; i < o.files.size(); i = next++) {
      const auto start = std::chrono::steady_clock::now();
      try {
        // The vector has its full size before any thread starts and no two workers get the same
        // index, so this write needs no lock.
        results[i] = Guarded(o.files[i], [&] { return work(o.files[i]); });
      } catch (...) {  // not even the message could be made
        // The empty `error` left here is what the print loop below recognises in order to report
        // the failure.
        results[i] = FileResult{};
        results[i].ok = false;
      }
      milliseconds[i] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
  };
  const size_t threads = std::min<size_t>(o.jobs, o.files.size());
  std::vector<std::thread> pool;
  try {
    // Counting starts at 1 because the calling thread works too: 4 jobs and 10 files start 3
    // threads. If a start throws, those already in the pool carry on.
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  } catch (const std::exception&) {
  }
  worker();
  for (std::thread& t : pool) t.join();
  int status = 0;
  for (size_t i = 0; i < results.size(); ++i) {
    Print(o, o.files[i], results[i], milliseconds[i]);
    if (!results[i].ok && results[i].error.empty())
      std::fprintf(stderr, "%s: not enough memory\n", Shown(o.files[i]).c_str());
    // A usage error outranks other failures: statuses 1, 2, 1 give 2.
    if (!results[i].ok) status = std::max(status, results[i].usage ? 2 : 1);
  }
  return status;
}

int ExitStatus(const FileResult& result) { return result.ok ? 0 : result.usage ? 2 : 1; }

}  // namespace cutconv
