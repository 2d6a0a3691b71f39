/*
 * Works out which files a run reads and writes, and finds the batches that would overwrite their
 * own work. OutputFor and OutputsOf derive the names from the options. SharedOutput compares
 * outputs with each other through SameFileKey, which also works for files still to be made, while
 * OutputIsInput compares file identities, which only existing files have. Both return words for
 * the user, or an empty string when there is no clash. The input "-" is read through a copy, whose
 * path must be set before Source is asked for it.
 */
#include "tools/cutconv/publish/paths.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "tools/cutconv/module/cut_diagnosis.h"
#include "tools/cutconv/options/values.h"
#include "tools/cutconv/publish/file_identity.h"
#include "tools/cutconv/publish/path_parts.h"
#include "tools/cutconv/publish/publish.h"

namespace fs = std::filesystem;

namespace cutconv {

namespace {
// Set before the batch starts, read-only during it.
std::string standardInputCopy;
}  // namespace

void SetStandardInputCopy(const std::string& path) { standardInputCopy = path; }

// The result refers to the argument or to the stored path, so the argument must outlive its use.
const std::string& Source(const std::string& file) { return file == "-" ? standardInputCopy : file; }

std::string Shown(const std::string& file) { return file == "-" ? "standard input" : file; }

std::string OutputFor(const Options& o, const std::string& input, const char* extension) {
  if (!o.output.empty()) return o.output;
  // Only the last extension goes: a.b.png becomes a.b.cut.
  fs::path stem = NativePath(input).stem();
  stem += extension;
  if (!o.directory.empty()) return NarrowName(NativePath(o.directory) / stem);
  return NarrowName(NativePath(input).parent_path() / stem);
}

std::vector<std::string> OutputsOf(const Options& o, const std::string& input) {
  if (o.command == Command::Decode) return {OutputFor(o, input, ".png")};
  if (o.command == Command::Encode) {
    const std::string cut = OutputFor(o, input, ".cut");
    return {cut, CompanionFor(cut)};
  }
  return {};
}

// The file itself need not exist: pic.CUT in a folder with volume 5 and index 77 gives
// @5:77/pic.cut.
std::string SameFileKey(const std::string& path) {
  std::error_code ec;
  fs::path full = fs::absolute(NativePath(path), ec).lexically_normal();
  if (ec) full = NativePath(path).lexically_normal();
  const std::string name = AsciiLower(NarrowName(full.filename()));
  // A folder that exists is known by its identity, whatever links or
  // spellings reach it (Windows folder links included); one still to be
  // made, by its path with the links among its folders resolved.
  FileIdentity folder;
  if (IdentityOf(NarrowName(full.parent_path()), &folder))
    return "@" + std::to_string(folder.volume) + ":" + std::to_string(folder.index) + "/" + name;
  const fs::path resolved = fs::weakly_canonical(full.parent_path(), ec);
  std::string key = NarrowName((ec ? full.parent_path() : resolved) / full.filename());
  std::replace(key.begin(), key.end(), '\\', '/');
  // Here the folders' letters are folded too, so two unmade folders that differ only in case give
  // one key.
  return AsciiLower(key);
}

std::string SharedOutput(const Options& o) {
  std::map<std::string, size_t> writer;
  for (size_t i = 0; i < o.files.size(); ++i) {
    for (const std::string& output : OutputsOf(o, o.files[i])) {
      if (output.empty()) continue;  // refused per file
      // emplace keeps the first writer, so the message names the earlier input: with -d out,
      // a/pic.png and b/pic.png both lead to out/pic.cut.
      const auto [at, added] = writer.emplace(SameFileKey(output), i);
      if (!added)
        return o.files[at->second] + " and " + o.files[i] + " would both write " + output +
               "; nothing was written";
    }
  }
  return {};
}

std::string OutputIsInput(const Options& o) {
  std::map<FileIdentity, size_t> inputs;
  for (size_t i = 0; i < o.files.size(); ++i) {
    FileIdentity identity;
    if (o.files[i] != "-" && IdentityOf(o.files[i], &identity)) inputs.emplace(identity, i);
  }
  // Outputs are held against all the inputs, not just their own, since one file's output may be
  // another's source. An output that does not exist yet has no identity and is passed over.
  for (size_t i = 0; i < o.files.size() && !inputs.empty(); ++i) {
    for (const std::string& output : OutputsOf(o, o.files[i])) {
      FileIdentity identity;
      if (output.empty() || output == "-" || !IdentityOf(output, &identity)) continue;
      if (const auto input = inputs.find(identity); input != inputs.end()) {
        // A decode's input named .png is most often a PNG image, or empty:
        // what the file is says more than where its output would go.
        const std::string& file = o.files[input->second];
        if (o.command == Command::Decode)
          if (const std::string problem = DiagnoseCut(file); !problem.empty())
            return file + ": not a well-formed CUT file" + problem + "; nothing was written";
        return output + " is the input " + file + " itself; nothing was written";
      }
    }
  }
  return {};
}

Outcome RefuseExisting(const Options& o, const std::string& path) {
  std::error_code ec;  // a name that cannot be looked up fails when it is created
  // The link is not followed, so a dangling one also needs --force.
  if (!o.force && fs::exists(fs::symlink_status(NativePath(path), ec)))
    return {cut::RESULT_OPEN_FAILED, path + " exists (use --force)"};
  return RefuseNonFile(path);
}

std::string PaletteCaseHint(const std::string& palettePath) {
  if (palettePath.empty()) return {};
  const fs::path wanted = NativePath(palettePath);
  fs::path folder = wanted.parent_path();
  if (folder.empty()) folder = ".";
  const std::string name = NarrowName(wanted.filename());
  const std::string key = AsciiLower(name);
  std::error_code ec;
  // A folder that cannot be read ends the loop at once and gives no hint.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string other = NarrowName(it->path().filename());
    // When pic.PAL is wanted, an entry pic.pal folds to the same key but is spelled otherwise,
    // which earns the hint.
    if (other != name && AsciiLower(other) == key)
      return "hint: " + NarrowName(folder / NativePath(other)) + " is there, but the module looks for " + name +
             " exactly; rename it to use its colours";
  }
  return {};
}

}  // namespace cutconv
