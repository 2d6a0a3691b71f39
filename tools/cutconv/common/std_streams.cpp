/*
 * Copies whole files between disk and the standard streams, and settles the exit status once
 * output is done. Both directions share Copy. CopyToStandardOutput and FlushLines leave their
 * failures in two file-level variables that FinishStandardOutput reads, so it has to be called
 * after them.
 */
#include "tools/cutconv/common/std_streams.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

#include "tools/cutconv/common/said.h"

namespace cutconv {

namespace {

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};

// Set when a copy to standard output failed and said so.
bool outputFailureReported = false;
// The reason of the first failed flush of standard output's lines (0: none).
int outputErrno = 0;

// Reads errno as the last call left it, so callers build the message before doing anything else
// that may change it.
std::string Reason() {
  return errno != 0 ? std::generic_category().message(errno) : std::string("failed");
}

// Copies `from` to `to` in blocks; false with the side that failed named.
bool Copy(FILE* from, FILE* to, const char* fromName, const char* toName, std::string* error) {
  std::vector<char> block(1 << 16);
  for (;;) {
    errno = 0;
    const size_t got = std::fread(block.data(), 1, block.size(), from);
    if (got > 0 && std::fwrite(block.data(), 1, got, to) != got) {
      *error = std::string(toName) + ": cannot write: " + Reason();
      return false;
    }
    // A short read means either the end or an error, and only ferror tells them apart. The bytes
    // that did arrive have been written by now.
    if (got < block.size()) {
      if (std::ferror(from)) {
        *error = std::string(fromName) + ": cannot read: " + Reason();
        return false;
      }
      break;
    }
  }
  // fwrite may have only filled the buffer; a full disk can first show at this flush.
  errno = 0;
  if (std::fflush(to) != 0) {
    *error = std::string(toName) + ": cannot write: " + Reason();
    return false;
  }
  return true;
}

}  // namespace

bool SpoolStandardInput(const std::string& path, std::string* error) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    *error = path + ": cannot create: " + Reason();
    return false;
  }
  if (!Copy(stdin, file.get(), "standard input", path.c_str(), error)) return false;
  errno = 0;
  // release() gives up ownership so that the file is not closed twice, and closing by hand lets
  // its result be checked.
  if (std::fclose(file.release()) != 0) {
    *error = path + ": cannot write: " + Reason();
    return false;
  }
  return true;
}

bool CopyToStandardOutput(const std::string& path, std::string* error) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    *error = path + ": cannot open: " + Reason();
    return false;
  }
  if (Copy(file.get(), stdout, path.c_str(), "standard output", error)) return true;
  outputFailureReported = true;
  return false;
}

void FlushLines(FILE* stream) {
  errno = 0;
  // Only the first reason is kept; a failed flush of another stream is ignored.
  if (std::fflush(stream) != 0 && stream == stdout && outputErrno == 0) outputErrno = errno;
}

int FinishStandardOutput(int status) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  // The stream's error flag outlasts the failed write, so an earlier loss is noticed even when
  // this flush succeeds.
  if (flushed && !std::ferror(stdout)) return status;
  if (!flushed && outputErrno == 0) outputErrno = errno;
  if (!outputFailureReported) {
    const std::string why = outputErrno != 0 ? std::generic_category().message(outputErrno) : "a write failed";
    std::fprintf(stderr, "%s\n", ErrorLine("standard output: cannot write: " + why).c_str());
  }
  // Status 0 becomes 1, while a higher one such as 3 is kept.
  return status > 1 ? status : 1;
}

}  // namespace cutconv
