// One file's result, and the batch runner: each file's work runs on one of
// --jobs threads, whatever it throws is that file's failure, and the
// results are printed in the order of the files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/cutconv/common/said.h"
#include "tools/cutconv/module/outcome.h"
#include "tools/cutconv/options/options.h"

namespace cutconv {

struct FileResult {
  bool ok = true;
  std::string line;     // the success line (or info's report), for standard output
  std::string error;    // standard error: the failure, or warnings (said.h's lines)
  std::string failure;  // the failure's (or the skip's) words without the path, for a JSON record
  std::string detail;   // what the module reported, for --verbose
  bool usage = false;   // the failure is a usage error for this input (exit 2)
  bool skipped = false; // -n: the outputs exist and were left alone
  std::vector<std::string> outputs;  // the files written (or left alone), for a JSON record
};

// A failure's words and the name of its result code.
std::string FailureWords(const Outcome& outcome);

FileResult Failed(const std::string& path, const Outcome& outcome);

// A failure to make an output: named after the output, with the system's
// reason where it has one, else the words of the step that failed.
FileResult CannotCreate(const std::string& output, const std::string& why);

// An input whose outputs all exist, left alone under --skip-existing.
FileResult Skipped(const std::string& shown, const std::vector<std::string>& outputs);

// The outputs of an input under --skip-existing: true when all of them
// exist (the input is skipped); false when none or only some do (then the
// usual refusal of an existing output applies).
bool AllExist(const std::vector<std::string>& outputs);

// Whether progress is shown on standard error: --progress, --no-progress,
// else on a terminal unless --quiet.
bool ProgressWanted(const Options& o);

void AddWarning(FileResult* result, const std::string& file, const std::string& warning);
void AddDetail(FileResult* result, const std::string& file, const std::string& detail);

// "1 pixel", "2 pixels".
std::string Plural(uint64_t n, const char* one, const char* many);

// Runs one file's work; whatever it throws (no memory, above all) is that
// file's failure, and its temporaries are gone by then.
FileResult Guarded(const std::string& file, const std::function<FileResult()>& work);

// True when standard output carries an image (decode -o -, rotate to -).
bool ImageToStandardOutput(const Options& o);

// Prints one file's result: its line on standard output (standard error
// when standard output carries an image; none for a success with --quiet,
// except info's report), failures and warnings on standard error, and with
// --verbose what the module reported and the time taken.
void Print(const Options& o, const std::string& file, FileResult r, double milliseconds);

// Runs `work` for every file on up to `jobs` threads and prints each file's
// result as soon as it and every file before it are done, in the order of
// the files. At most a window of results waits to be printed, so memory
// does not grow with the length of the list. A thread that cannot be
// started leaves its share to the others. Shows the count of files done as
// progress, and ends a batch of more than one file with a summary line.
// Returns the exit status.
int RunBatch(const Options& o, const std::function<FileResult(const std::string&)>& work);

// The exit status of one result printed on its own.
int ExitStatus(const FileResult& result);

}  // namespace cutconv
