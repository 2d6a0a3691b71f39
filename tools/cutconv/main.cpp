// cutconv: inspect CUT images, decode them to PNG, encode PNG images as CUT
// files with their PAL companions, and rotate PNG images with the bitmap
// kernel. Exit 0 when every file succeeded, 1 when any failed (each file's
// failure is its own: the others are still converted), 2 for a usage error
// or a batch refused before it started.
//
// This file is the wiring: parse the command line, set up the standard
// streams and the copy of standard input, refuse a batch whose inputs would
// share an output, load the module when the command needs it and hand the
// files to the command through the command table (commands/commands.h).
// Everything that reads or writes a CUT file goes through the loaded
// module; what cutconv links of the core as its own kernel, and why, is
// said in tools/cutconv/CMakeLists.txt.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tools/cutconv/commands/batch.h"
#include "tools/cutconv/commands/commands.h"
#include "tools/cutconv/common/native_path.h"
#include "tools/cutconv/common/reasons.h"
#include "tools/cutconv/common/said.h"
#include "tools/cutconv/common/std_streams.h"
#include "tools/cutconv/module/module.h"
#include "tools/cutconv/module/module_path.h"
#include "tools/cutconv/options/options.h"
#include "tools/cutconv/publish/interrupt.h"
#include "tools/cutconv/publish/paths.h"
#include "tools/cutconv/publish/temporaries.h"

namespace fs = std::filesystem;
using namespace cutconv;

namespace {

int UsageFailure(const std::string& message) {
  std::fprintf(stderr, "%s\nrun 'cutconv --help' for the commands and options\n", ErrorLine(message).c_str());
  return 2;
}

// The names of --files-from added to the files; false with the words for
// a list that cannot be read.
bool AddListedFiles(Options* o, std::string* error) {
  if (o->filesFrom == "-") {
    const std::vector<std::string> names = ReadNameList(std::cin, o->nulSeparated);
    // std::cin reads through stdin, whose error flag tells a failed read
    // (a closed stream) from the end of the list.
    if (std::ferror(stdin)) {
      *error = "standard input: cannot read the list of names";
      return false;
    }
    o->files.insert(o->files.end(), names.begin(), names.end());
    return true;
  }
  return ReadNameListFile(o->filesFrom, o->nulSeparated, &o->files, error);
}

// Standard input goes into a temporary file first, since the module and the
// PNG reader work on files; false, with the reason printed, when it cannot.
bool CopyStandardInput(const Options& o, Temporaries* streams) {
  std::error_code ec;
  const fs::path folder = fs::temp_directory_path(ec);
  const char* name = o.command == Command::Info || o.command == Command::Decode ? "cutconv-stdin.cut"
                                                                                : "cutconv-stdin.png";
  std::string why;
  const std::string copy = streams->Reserve(NarrowName((ec ? fs::path(".") : folder) / name), false, &why);
  if (copy.empty()) {
    std::fprintf(stderr, "%s\n", ErrorLine("standard input: " + why).c_str());
    return false;
  }
  if (!SpoolStandardInput(copy, &why)) {  // the words name the side that failed
    std::fprintf(stderr, "%s\n", ErrorLine(why).c_str());
    return false;
  }
  SetStandardInputCopy(copy);
  return true;
}

int Run(int argc, char** argv) {
  WatchInterruptions();  // before any other thread starts
  const Parsed parsed = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
  switch (parsed.action) {
    case Parsed::Action::Help:
    case Parsed::Action::Version:
      std::fputs(parsed.text.c_str(), stdout);
      return 0;
    case Parsed::Action::UsageError:
      return UsageFailure(parsed.text);
    case Parsed::Action::Run:
      break;
  }
  Options o = parsed.options;
  // Bytes, not text lines: an image, or names that end in NUL.
  const bool binaryIn = std::find(o.files.begin(), o.files.end(), "-") != o.files.end() ||
                        (o.filesFrom == "-" && o.nulSeparated);
  UseBinaryStandardStreams(binaryIn, ImageToStandardOutput(o));
  if (!o.filesFrom.empty()) {
    std::string error;
    if (!AddListedFiles(&o, &error)) {
      std::fprintf(stderr, "%s\n", ErrorLine(error).c_str());
      return 2;
    }
    // A list of no names is a batch of none, as xargs runs nothing for it.
    if (o.files.empty()) return 0;
    if (std::string problem = CheckFileCount(o); !problem.empty()) return UsageFailure(problem);
  }
  if (o.jobs == 0) o.jobs = std::max(1u, std::thread::hardware_concurrency());
  const bool readsStandardInput = std::find(o.files.begin(), o.files.end(), "-") != o.files.end();
  if (readsStandardInput && (o.command == Command::Decode || o.command == Command::Encode) && o.output.empty())
    return UsageFailure("standard input as an input needs -o OUT");
  for (const std::string& refused : {SharedOutput(o), OutputIsInput(o)}) {
    if (refused.empty()) continue;
    std::fprintf(stderr, "%s\n", ErrorLine(refused).c_str());
    return 2;
  }
  if (!o.directory.empty()) {
    std::error_code ec;
    fs::create_directories(NativePath(o.directory), ec);
    if (ec) {
      std::fprintf(stderr, "%s\n", ErrorLine(o.directory + ": cannot create the folder: " + ec.message()).c_str());
      return 1;
    }
  }
  Temporaries streams;
  if (readsStandardInput && !CopyStandardInput(o, &streams)) return 1;
  const CommandEntry& command = EntryFor(o.command);
  std::unique_ptr<const Module> module;
  if (command.needsModule) {
    module = std::make_unique<const Module>(ModulePath(o.modulePath));
    if (!module->ok()) {
      std::fprintf(stderr, "%s\n", ErrorLine(module->error()).c_str());
      return 1;
    }
    if (o.verbose) std::fprintf(stderr, "cutconv: module %s\n", ModulePath(o.modulePath).c_str());
  }
  if (!command.batch) {
    const auto start = std::chrono::steady_clock::now();
    const FileResult r = Guarded(o.files[0], [&] { return command.run(module.get(), o, o.files[0]); });
    Print(o, o.files[0], r,
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    return ExitStatus(r);
  }
  return RunBatch(o, [&](const std::string& f) { return command.run(module.get(), o, f); });
}

}  // namespace

int main(int argc, char** argv) {
  // Per-file failures are caught where they happen; this is for the rest
  // (no memory for the batch itself), which still ends with a message.
  try {
    return FinishStandardOutput(Run(argc, argv));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", ErrorLine(e.what()).c_str());
    return 1;
  }
}
