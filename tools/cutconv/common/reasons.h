// The operating system's words for why a path cannot be read or created,
// for error lines of the form "PATH: cannot open: REASON". Header-only, so
// that every program built on the PNG code has them.
#pragma once

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/cutconv/common/native_path.h"

namespace cutconv {

namespace reasons_detail {

inline std::string Words(std::errc code) { return std::make_error_code(code).message(); }

}  // namespace reasons_detail

// Why `path` is not a regular file ("No such file or directory", "Is a
// directory", "not a regular file" for a pipe or a device, which would
// block an open or a read, or never end); empty for a regular file. Looks
// at the file without opening it.
inline std::string NotRegularReason(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(NativePath(path), ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return ec.message();
  if (!std::filesystem::exists(status)) return reasons_detail::Words(std::errc::no_such_file_or_directory);
  if (std::filesystem::is_directory(status)) return reasons_detail::Words(std::errc::is_a_directory);
  if (!std::filesystem::is_regular_file(status)) return "not a regular file";
  return {};
}

// Why `path` cannot be opened for reading ("No such file or directory", "Is
// a directory", "Permission denied", "not a regular file"); empty when it
// can. Only a regular file is opened to find out.
inline std::string OpenReason(const std::string& path) {
  if (std::string why = NotRegularReason(path); !why.empty()) return why;
  errno = 0;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return errno != 0 ? std::generic_category().message(errno) : "cannot be opened";
  std::fclose(file);
  return {};
}

// Why no file can be created at `path` (its folder missing or not a folder,
// a directory in its place, the folder refusing); empty when one can.
inline std::string CreateReason(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(std::filesystem::status(NativePath(path), ec))) return reasons_detail::Words(std::errc::is_a_directory);
  std::filesystem::path folder = NativePath(path).parent_path();
  if (folder.empty()) folder = ".";
  const std::filesystem::file_status status = std::filesystem::status(folder, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return ec.message();
  if (!std::filesystem::exists(status)) return reasons_detail::Words(std::errc::no_such_file_or_directory);
  if (!std::filesystem::is_directory(status)) return reasons_detail::Words(std::errc::not_a_directory);
  // The folder is there: ask the system, with a file of its own name (never
  // the output's, which another writer may be making), removed at once.
  const std::string probe = NarrowName(folder / ".cutconv~probe");
  const bool existed = std::filesystem::exists(std::filesystem::symlink_status(NativePath(probe), ec));
  errno = 0;
  FILE* file = std::fopen(probe.c_str(), "ab");
  if (file == nullptr) return errno != 0 ? std::generic_category().message(errno) : "cannot be created";
  std::fclose(file);
  if (!existed) std::filesystem::remove(NativePath(probe), ec);
  return {};
}

}  // namespace cutconv
