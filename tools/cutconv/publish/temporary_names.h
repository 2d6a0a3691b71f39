// The names of temporaries (see publish.h): their limits, the tag and the
// owner a name carries, and what a name found in a folder says of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "filter/pal_file.h"

namespace cutconv {

// Limits a final name may meet, which its temporaries then keep too: a
// name (one path component) of 255 bytes, and a path of fewer than 260
// (Windows paths, and the module's companion buffer).
constexpr size_t kNameLimit = 255;
constexpr size_t kPathLimit = cut::PAL_PATH_CAPACITY;

// The kinds of temporary a name says: a new output, a scratch file or a
// copy of standard input ('t'), one of an old pair set aside under its final
// name with the tag put in ('a'), or one set aside under a name shortened
// for the length limits, which no longer tells the final name ('b').
constexpr char kTemporary = 't', kAside = 'a', kAsideShortened = 'b';

// This process as its temporaries' names say it: "PID-CHECK-MACHINE", the
// id in base 36. A process whose start cannot be read says "PID-0000-...",
// which no later run takes for ended while that id runs.
const std::string& OwnerWords();

// Six random letters or digits; every thread draws from its own generator.
std::string RandomTag();

// A temporary name beside `final` (see publish.h) with `tag` as its six random
// characters; `companion` also keeps its PAL path within the limits.
std::string TemporaryName(const std::string& final, const std::string& tag, bool companion);

// What a temporary's name says of it: NAME~RRRRRR-KPID-CHECK-MACHINE[.EXT].
struct TemporaryOf {
  std::string name;  // the NAME before the tag
  char kind = 0;
  uint32_t owner = 0;
  std::string check, machine;
};

// False for a name that is not a temporary's.
bool ParseTemporary(const std::string& base, TemporaryOf* of);

// True when the process that made a temporary has ended: no process has
// its id, or one that started at another time (the id given again). A
// process that cannot be looked at, or whose start its name does not say,
// is taken as running.
bool OwnerEnded(const TemporaryOf& of);

}  // namespace cutconv
