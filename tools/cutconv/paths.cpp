/*
 * Derives output names from inputs and options, and finds names that collide, already exist or
 * differ only in case from the one wanted. SharedOutput expands each input through OutputsOf and
 * compares the results by SameFileKey. The path for standard input is one value for the whole
 * process, so SetStandardInputCopy has to run before Source is asked for "-".
 */
#include "tools/cutconv/paths.h"

#include <filesystem>
#include <map>
#include <system_error>

#include "tools/cutconv/publish.h"

namespace fs = std::filesystem;

namespace cutconv {

std::string AsciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

namespace {
// Set before the batch starts, read-only during it.
std::string standardInputCopy;
}  // namespace

void SetStandardInputCopy(const std::string& path) { standardInputCopy = path; }

// The result refers to the argument or to the stored path, so the argument must outlive it.
const std::string& Source(const std::string& file) { return file == "-" ? standardInputCopy : file; }

std::string Shown(const std::string& file) { return file == "-" ? "standard input" : file; }

std::string OutputFor(const Options& o, const std::string& input, const char* extension) {
  if (!o.output.empty()) return o.output;
  // Only the last extension is dropped: with -d out, in/a.b.png and .cut give out/a.b.cut.
  fs::path stem = fs::path(input).stem();
  stem += extension;
  if (!o.directory.empty()) return (fs::path(o.directory) / stem).string();
  return (fs::path(input).parent_path() / stem).string();
}

std::vector<std::string> OutputsOf(const Options& o, const std::string& input) {
  if (o.command == Command::Decode) return {OutputFor(o, input, ".png")};
  if (o.command == Command::Encode) {
    const std::string cut = OutputFor(o, input, ".cut");
    return {cut, CompanionFor(cut)};
  }
  return {};
}

std::string SameFileKey(const std::string& path) {
  std::error_code ec;
  fs::path full = fs::absolute(fs::path(path), ec).lexically_normal();
  if (ec) full = fs::path(path).lexically_normal();
  // Only the folder's links are resolved; an output that is itself a link keeps its own name.
  // Folders that do not exist yet are accepted.
  const fs::path folder = fs::weakly_canonical(full.parent_path(), ec);
  return AsciiLower(((ec ? full.parent_path() : folder) / full.filename()).generic_string());
}

std::string SharedOutput(const Options& o) {
  std::map<std::string, size_t> writer;
  for (size_t i = 0; i < o.files.size(); ++i) {
    for (const std::string& output : OutputsOf(o, o.files[i])) {
      if (output.empty()) continue;  // refused per file
      // A key already present keeps the earlier input's index, so the message can name both.
      // Decoding a/x.cut and b/x.cut with -d out gives out/x.png twice.
      const auto [at, added] = writer.emplace(SameFileKey(output), i);
      if (!added)
        return o.files[at->second] + " and " + o.files[i] + " would both write " + output +
               "; nothing was written";
    }
  }
  return {};
}

Outcome RefuseExisting(const Options& o, const std::string& path) {
  std::error_code ec;  // a name that cannot be looked up fails when it is created
  // symlink_status does not follow links, so a dangling link also counts as existing.
  if (!o.force && fs::exists(fs::symlink_status(path, ec)))
    return {cut::RESULT_OPEN_FAILED, path + " exists (use --force)"};
  return RefuseNonFile(path);
}

std::string PaletteCaseHint(const std::string& palettePath) {
  if (palettePath.empty()) return {};
  const fs::path wanted(palettePath);
  fs::path folder = wanted.parent_path();
  if (folder.empty()) folder = ".";
  const std::string name = wanted.filename().string();
  const std::string key = AsciiLower(name);
  std::error_code ec;
  // A folder that cannot be listed ends the loop and gives no hint.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string other = it->path().filename().string();
    if (other != name && AsciiLower(other) == key)
      return "hint: " + (folder / other).string() + " is there, but the module looks for " + name +
             " exactly; rename it to use its colours";
  }
  return {};
}

}  // namespace cutconv
