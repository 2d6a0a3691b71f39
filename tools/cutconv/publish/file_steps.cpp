/*
 * Puts finished temporaries under their final names and words what went wrong when that fails.
 * Operations that are given a name of their own ask the test hook first, and a failure it injects
 * comes back before the file system is touched. LinkExclusively combines the others: link, drop
 * the temporary, or fall back on a check and a rename.
 */
#include "tools/cutconv/publish/file_steps.h"

#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "runtime/result.h"
#include "tools/cutconv/common/native_path.h"
#include "tools/cutconv/common/test_hooks.h"
#include "tools/cutconv/publish/file_identity.h"

namespace cutconv {

namespace fs = std::filesystem;

namespace {

std::error_code Injected() { return std::make_error_code(std::errc::io_error); }

}  // namespace

bool CreateExclusively(const std::string& path) {
  const platform::FileHandle file = platform::FileOpen(
      path.c_str(), platform::kAccessWrite, 0, platform::kCreateNew, platform::kAttributeNormal);
  if (file == platform::kInvalidFile) return false;
  platform::FileClose(file);
  return true;
}

void RemoveQuietly(const std::string& path) { (void)RemoveFile(path); }

bool Exists(const std::string& path) {
  std::error_code ec;
  // The link itself is looked at, so a dangling one counts as existing; a name that cannot be
  // looked up counts as absent.
  return fs::exists(fs::symlink_status(NativePath(path), ec));
}

Outcome Failed(const std::string& what) { return {cut::RESULT_WRITE_FAILED, what}; }

// The file operations of a publication, each named for the failure hook.
std::error_code Rename(const char* operation, const std::string& from, const std::string& to) {
  if (TestFails(operation)) return Injected();
  return MoveReplacing(from, to);
}

std::error_code Link(const char* operation, const std::string& from, const std::string& to) {
  if (TestFails(operation)) return Injected();
  std::error_code ec;
  fs::create_hard_link(NativePath(from), NativePath(to), ec);
  return ec;
}

std::error_code Remove(const char* operation, const std::string& path) {
  if (TestFails(operation)) return Injected();
  return RemoveFile(path);
}

bool CopyBytes(const char* operation, const std::string& from, const std::string& to) {
  if (TestFails(operation)) return false;
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  char buffer[4096];
  while (in && out) {
    in.read(buffer, sizeof buffer);
    // The short last read sets eof and fail, yet its bytes still go out: 5000 bytes are written as
    // 4096 and then 904.
    out.write(buffer, in.gcount());
  }
  // Closing flushes what is still buffered, so a full disk may show only here; the stream's state
  // is read afterwards.
  out.close();
  return in.eof() && !out.fail();
}

std::string Moving(const std::string& from, const std::string& to, const std::error_code& ec) {
  return "cannot move " + from + " to " + to + " (" + ec.message() + ")";
}

Outcome LinkExclusively(const char* link, const char* move, const std::string& temporary,
                        const std::string& final) {
  std::error_code ec = Link(link, temporary, final);
  if (!ec) {
    RemoveQuietly(temporary);
    return {};
  }
  // The link may have failed because the name is taken or because links are not supported; only
  // the second goes on to the rename.
  if (Exists(final)) return {cut::RESULT_OPEN_FAILED, final + " exists (use --force)"};
  ec = Rename(move, temporary, final);
  if (ec) return Failed("cannot move the output into place as " + final + " (" + ec.message() + ")");
  return {};
}

}  // namespace cutconv
