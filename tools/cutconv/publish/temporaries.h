// Files made under temporary names beside their final ones (see publish.h).
#pragma once

#include <string>
#include <vector>

namespace cutconv {

// Files made under temporary names, removed when this goes out of scope
// unless they were published (moved away) meanwhile. Every temporary of the
// process is also known to the undoing of an interruption.
class Temporaries {
 public:
  Temporaries() = default;
  ~Temporaries();
  Temporaries(const Temporaries&) = delete;
  Temporaries& operator=(const Temporaries&) = delete;

  // Creates an empty file at a fresh temporary name beside `final`; with
  // `companion`, its PAL companion too. Returns the name, or empty with
  // *error set. `aside` names an old pair set aside (under the folder's
  // lock). The first reservation in a folder first clears the temporaries
  // that ended processes left there (SweepOnce, sweep.h).
  std::string Reserve(const std::string& final, bool companion, std::string* error, bool aside = false);
  // Removes every file still there.
  void RemoveAll();

 private:
  std::vector<std::string> paths_;
};

}  // namespace cutconv
