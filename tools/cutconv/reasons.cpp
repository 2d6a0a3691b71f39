/*
 * Gives the system's words for a failed open or create by first asking for the path's status and
 * then trying a real fopen, which also meets refusals that a status does not show. An empty string
 * means the attempt succeeded.
 */
#include "tools/cutconv/reasons.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace cutconv {

namespace fs = std::filesystem;

namespace {

std::string Words(std::errc code) { return std::make_error_code(code).message(); }

}  // namespace

std::string OpenReason(const std::string& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return ec.message();
  if (!fs::exists(status)) return Words(std::errc::no_such_file_or_directory);
  // Tested before the open because some systems, Linux among them, let fopen open a directory for
  // reading and fail only at the read.
  if (fs::is_directory(status)) return Words(std::errc::is_a_directory);
  errno = 0;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return errno != 0 ? std::generic_category().message(errno) : "cannot be opened";
  std::fclose(file);
  return {};
}

std::string CreateReason(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(fs::status(path, ec))) return Words(std::errc::is_a_directory);
  fs::path folder = fs::path(path).parent_path();
  // A bare name such as a.png has no parent path; it lies in the current folder.
  if (folder.empty()) folder = ".";
  const fs::file_status status = fs::status(folder, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return ec.message();
  if (!fs::exists(status)) return Words(std::errc::no_such_file_or_directory);
  if (!fs::is_directory(status)) return Words(std::errc::not_a_directory);
  // The folder is there: ask the system, with a file that is removed at once.
  const bool existed = fs::exists(fs::symlink_status(path, ec));
  errno = 0;
  // Append mode creates a missing file but keeps the contents of an existing one, which "wb" would
  // empty.
  FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) return errno != 0 ? std::generic_category().message(errno) : "cannot be created";
  std::fclose(file);
  if (!existed) fs::remove(path, ec);
  return {};
}

}  // namespace cutconv
