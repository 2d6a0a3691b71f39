/*
 * Turns the bytes of a refused CUT file into the end of an error sentence. DiagnoseCut first tries
 * what needs no walk: file size, kind, header fields. It then has WalkCutLines pass each record to
 * VisitLine, which test-decodes it and keeps its progress in a Walk. Where that progress stopped
 * gives the line number and the reason; an empty string means nothing was found.
 */
#include "tools/cutconv/cut_diagnosis.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "filter/cut_codec.h"
#include "runtime/byte_order.h"
#include "tools/cutconv/file_kind.h"

namespace cutconv {

namespace {

// Files above this are not read whole for a diagnosis (a CUT file of the
// largest size, 65535 lines of 65535 bytes, is 4 GiB).
constexpr uintmax_t kMaxDiagnosedBytes = uintmax_t{256} << 20;

struct Walk {
  uint32_t width;
  // Scratch for one decoded line, `width` bytes; its pixels are not looked at.
  std::vector<uint8_t> line;
  uint32_t visited = 0;  // records seen whole
  size_t offset = 0;     // of the next record, from the first
  bool undecodable = false;
};

bool VisitLine(void* context, const cut::CutLineRecord& record) {
  auto& walk = *static_cast<Walk*>(context);
  if (!cut::DecodeCutLine(record.count, record.encoded, walk.line.data(), walk.width)) {
    walk.undecodable = true;
    return false;
  }
  ++walk.visited;
  // A record is a 2-byte count and that many bytes: a count of 5 moves the offset by 7.
  walk.offset += 2 + size_t{record.count};
  return true;
}

std::string LineOf(uint32_t index, uint32_t height) {
  return "line " + std::to_string(index + 1) + " of " + std::to_string(height);
}

}  // namespace

std::string DiagnoseCut(const std::string& path, int32_t delivered) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return {};
  if (size == 0) return ": the file is empty";
  if (const char* kind = KindOfFile(path)) return std::string(": it is ") + kind + ", not a CUT file";
  if (size < cut::CUT_HEADER_BYTES)
    return ": the file is " + std::to_string(size) + " bytes, shorter than the 6-byte CUT header";
  if (size > kMaxDiagnosedBytes) return {};
  std::vector<uint8_t> bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The file may fail to open or have shrunk since its size was taken, and the header reads below
  // need all 6 bytes.
  if (bytes.size() < cut::CUT_HEADER_BYTES) return {};
  const uint32_t width = cut::LoadLe16(bytes.data());
  const uint32_t height = cut::LoadLe16(bytes.data() + 2);
  const std::string frame = std::to_string(width) + " x " + std::to_string(height);
  if (width == 0 || height == 0)
    return ": its header gives a " + std::string(width == 0 ? "width" : "height") + " of 0 (" + frame + ")";
  if (bytes.size() == cut::CUT_HEADER_BYTES)
    return ": the file is a header alone (" + frame + "), without its " + std::to_string(height) + " lines";
  Walk walk{width, std::vector<uint8_t>(width)};
  const uint8_t* records = bytes.data() + cut::CUT_HEADER_BYTES;
  const size_t recordBytes = bytes.size() - cut::CUT_HEADER_BYTES;
  const bool whole = cut::WalkCutLines(records, recordBytes, height, VisitLine, &walk);
  const std::string module =
      delivered >= 0 ? "; the module delivered " + std::to_string(delivered) + " of them" : std::string();
  if (whole) return {};
  if (walk.undecodable) return ": " + LineOf(walk.visited, height) + " does not decode" + module;
  const size_t left = recordBytes - walk.offset;
  if (left >= 2 && cut::LoadLe16(records + walk.offset) == 0)
    return ": " + LineOf(walk.visited, height) + " has a byte count of 0" + module;
  if (left == 0)
    return ": the file ends after " + std::to_string(walk.visited) + " of its " + std::to_string(height) +
           " lines" + module;
  return ": the file ends in " + LineOf(walk.visited, height) + module;
}

}  // namespace cutconv
