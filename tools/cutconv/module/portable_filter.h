// The portable form of a CUT file, made as the module writes it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "filter/cut_codec.h"
#include "filter/cut_file.h"
#include "runtime/byte_order.h"
#include "runtime/file_io.h"
#include "tools/cutconv/module/host_settings.h"

namespace cutconv {

// The portable form written as the module writes: the filter's splitter
// takes the CUT file's bytes apart as they come, and each whole record goes
// on in its portable form (PortableCutLineCount), through a buffer.
struct PortableFilter {
  std::string path;   // the CUT file the module creates
  cut::IoHandle handle = -1;
  WriteLog* log = nullptr;
  uint32_t width = 0;
  cut::CutRecordSplitter splitter{&PortableFilter::OnHeader, &PortableFilter::OnRecord, this};
  std::vector<uint8_t> out;
  uint32_t shortenedLines = 0;
  bool failed = false;

  bool Emit(const uint8_t* bytes, size_t n) {
    out.insert(out.end(), bytes, bytes + n);
    return out.size() < (size_t{1} << 16) || Flush();
  }
  bool Flush() {
    size_t at = 0;
    while (!failed && at < out.size()) {
      const auto chunk = static_cast<uint32_t>(std::min<size_t>(out.size() - at, size_t{1} << 20));
      const uint32_t allowed = log->budget.Allow(chunk);
      const int32_t written = allowed == 0 ? -1 : cut::DefaultWrite(handle, out.data() + at, static_cast<int32_t>(allowed), 0);
      if (written != static_cast<int32_t>(chunk)) {
        log->Fail("a write fell short (is the disk full?)");
        failed = true;
      }
      at += chunk;
    }
    out.clear();
    return !failed;
  }
  static bool OnHeader(void* context, std::span<const uint8_t> header, uint32_t width) {
    auto* self = static_cast<PortableFilter*>(context);
    self->width = width;
    return self->Emit(header.data(), header.size());
  }
  static bool OnRecord(void* context, std::span<const uint8_t> record) {
    auto* self = static_cast<PortableFilter*>(context);
    const auto count = static_cast<uint32_t>(record.size());
    // Without the empty packet before the terminator where the line allows.
    const uint32_t kept = cut::PortableCutLineCount(record, self->width);
    uint8_t keptBytes[2];
    cut::StoreLe16(keptBytes, kept);
    self->Emit(keptBytes, 2);
    if (kept != count) {
      self->Emit(record.data(), count - 2);
      self->Emit(record.data() + count - 1, 1);
      ++self->shortenedLines;
    } else if (count > 0) {
      self->Emit(record.data(), count);
    }
    return !self->failed;
  }
  bool Push(const uint8_t* bytes, uint32_t n) {
    if (splitter.Push(std::span<const uint8_t>(bytes, n))) return true;
    if (!failed) log->Fail("not enough memory for the portable form");
    failed = true;
    return false;
  }
  // At the close: the buffered rest; a record cut off is written as it came.
  bool Close() {
    const std::span<const uint8_t> rest = splitter.Unfinished();
    if (!rest.empty()) Emit(rest.data(), rest.size());
    return Flush();
  }
};

}  // namespace cutconv
