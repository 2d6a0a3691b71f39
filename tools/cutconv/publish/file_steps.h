// The file operations of a publication, each named for the test build's
// failure hook (test_hooks.h), and the exclusive creation of a name.
#pragma once

#include <string>
#include <system_error>

#include "tools/cutconv/module/outcome.h"

namespace cutconv {

// Creates `path` only when nothing stands there.
bool CreateExclusively(const std::string& path);

void RemoveQuietly(const std::string& path);

bool Exists(const std::string& path);

// A publication's failure to write.
Outcome Failed(const std::string& what);

std::error_code Rename(const char* operation, const std::string& from, const std::string& to);
std::error_code Link(const char* operation, const std::string& from, const std::string& to);
std::error_code Remove(const char* operation, const std::string& path);

// Copies the bytes of `from` over the file `to`, every write checked.
bool CopyBytes(const char* operation, const std::string& from, const std::string& to);

std::string Moving(const std::string& from, const std::string& to, const std::error_code& ec);

// Gives `temporary` the name `final` unless something stands there already.
// A hard link is created or refused in one step; where the file system has
// none, a check and a rename come closest (other cutconv writers wait on the
// folder's lock meanwhile).
Outcome LinkExclusively(const char* link, const char* move, const std::string& temporary,
                        const std::string& final);

}  // namespace cutconv
