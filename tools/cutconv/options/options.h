// cutconv's command line: its commands, one table of the options each
// command accepts, and the parse of the arguments into Options.
//
// Conventions: `--opt=value` and `--opt value` (and `-x value`, `-xVALUE`
// for short names) mean the same; short names bundle as with getopt (`-fq`
// is `-f -q`, `-fj3` is `-f -j 3`); numbers are read whole; an option that
// does not apply to the command is a usage error naming it as typed; `--`
// ends the options;
// `-` as a file is standard input (as -o, standard output). Help, version
// and an unknown command are answered before anything else is looked at.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "tools/cutconv/common/limits.h"
#include "tools/cutconv/options/colours.h"

namespace cutconv {

enum class Command : uint8_t { Info, Decode, Encode, Rotate };

// The name a user types for a command.
const char* CommandName(Command command);

struct Options {
  Command command = Command::Info;
  std::vector<std::string> files;
  std::string output;     // -o; "-" is standard output
  std::string directory;  // -d
  std::string modulePath;
  std::string filesFrom;  // --files-from; "-" is standard input
  bool nulSeparated = false;
  bool json = false;
  bool force = false;
  bool exact = false;  // encode: keep the module's bytes as they are
  bool keepPartial = false;  // decode: a file that fails in a line keeps the lines before it
  bool quiet = false;
  bool verbose = false;
  bool skipExisting = false;  // -n: an output that exists is skipped, not a failure
  enum class Progress : uint8_t { Auto, On, Off } progress = Progress::Auto;  // Auto: on a terminal
  bool scalePalLevels = false;        // decode: levels scaled by 255 / the PAL's declared maximum
  bool replaceSharedPalette = false;  // encode: replace a PAL that another CUT file takes
  uint32_t colours = 0;      // encode --colors: reduce to at most this many (0: refuse more than 256)
  bool dither = false;       // encode --dither: error diffusion in the reduction
  // encode --background: what pixels that are not opaque are composited over
  uint8_t backgroundRed = 255, backgroundGreen = 255, backgroundBlue = 255;
  uint32_t orientation = 0;  // PERSPECTIVE_TOP_LEFT
  uint32_t jobs = 0;         // 0: one per processor
  uint32_t threads = 0;      // rotate's worker threads; 0: one per processor
  uint64_t maxPixels = kDefaultMaxPixels;
  bool haveAngle = false;
  double angle = 0;
  uint32_t method = 0;  // 0 nearest, ROTATE_LINEAR or ROTATE_CUBIC
  bool keepSize = false;
  bool haveFill = false;
  FillColour fill;
};

// What the arguments ask for.
struct Parsed {
  enum class Action { Run, Help, Version, UsageError } action = Action::Run;
  std::string text;  // the help or version text, or the usage error
  Options options;
};

// Parses the arguments after the program's name. Reads no file.
Parsed ParseArguments(const std::vector<std::string>& arguments);

// The names of a --files-from list: one a line (a final line without its
// newline counts; carriage returns before a newline go; empty lines are
// skipped), or with `nulSeparated` separated by NUL bytes.
std::vector<std::string> ReadNameList(std::istream& in, bool nulSeparated);

// The names listed in the file `path` for --files-from (not standard
// input); false with the words for a list that cannot be read (a folder,
// a missing file).
bool ReadNameListFile(const std::string& path, bool nulSeparated, std::vector<std::string>* names,
                      std::string* error);

// The checks that need the whole list of files (after --files-from): empty
// when the options make a run, else the usage error.
std::string CheckFileCount(const Options& options);

// The general usage text, and a command's own help.
const char* UsageText();
const char* CommandHelp(Command command);
const char* VersionText();

}  // namespace cutconv
