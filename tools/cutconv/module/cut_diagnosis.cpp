/*
 * Turns a file the module refused into a phrase for the error message. DiagnoseCut first names a
 * file that KindOfFile recognises as another kind, then streams the rest through ReadStream into
 * the filter's whole-file check and words its finding. An empty result means there is nothing to
 * add, so callers can append it untested.
 */
#include "tools/cutconv/module/cut_diagnosis.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "filter/cut_file.h"
#include "tools/cutconv/common/file_kind.h"

namespace cutconv {

namespace {

int32_t ReadStream(void* context, uint8_t* bytes, uint32_t size) {
  auto& in = *static_cast<std::ifstream*>(context);
  in.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(size));
  // A short read at the end of the file sets failbit too, so only badbit counts as an error;
  // gcount() then gives what arrived, 0 at the end.
  if (in.bad()) return -1;
  return static_cast<int32_t>(in.gcount());
}

}  // namespace

std::string DiagnoseCut(const std::string& path, int32_t delivered) {
  // Only a regular file is opened: a pipe would wait for a writer.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::status(path, ec))) return {};
  if (const char* kind = KindOfFile(path)) return std::string(": it is ") + kind + ", not a CUT file";
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  // Streaming, one line record at a time, as the module's load reads it.
  cut::CutRecordReader reader(ReadStream, &in);
  const cut::CutFinding finding = cut::CheckCutFile(reader);
  // A check that could not finish says nothing about the file's format.
  if (finding.reason == cut::CutReason::kNone || finding.reason == cut::CutReason::kReadFailed ||
      finding.reason == cut::CutReason::kNoMemory)
    return {};
  char words[160];
  cut::DescribeCutFinding(finding, words);
  const bool aboutLines = finding.reason == cut::CutReason::kEndsBetweenLines ||
                          finding.reason == cut::CutReason::kEndsInLine ||
                          finding.reason == cut::CutReason::kZeroByteCount ||
                          finding.reason == cut::CutReason::kLineDoesNotDecode;
  // "Them" refers to the lines the finding names, so other findings go without the count.
  const std::string module = aboutLines && delivered >= 0
                                 ? "; the module delivered " + std::to_string(delivered) + " of them"
                                 : std::string();
  return ": " + std::string(words) + module;
}

}  // namespace cutconv
