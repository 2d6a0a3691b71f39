#include "tools/cutconv/publish.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "filter/pal_file.h"
#include "runtime/result.h"
#include "platform/files.h"
#include "tools/cutconv/test_hooks.h"

namespace cutconv {

namespace fs = std::filesystem;

namespace {

// Limits a final name may meet, which its temporaries then keep too: a
// name (one path component) of 255 bytes, and a path of fewer than 260
// (Windows paths, and the module's companion buffer).
constexpr size_t kNameLimit = 255;
constexpr size_t kPathLimit = cut::PAL_PATH_CAPACITY;
constexpr size_t kTagLength = 6;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Six random letters or digits; every thread draws from its own generator.
std::string RandomTag() {
  static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  thread_local std::mt19937 random([] {
    std::random_device device;
    std::seed_seq seed{device(), device(),
                       static_cast<unsigned>(std::hash<std::thread::id>{}(std::this_thread::get_id()))};
    return std::mt19937(seed);
  }());
  std::string tag(kTagLength, '0');
  for (char& c : tag) c = kAlphabet[random() % (sizeof kAlphabet - 1)];
  return tag;
}

// Creates `path` only when nothing stands there.
bool CreateExclusively(const std::string& path) {
  const platform::FileHandle file = platform::FileOpen(
      path.c_str(), platform::kAccessWrite, 0, platform::kCreateNew, platform::kAttributeNormal);
  if (file == platform::kInvalidFile) return false;
  platform::FileClose(file);
  return true;
}

void RemoveQuietly(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

Outcome Failed(const std::string& what) { return {cut::RESULT_WRITE_FAILED, what}; }

// Gives `temporary` the name `final` unless something stands there already.
// A hard link is created or refused in one step; where the file system has
// none, a check and a rename come closest.
Outcome LinkExclusively(const std::string& temporary, const std::string& final) {
  std::error_code ec;
  fs::create_hard_link(temporary, final, ec);
  if (!ec) {
    RemoveQuietly(temporary);
    return {};
  }
  if (Exists(final)) return {cut::RESULT_OPEN_FAILED, final + " exists (use --force)"};
  fs::rename(temporary, final, ec);
  if (ec) return Failed("cannot move the output into place as " + final + " (" + ec.message() + ")");
  return {};
}

// Copies the bytes of `from` over the file `to`, every write checked.
bool CopyBytes(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  char buffer[4096];
  while (in && out) {
    in.read(buffer, sizeof buffer);
    out.write(buffer, in.gcount());
  }
  out.close();
  return in.eof() && !out.fail();
}

Outcome Replace(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return Failed("cannot move " + from + " to " + to + " (" + ec.message() + ")");
  return {};
}

}  // namespace

PathParts SplitPath(const std::string& path) {
  PathParts parts;
  size_t start = 0;
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) start = 2;
  for (size_t i = path.size(); i > start; --i) {
    if (IsSeparator(path[i - 1])) {
      start = i;
      break;
    }
  }
  parts.directory = path.substr(0, start);
  const std::string name = path.substr(start);
  const size_t dot = name.rfind('.');
  parts.base = dot == std::string::npos ? name : name.substr(0, dot);
  parts.extension = dot == std::string::npos ? std::string() : name.substr(dot);
  return parts;
}

std::string CompanionFor(const std::string& cutPath) {
  char path[cut::PAL_PATH_CAPACITY];
  return cut::PalPathFor(cutPath.c_str(), path) ? std::string(path) : std::string();
}

std::string TemporaryName(const std::string& final, const std::string& tag, bool companion) {
  const PathParts parts = SplitPath(final);
  const std::string suffix = "~" + tag;
  const size_t name = parts.base.size() + parts.extension.size();
  const size_t path = parts.directory.size() + name;
  const size_t pal = parts.directory.size() + parts.base.size() + 4;  // ".PAL"
  // How much longer than a limit the temporary would be, for each limit the
  // final name meets.
  size_t excess = 0;
  auto keep = [&](size_t finalLength, size_t limit) {
    if (finalLength <= limit && finalLength + suffix.size() > limit)
      excess = std::max(excess, finalLength + suffix.size() - limit);
  };
  keep(name, kNameLimit);
  keep(path, kPathLimit - 1);
  if (companion) keep(pal, kPathLimit - 1);
  std::string base = parts.base.substr(0, parts.base.size() - std::min(excess, parts.base.size()));
  // Never cut a multi-byte UTF-8 character in two.
  while (!base.empty() && base.size() < parts.base.size() &&
         (static_cast<unsigned char>(parts.base[base.size()]) & 0xC0) == 0x80)
    base.pop_back();
  return parts.directory + base + suffix + parts.extension;
}

Temporaries::~Temporaries() { RemoveAll(); }

void Temporaries::RemoveAll() {
  for (const std::string& path : paths_) RemoveQuietly(path);
  paths_.clear();
}

std::string Temporaries::Reserve(const std::string& final, bool companion, std::string* error) {
  // A clash with another writer's temporary is rare; a few draws settle it.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = TemporaryName(final, RandomTag(), companion);
    const std::string pal = companion ? CompanionFor(name) : std::string();
    if (companion && pal.empty()) {
      *error = "the temporary name's companion path is too long for the module";
      return {};
    }
    if (!CreateExclusively(name)) {
      if (Exists(name)) continue;
      *error = "cannot create a file beside " + final;
      return {};
    }
    paths_.push_back(name);
    if (companion) {
      if (!CreateExclusively(pal)) {
        paths_.pop_back();
        RemoveQuietly(name);
        if (Exists(pal)) continue;
        *error = "cannot create a file beside " + final;
        return {};
      }
      paths_.push_back(pal);
    }
    return name;
  }
  *error = "cannot find a free temporary name beside " + final;
  return {};
}

Outcome RefuseNonFile(const std::string& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (!fs::exists(status) || fs::is_regular_file(status)) return {};
  if (fs::is_symlink(status)) {
    // A link to a file is replaced like the file; a link to anything else is refused.
    const fs::file_status target = fs::status(path, ec);
    if (!fs::exists(target) || fs::is_regular_file(target)) return {};
  }
  const char* what = fs::is_directory(fs::status(path, ec)) ? "a directory" : "not a regular file";
  return {cut::RESULT_OPEN_FAILED, path + " is " + what + "; it is not replaced"};
}

Outcome PublishFile(const std::string& temporary, const std::string& final, bool force) {
  TestStopPoint("written");
  Outcome outcome;
  if (force) {
    outcome = RefuseNonFile(final);
    if (outcome.ok()) outcome = Replace(temporary, final);
  } else {
    outcome = LinkExclusively(temporary, final);
  }
  if (!outcome.ok()) return outcome;
  TestStopPoint("published");
  return {};
}

Outcome PublishPair(const std::string& temporaryCut, const std::string& temporaryPal,
                    const std::string& finalCut, const std::string& finalPal, bool force) {
  TestStopPoint("written");
  if (!force) {
    if (Outcome pal = LinkExclusively(temporaryPal, finalPal); !pal.ok()) return pal;
    TestStopPoint("pal-published");
    if (Outcome cut = LinkExclusively(temporaryCut, finalCut); !cut.ok()) {
      RemoveQuietly(finalPal);  // the link made just now, so no PAL stands alone
      return cut;
    }
    TestStopPoint("published");
    return {};
  }

  for (const std::string* path : {&finalCut, &finalPal})
    if (Outcome refused = RefuseNonFile(*path); !refused.ok()) return refused;
  // The old pair is set aside under a temporary pair of names of its own:
  // a copy of its PAL first, while the old pair still stands, then its CUT
  // by a rename. From then on no reader finds the old CUT with a new PAL,
  // and the set-aside pair reads as the old picture.
  Temporaries aside;
  std::string why;
  const std::string asideCut = aside.Reserve(finalCut, true, &why);
  if (asideCut.empty()) return Failed(why);
  const std::string asidePal = CompanionFor(asideCut);
  bool palCopied = false, cutAside = false, palPublished = false;
  auto restore = [&] {
    if (palPublished) {
      if (palCopied) Replace(asidePal, finalPal);
      else RemoveQuietly(finalPal);
    }
    if (cutAside) Replace(asideCut, finalCut);
  };
  Outcome outcome;
  if (Exists(finalPal)) {
    if (!CopyBytes(finalPal, asidePal)) outcome = Failed("cannot set the old " + finalPal + " aside");
    palCopied = outcome.ok();
  } else {
    RemoveQuietly(asidePal);  // an old CUT without PAL stays one when set aside
  }
  TestStopPoint("old-pal-aside");
  if (outcome.ok() && Exists(finalCut)) {
    outcome = Replace(finalCut, asideCut);
    cutAside = outcome.ok();
  }
  TestStopPoint("old-cut-aside");
  if (outcome.ok()) {
    outcome = Replace(temporaryPal, finalPal);
    palPublished = outcome.ok();
  }
  TestStopPoint("pal-published");
  if (outcome.ok()) outcome = Replace(temporaryCut, finalCut);
  if (!outcome.ok()) {
    restore();
    return outcome;
  }
  TestStopPoint("published");
  return {};  // `aside` removes the old pair now
}

}  // namespace cutconv
