/*
 * Turns the command line into a Parsed: options ready to use, a text to show, or a usage error.
 * Two tables drive it: kCommands names the commands, and kOptions says for each option which
 * commands take it, whether a value follows and what it sets, so parsing and help texts come from
 * the same rows. ParseArguments finds the command, splits each word into typed options, applies
 * them in the order given and then checks the combinations. Names from a --files-from list are
 * read separately by ReadNameListFile, so with such a list the file count is not checked during
 * parsing and CheckFileCount is left to run once the names are in.
 */
#include "tools/cutconv/options/options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "runtime/settings.h"
#include "tools/cutconv/common/native_path.h"
#include "tools/cutconv/common/reasons.h"
#include "tools/cutconv/image/quantise.h"
#include "tools/cutconv/options/values.h"
#include "transform/rotate.h"
#include "transform/view_orientation.h"

namespace cutconv {

namespace {

// One bit for each command, so that an option row can hold the set of commands that accept it and
// a single AND tests for membership.
constexpr unsigned Bit(Command command) { return 1u << static_cast<unsigned>(command); }
constexpr unsigned kInfo = Bit(Command::Info), kDecode = Bit(Command::Decode),
                   kEncode = Bit(Command::Encode), kRotate = Bit(Command::Rotate);
constexpr unsigned kBatch = kInfo | kDecode | kEncode;  // commands that take many files
// BuildUsageText compares with this value for equality, so a new command must be added here too,
// or the options meant for every command would refuse it.
constexpr unsigned kAll = kBatch | kRotate;

struct CommandRow {
  Command command;
  const char* name;
  const char* usage;        // the synopsis after "usage: cutconv "
  const char* description;  // what it does, before its options
};

constexpr CommandRow kCommands[] = {
    {Command::Info, "info", "info [OPTIONS] FILE.cut...",
     "Reports what the module's fltInfo says of each file (width, height, bits per\n"
     "pixel, padded image size) with the file's size and pixel count, and the\n"
     "companion palette it looked for: found, missing (the grey ramp applies) or\n"
     "invalid.\n"},
    {Command::Decode, "decode", "decode [OPTIONS] FILE.cut...",
     "Loads each file through the module into an 8-bit palette PNG (a grey PNG when\n"
     "the palette is the exact grey ramp). Without -o or -d the PNG goes beside the\n"
     "input with the extension .png; -o - writes it to standard output.\n"},
    {Command::Encode, "encode", "encode [OPTIONS] IN.png...",
     "Saves each PNG (palette, grey, or any image of at most 256 colours) through\n"
     "the module as a CUT file and its PAL companion. The CUT file is written in\n"
     "the portable form that other readers open: lines whose last packet is a run\n"
     "lose the empty packet the module's encoder leaves before the terminator.\n"
     "--exact keeps the module's bytes as they are, which most readers refuse or\n"
     "misread: of 15 such files, ImageMagick and GraphicsMagick refused 12 and\n"
     "decoded 2 to wrong pixels, FreeImage crashed on 7, DevIL decoded 8 to wrong\n"
     "pixels and aborted on 6. An image of more than 256 colours is refused\n"
     "unless --colors N reduces it to at most N: Wu's quantiser refined by\n"
     "k-means, each pixel its nearest colour (--dither diffuses the difference);\n"
     "an image of at most N colours keeps them exactly.\n"},
    {Command::Rotate, "rotate", "rotate [OPTIONS] IN.png OUT.png",
     "Turns the image clockwise by --angle DEGREES (hundredths are kept) with the\n"
     "bitmap kernel; OUT.png may be given as -o OUT.png. Palette and low-depth\n"
     "images are always resampled by the nearest pixel.\n"},
};

// None refuses an attached value, Text hands the string to `apply` as typed, even when it is
// empty, and Count first goes through ParseCount, so that `apply` gets a number.
enum class Value : uint8_t { None, Text, Count };

// One option: its names, whether a value follows, the commands that accept
// it, and what it sets.
struct OptionRow {
  const char* name;      // long name, with its dashes
  char shortName;        // 0 for none
  Value value;
  unsigned commands;
  const char* valueName; // for the help
  const char* help;
  // Applies the option; returns a usage error, or empty.
  std::string (*apply)(Options& o, const std::string& value, uint64_t count);
  // The help for one command where it differs from `help`, or null.
  const char* (*helpFor)(Command command) = nullptr;
};

// Success is the empty string. The lambdas below deduce their return type, which a bare `return
// {}` would not allow, and where they have several returns the types must agree.
std::string NoError() { return {}; }

// The static_assert below skips the first 31 characters, \"how the PNG's rows are viewed: \", and
// checks the names after them. When the wording before the names changes, that number must change
// with it.
constexpr const char* kOrientationHelp =
    "how the PNG's rows are viewed: top-left (default),\n"
    "top-right, bottom-left, bottom-right, right-top, left-top,\nright-bottom, left-bottom";
static_assert(ListsTheOrientations(std::string_view(kOrientationHelp).substr(31)));

// Lookups take the first row that matches, so long names and short letters must each be unique;
// the help lists the rows in this order. Options are applied as they are typed, so where two rows
// set the same field, the later one on the command line decides.
const OptionRow kOptions[] = {
    {"--help", 'h', Value::None, kAll, nullptr, "show this help and exit",
     [](Options&, const std::string&, uint64_t) { return NoError(); }},
    {"--version", 'V', Value::None, kAll, nullptr, "show the version and exit",
     [](Options&, const std::string&, uint64_t) { return NoError(); }},
    {"--quiet", 'q', Value::None, kAll, nullptr, "no line for a file that succeeded",
     [](Options& o, const std::string&, uint64_t) { o.quiet = true; return NoError(); }},
    {"--verbose", 'v', Value::None, kAll, nullptr, "add timings and what the module reported",
     [](Options& o, const std::string&, uint64_t) { o.verbose = true; return NoError(); }},
    {"--json", 0, Value::None, kAll, nullptr,
     "JSON Lines: one object per file and line, failed files included",
     [](Options& o, const std::string&, uint64_t) { o.json = true; return NoError(); },
     [](Command c) -> const char* {
       // Null makes BuildCommandHelp fall back to the row's general help.
       if (c == Command::Info) return nullptr;
       return "JSON Lines instead of text: one object per file with\n"
              "input, outputs, status (converted, failed, skipped), reason";
     }},
    {"--progress", 0, Value::None, kAll, nullptr,
     "show progress on standard error even when it is not a terminal",
     [](Options& o, const std::string&, uint64_t) { o.progress = Options::Progress::On; return NoError(); }},
    {"--no-progress", 0, Value::None, kAll, nullptr,
     "no progress (the default shows it on a terminal for work\nthat lasts more than a second)",
     [](Options& o, const std::string&, uint64_t) { o.progress = Options::Progress::Off; return NoError(); }},
    {"--output", 'o', Value::Text, kDecode | kEncode | kRotate, "FILE", "the output of the one input",
     [](Options& o, const std::string& v, uint64_t) {
       // Refused here because ParseArguments takes an empty `output` to mean that -o was not
       // given; `--output=` would otherwise be ignored without a word.
       if (v.empty()) return std::string("-o needs a file name");
       o.output = v;
       return NoError();
     },
     [](Command c) -> const char* {
       if (c == Command::Decode) return "the PNG of the one input (- is standard output)";
       if (c == Command::Encode) return "the CUT file of the one input (its PAL goes beside it)";
       return "the turned PNG, instead of the second file (- is\nstandard output)";
     }},
    {"--directory", 'd', Value::Text, kDecode | kEncode, "DIR",
     "outputs go into DIR (made when missing), named after their inputs",
     [](Options& o, const std::string& v, uint64_t) {
       // As with -o, an empty string stands for an option not given, and the check for -o together
       // with -d relies on it.
       if (v.empty()) return std::string("-d needs a folder name");
       o.directory = v;
       return NoError();
     }},
    {"--force", 'f', Value::None, kDecode | kEncode | kRotate, nullptr, "replace existing outputs",
     [](Options& o, const std::string&, uint64_t) { o.force = true; return NoError(); }},
    {"--skip-existing", 'n', Value::None, kDecode | kEncode | kRotate, nullptr,
     "leave an output that exists alone: its input counts as\nskipped, not failed (for re-runs)",
     [](Options& o, const std::string&, uint64_t) { o.skipExisting = true; return NoError(); }},
    {"--jobs", 'j', Value::Count, kBatch, "N", "files at a time (default: one per processor)",
     [](Options& o, const std::string&, uint64_t n) {
       // Tested on the 64-bit count before the cast, which would otherwise wrap: 4294967297 would
       // become 1.
       if (n > 1024) return std::string("--jobs takes a number from 1 to 1024");
       o.jobs = static_cast<uint32_t>(n);
       return NoError();
     }},
    {"--max-pixels", 0, Value::Count, kDecode | kEncode | kRotate, "N",
     "refuse images held whole of more pixels (default 67108864,\n8192 x 8192): a rotation, an interlaced PNG",
     [](Options& o, const std::string&, uint64_t n) { o.maxPixels = n; return NoError(); }},
    {"--keep-partial", 0, Value::None, kDecode, nullptr,
     "a file that fails in line N keeps the lines before it;\nthe rest become index 0, with a warning",
     [](Options& o, const std::string&, uint64_t) { o.keepPartial = true; return NoError(); }},
    {"--files-from", 0, Value::Text, kBatch, "FILE",
     "read the input names from FILE (- is standard input), one a line",
     [](Options& o, const std::string& v, uint64_t) {
       // An empty `filesFrom` means that there is no list, which the checks on -0 and on the file
       // count depend on.
       if (v.empty()) return std::string("--files-from needs a file name");
       o.filesFrom = v;
       return NoError();
     }},
    {"--null", '0', Value::None, kBatch, nullptr, "names in --files-from end with NUL, not newline",
     [](Options& o, const std::string&, uint64_t) { o.nulSeparated = true; return NoError(); }},
    {"--module", 0, Value::Text, kBatch, "PATH", "the module to load (default: beside cutconv)",
     [](Options& o, const std::string& v, uint64_t) { o.modulePath = v; return NoError(); }},
    {"--orientation", 0, Value::Text, kEncode, "NAME",
     kOrientationHelp,
     [](Options& o, const std::string& v, uint64_t) {
       if (!ParseOrientationName(v, &o.orientation))
         return "unknown orientation '" + v + "'; give one of " + kOrientationNames;
       return NoError();
     }},
    {"--exact", 0, Value::None, kEncode, nullptr,
     "keep the module's bytes: most other readers refuse them,\nmisread them or crash (see above)",
     [](Options& o, const std::string&, uint64_t) { o.exact = true; return NoError(); }},
    {"--replace-shared-palette", 0, Value::None, kEncode, nullptr,
     "write the PAL file even when another CUT file in its folder\ntakes it as its companion (its colours change)",
     [](Options& o, const std::string&, uint64_t) { o.replaceSharedPalette = true; return NoError(); }},
    {"--scale-pal-levels", 0, Value::None, kDecode, nullptr,
     "scale the PAL file's levels by 255 over the maximum its header\ndeclares (rounded), as ImageMagick reads them",
     [](Options& o, const std::string&, uint64_t) { o.scalePalLevels = true; return NoError(); }},
    {"--colors", 0, Value::Count, kEncode, "N",
     "reduce an image of more than N colours (2-256) to N",
     [](Options& o, const std::string&, uint64_t n) {
       // The lower limit also keeps 0 free to mean that --colors was not given, as the --dither
       // check reads it.
       if (n < kQuantiseColoursMin || n > kQuantiseColoursMax)
         return "--colors takes a number from " + std::to_string(kQuantiseColoursMin) + " to " +
                std::to_string(kQuantiseColoursMax);
       o.colours = static_cast<uint32_t>(n);
       return NoError();
     }},
    {"--background", 0, Value::Text, kEncode, "COLOUR",
     "what transparent and partly transparent pixels are\ncomposited over (default white): #RGB, #RRGGBB, a CSS name",
     [](Options& o, const std::string& v, uint64_t) {
       FillColour c;
       // An index names no colour to composite over, and the background must be opaque: #102030FF
       // passes, since its alpha is 255, while #10203080 does not.
       if (!ParseColour(v, &c) || c.isIndex || c.alpha != 255)
         return "--background takes an opaque colour (#RGB, #RRGGBB or a CSS colour name), not '" + v + "'";
       o.backgroundRed = c.red, o.backgroundGreen = c.green, o.backgroundBlue = c.blue;
       return NoError();
     }},
    {"--dither", 0, Value::None, kEncode, nullptr,
     "with --colors: Floyd-Steinberg error diffusion, for smooth\ngradients at the cost of fine noise",
     [](Options& o, const std::string&, uint64_t) { o.dither = true; return NoError(); }},
    {"--portable", 0, Value::None, kEncode, nullptr, "the portable form (the default)",
     [](Options& o, const std::string&, uint64_t) { o.exact = false; return NoError(); }},
    {"--angle", 'a', Value::Text, kRotate, "DEGREES", "clockwise, hundredths kept",
     [](Options& o, const std::string& v, uint64_t) {
       char* end = nullptr;
       // strtod stops at the first character it cannot use and leaves `end` there, so the whole
       // text was a number only if `end` is at the terminator: `90deg` stops at the `d`.
       const double angle = std::strtod(v.c_str(), &end);
       // Digits, and no hexadecimal or white space, which strtod would take.
       const bool digits = v.find_first_of("0123456789") != std::string::npos &&
                           v.find_first_of("xXpP \t\n\v\f\r") == std::string::npos;
       // strtod also takes words such as `inf` and `nan`, which hold no digit, and turns `1e999`
       // into infinity, which isfinite refuses. Negative angles pass, as the limit is on the
       // magnitude.
       if (v.empty() || *end != '\0' || !digits || !std::isfinite(angle) || std::fabs(angle) > 2e7)
         return "--angle takes a number of degrees, not '" + v + "'";
       o.angle = angle;
       // A flag of its own, because 0 is a valid angle and could not show that --angle is missing.
       o.haveAngle = true;
       return NoError();
     }},
    {"--nearest", 0, Value::None, kRotate, nullptr, "resample by the nearest pixel (default)",
     [](Options& o, const std::string&, uint64_t) { o.method = 0; return NoError(); }},
    {"--linear", 0, Value::None, kRotate, nullptr, "resample linearly",
     [](Options& o, const std::string&, uint64_t) { o.method = cut::ROTATE_LINEAR; return NoError(); }},
    {"--cubic", 0, Value::None, kRotate, nullptr, "resample cubically",
     [](Options& o, const std::string&, uint64_t) { o.method = cut::ROTATE_CUBIC; return NoError(); }},
    {"--threads", 't', Value::Count, kRotate, "N",
     "threads for the one rotation (default: one per processor,\nat most 64); the picture is the same for every count",
     [](Options& o, const std::string&, uint64_t n) {
       if (n > cut::WORKER_THREADS_MAX) return std::string("--threads takes a number from 1 to 64");
       o.threads = static_cast<uint32_t>(n);
       return NoError();
     }},
    {"--keep-size", 0, Value::None, kRotate, nullptr, "keep the frame instead of growing to the turned picture",
     [](Options& o, const std::string&, uint64_t) { o.keepSize = true; return NoError(); }},
    {"--fill", 0, Value::Text, kRotate, "COLOUR",
     "corners: #RGB, #RRGGBB, #RRGGBBAA, a CSS name, or\nindex:N for palette images (default black, opaque)",
     [](Options& o, const std::string& v, uint64_t) {
       if (!ParseColour(v, &o.fill))
         return "--fill takes #RGB, #RRGGBB, #RRGGBBAA, a CSS colour name or index:N, not '" + v + "'";
       // Tells a black asked for with --fill from the black that `fill` holds by default.
       o.haveFill = true;
       return NoError();
     }},
};

// The kind of file an extension names, for the outputs whose name says
// another format than the one written; null for an extension that names
// none of these.
const char* KindOfExtension(std::string extension) {
  // Lowercased first, so that OUT.PNG counts as a PNG; the table's entries must therefore be in
  // lower case.
  extension = AsciiLower(std::move(extension));
  static constexpr std::pair<const char*, const char*> kKinds[] = {
      {".png", "a PNG"},   {".cut", "a CUT"},    {".pal", "a PAL"},   {".jpg", "a JPEG"},
      {".jpeg", "a JPEG"}, {".jpe", "a JPEG"},   {".gif", "a GIF"},   {".bmp", "a BMP"},
      {".tif", "a TIFF"},  {".tiff", "a TIFF"},  {".webp", "a WebP"}, {".pcx", "a PCX"},
      {".tga", "a TGA"},   {".ppm", "a PPM"},    {".pgm", "a PGM"},   {".pnm", "a PNM"},
      {".ico", "an ICO"},  {".avif", "an AVIF"}, {".jxl", "a JPEG XL"}, {".heic", "a HEIC"}};
  for (const auto& [ext, kind] : kKinds)
    if (extension == ext) return kind;
  return nullptr;
}

// A usage error when `name`, an output of the command, says by its
// extension or an ImageMagick-style prefix ("png:-") that it is another
// kind of file than the one the command writes there; else empty.
std::string CheckOutputKind(Command command, const std::string& name) {
  // Standard output has no name to judge. For encode, ParseArguments refuses it before it calls
  // this.
  if (name == "-") return {};
  const bool png = command != Command::Encode;
  const std::string writes = png ? "a PNG file" : "a CUT file (and its PAL beside it)";
  const std::string wanted = png ? ".png" : ".cut";
  const std::string commandName = CommandName(command);
  // Two or more letters or digits before a colon: a format prefix, not a drive.
  const size_t colon = name.find(':');
  // `png:-` has its colon at 3 with only letters before it and is refused. `C:\\out.png` has it at
  // 1, a drive, and `./a:b.png` has a dot before the colon, so both go on to the extension check.
  if (colon != std::string::npos && colon >= 2 &&
      name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") == colon)
    return commandName + " would write " + writes + " named '" + name + "': a prefix such as '" +
           name.substr(0, colon + 1) + "' means nothing here" +
           (name.substr(colon + 1) == "-" ? "; for standard output give -o -" : "; give a name ending in " + wanted);
  // Only the last part of the path is searched for a dot, so `dir.v2/out` has no extension. A dot
  // at the very start, as in `.png`, makes a hidden name rather than an extension.
  const size_t slash = name.find_last_of("/\\");
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  const char* kind = KindOfExtension(base.substr(dot));
  // Compares pointers, not text: .png and .cut each stand once in the table, so the wanted kind
  // and an equal one are the same entry. An unknown extension, such as that of `out.v2`, is let
  // through.
  if (kind == nullptr || KindOfExtension(wanted) == kind) return {};
  return commandName + " would write " + writes + " under the name " + name + ", which says " + kind +
         " file; give a name ending in " + wanted;
}

const CommandRow* FindCommand(const std::string& name) {
  for (const CommandRow& row : kCommands)
    if (name == row.name) return &row;
  return nullptr;
}

// The row of a long option (`--name` or `--name=value`) and its attached
// value, or null.
const OptionRow* FindLongOption(const std::string& argument, std::string* attached, bool* hasAttached) {
  *hasAttached = false;
  const size_t equals = argument.find('=');
  // Cut at the first equals sign, so `--output=a=b.png` gives the value `a=b.png`. Without one,
  // `equals` is npos and the whole word is the name, which must match in full: abbreviations are
  // not accepted.
  const std::string name = argument.substr(0, equals);
  for (const OptionRow& row : kOptions)
    if (name == row.name) {
      // `--output=` counts as having a value, an empty one, so ParseArguments does not take the
      // next argument in its place.
      if (equals != std::string::npos) {
        *attached = argument.substr(equals + 1);
        *hasAttached = true;
      }
      return &row;
    }
  return nullptr;
}

const OptionRow* FindShortOption(char letter) {
  for (const OptionRow& row : kOptions)
    if (row.shortName != 0 && row.shortName == letter) return &row;
  return nullptr;
}

// One option as the user typed it: its row, the name typed ("-f" or
// "--force"), and its value when one was attached.
struct Typed {
  const OptionRow* row;
  std::string name;
  bool hasValue = false;
  std::string value;
};

// The options of a single-dash word, as getopt reads it: short names in a
// row, of which the last may take a value, attached (`-j3`, `-fj3`, `-oout.png`)
// or as the next argument. A word that is not such a bundle is an unknown
// option: letters after a value-taking name that is not the first are only
// its value when they are digits, so that `-format` is not `-f -o rmat`.
// Empty with the options, or the usage error.
std::string SplitShortBundle(const std::string& word, std::vector<Typed>* typed) {
  const std::string letters = word.substr(1);
  // The error for the whole word, with a hint when the letters spell a long option: `-force` fails
  // at its `o`, which would take `rce` as a value, and the user is pointed to --force. The hint
  // ignores anything from an equals sign on, so `-angle=30` finds --angle too.
  auto notABundle = [&] {
    std::string error = "unknown option '" + word + "'";
    if (letters.size() > 1) {
      error += " (long options start with --";
      for (const OptionRow& row : kOptions)
        if (std::string(row.name) == "--" + letters.substr(0, letters.find('=')))
          error += std::string("; did you mean ") + row.name + "?";
      error += ")";
    }
    return error;
  };
  for (size_t at = 0; at < letters.size(); ++at) {
    const OptionRow* row = FindShortOption(letters[at]);
    if (row == nullptr) return notABundle();
    Typed option{row, std::string("-") + letters[at], false, {}};
    // The first letter that takes a value claims the rest of the word, so it ends the bundle.
    if (row->value != Value::None && at + 1 < letters.size()) {
      std::string rest = letters.substr(at + 1);
      // A value-taking letter in first place may have any value, with one equals sign dropped:
      // `-oout.png` and `-o=out.png` mean the same. Further in, only digits will do, so `-fj3` is
      // -f with -j 3, but `-fj=3` is refused.
      if (at == 0) {
        if (rest[0] == '=') rest.erase(0, 1);
      } else if (rest.find_first_not_of("0123456789") != std::string::npos) {
        return notABundle();
      }
      option.hasValue = true;
      option.value = rest;
      typed->push_back(option);
      return {};
    }
    // Caught here so that `-f=1` is reported as a value too many and not as an unknown option
    // named by the equals sign.
    if (row->value == Value::None && at + 1 < letters.size() && letters[at + 1] == '=') {
      typed->push_back(option);
      return option.name + " takes no value";
    }
    // A value-taking letter at the end arrives here with `hasValue` still false, and
    // ParseArguments then takes the next argument: `-fj 3`.
    typed->push_back(option);
  }
  return {};
}

Parsed Usage(std::string message) {
  Parsed parsed;
  parsed.action = Parsed::Action::UsageError;
  parsed.text = std::move(message);
  return parsed;
}

Parsed Text(Parsed::Action action, const char* text) {
  Parsed parsed;
  parsed.action = action;
  parsed.text = text;
  return parsed;
}

// Lists the rows whose command set holds this command, in two columns, with the help text starting
// at column 26.
std::string BuildCommandHelp(const CommandRow& command) {
  std::string text = std::string("usage: cutconv ") + command.usage + "\n" + command.description;
  text += "\noptions:\n";
  for (const OptionRow& row : kOptions) {
    if ((row.commands & Bit(command.command)) == 0) continue;
    std::string names = "  ";
    if (row.shortName != 0) names += std::string("-") + row.shortName + ", ";
    else names += "    ";
    names += row.name;
    if (row.valueName) names += std::string(" ") + row.valueName;
    // A name column of 26 characters or more gets a line to itself. `--skip-existing` with its 6
    // leading characters makes 21 and is padded; `--replace-shared-palette` makes 30, so its help
    // starts on the next line.
    if (names.size() < 26) names.resize(26, ' ');
    else names += "\n" + std::string(26, ' ');
    const char* variant = row.helpFor ? row.helpFor(command.command) : nullptr;
    std::string help = variant ? variant : row.help;
    // Indents the further lines of a help text to the same column. The search goes on from just
    // after each newline, and the inserted spaces hold none, so the loop ends.
    for (size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1))
      help.insert(at + 1, std::string(26, ' '));
    text += names + help + "\n";
  }
  return text;
}

}  // namespace

const char* CommandName(Command command) {
  for (const CommandRow& row : kCommands)
    if (row.command == command) return row.name;
  return "?";
}

namespace {

// The general usage: the commands, and the options every command takes,
// from the option table.
std::string BuildUsageText() {
  std::string common;
  for (const OptionRow& row : kOptions) {
    // Equality, not a bit test: an option that even one command refuses is left out. The rows give
    // `-h, -V, -q, -v, --json, --progress, --no-progress`.
    if (row.commands != kAll) continue;
    if (!common.empty()) common += ", ";
    common += row.shortName != 0 ? std::string("-") + row.shortName : std::string(row.name);
    if (row.valueName) common += std::string(" ") + row.valueName;
  }
  return "usage: cutconv COMMAND [OPTIONS] FILE...\n"
         "\n"
         "commands:\n"
         "  info FILE.cut...          size, depth and companion palette\n"
         "  decode FILE.cut...        to PNG (-o OUT.png | -d DIR)\n"
         "  encode IN.png...          to CUT + PAL (-o OUT.cut | -d DIR)\n"
         "  rotate IN.png OUT.png     turn by --angle DEGREES\n"
         "  help COMMAND              a command's own help and options\n"
         "\n"
         "options of every command: " + common + "\n"
         "a file named - is standard input; -o - is standard output\n"
         "run 'cutconv help COMMAND' for the options each command takes\n"
         "exit status: 0 every file done (or skipped), 1 some file failed, 2 usage error\n";
}

}  // namespace

const char* UsageText() {
  // Static, so the text is built once, on the first call, and the pointer returned stays valid
  // afterwards.
  static const std::string text = BuildUsageText();
  return text.c_str();
}

const char* CommandHelp(Command command) {
  // All the help texts are built on the first call and kept, so the pointers handed out stay
  // valid. Text i belongs to row i of kCommands, which the loop below relies on.
  static const std::array<std::string, std::size(kCommands)> texts = [] {
    std::array<std::string, std::size(kCommands)> built;
    for (size_t i = 0; i < std::size(kCommands); ++i) built[i] = BuildCommandHelp(kCommands[i]);
    return built;
  }();
  for (size_t i = 0; i < std::size(kCommands); ++i)
    if (kCommands[i].command == command) return texts[i].c_str();
  return UsageText();
}

const char* VersionText() { return "cutconv " CUTCONV_VERSION "\n"; }

// Works in stages: the command word, then a scan for help and version, then the options and files
// one by one, and last the checks that need all of them. The first error found ends it, so
// `options` is complete only when the final return is reached.
Parsed ParseArguments(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return Usage("no command given");
  const std::string& first = arguments[0];
  if (first == "-h" || first == "--help") return Text(Parsed::Action::Help, UsageText());
  if (first == "-V" || first == "--version") return Text(Parsed::Action::Version, VersionText());
  if (first == "help") {
    if (arguments.size() == 1) return Text(Parsed::Action::Help, UsageText());
    const CommandRow* command = FindCommand(arguments[1]);
    if (command == nullptr) return Usage("unknown command '" + arguments[1] + "'");
    return Text(Parsed::Action::Help, CommandHelp(command->command));
  }
  const CommandRow* command = FindCommand(first);
  if (command == nullptr) {
    // A leading dash means that an option came before the command, which deserves a better hint
    // than an unknown command.
    if (!first.empty() && first[0] == '-') return Usage("give the command first, before '" + first + "'");
    return Usage("unknown command '" + first + "'");
  }
  // Help and version win over every other argument, right or wrong.
  for (size_t i = 1; i < arguments.size() && arguments[i] != "--"; ++i) {
    if (arguments[i] == "-h" || arguments[i] == "--help")
      return Text(Parsed::Action::Help, CommandHelp(command->command));
    if (arguments[i] == "-V" || arguments[i] == "--version")
      return Text(Parsed::Action::Version, VersionText());
  }

  Parsed parsed;
  Options& o = parsed.options;
  o.command = command->command;
  bool optionsEnded = false;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    // A lone `-` is a file, standard input, and an empty word is kept as a file name too. After
    // `--` every word is a file, which is how a name such as `-x.png` can be given.
    if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
      o.files.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    std::vector<Typed> typed;
    if (a.rfind("--", 0) == 0) {
      Typed option{nullptr, a.substr(0, a.find('=')), false, {}};
      option.row = FindLongOption(a, &option.value, &option.hasValue);
      if (option.row == nullptr) return Usage("unknown option '" + option.name + "'");
      typed.push_back(option);
    } else if (std::string error = SplitShortBundle(a, &typed); !error.empty()) {
      return Usage(error);
    }
    for (Typed& option : typed) {
      const OptionRow* row = option.row;
      if ((row->commands & Bit(command->command)) == 0)
        return Usage("option " + option.name + " does not apply to " + command->name);
      if (row->value == Value::None) {
        // Only the long form, such as `--force=1`, can get here with a value; SplitShortBundle has
        // already refused `-f=1`.
        if (option.hasValue) return Usage(option.name + " takes no value");
      } else if (!option.hasValue) {
        if (i + 1 >= arguments.size()) return Usage(option.name + " needs a value");
        // Moves past the value so that the loop does not take it for a file. It is taken whatever
        // it looks like, so `--angle -90` works. In a bundle only the last option can lack its
        // value, so the order of the arguments is kept.
        option.value = arguments[++i];
      }
      uint64_t count = 0;
      if (row->value == Value::Count) {
        if (std::string error = ParseCount(option.name, option.value, &count); !error.empty()) return Usage(error);
      }
      if (std::string error = row->apply(o, option.value, count); !error.empty()) return Usage(error);
    }
  }
  // The combinations are checked after the loop, since options and files may come in any order.
  if (!o.output.empty() && !o.directory.empty()) return Usage("give -o or -d, not both");
  if (o.force && o.skipExisting) return Usage("give -f (replace outputs) or -n (skip them), not both");
  if (o.command == Command::Rotate) {
    if (!o.output.empty()) {
      if (o.files.size() != 1) return Usage("rotate takes IN.png and -o OUT.png");
      // From here on the output of rotate is always files[1], whichever way it was given: `in.png
      // -o out.png` becomes the same as `in.png out.png`. This must come before the count of two
      // and before CheckOutputKind reads files[1].
      o.files.push_back(o.output);
      o.output.clear();
    }
    if (o.files.size() != 2) return Usage("rotate takes IN.png and OUT.png");
    if (!o.haveAngle) return Usage("rotate needs --angle DEGREES");
  }
  if (o.dither && o.colours == 0) return Usage("--dither goes with --colors N");
  // Has to come before CheckOutputKind, which accepts `-` for every command.
  if (o.command == Command::Encode && o.output == "-")
    return Usage("a CUT file cannot go to standard output: its colours need a PAL file beside it");
  if (o.command == Command::Rotate) {
    if (std::string error = CheckOutputKind(o.command, o.files[1]); !error.empty()) return Usage(error);
  } else if (!o.output.empty()) {
    if (std::string error = CheckOutputKind(o.command, o.output); !error.empty()) return Usage(error);
  }
  if (o.filesFrom.empty() && o.nulSeparated) return Usage("-0 goes with --files-from");
  if (!o.filesFrom.empty() && o.filesFrom == "-" &&
      std::find(o.files.begin(), o.files.end(), "-") != o.files.end())
    return Usage("standard input cannot be both the list of names and an image");
  // With a list, the names in it are not known yet, so having no files here is no error.
  if (o.filesFrom.empty()) {
    if (std::string error = CheckFileCount(o); !error.empty()) return Usage(error);
  }
  return parsed;
}

std::vector<std::string> ReadNameList(std::istream& in, bool nulSeparated) {
  std::vector<std::string> names;
  std::string name;
  const char separator = nulSeparated ? '\0' : '\n';
  // getline also gives a last name that has no separator after it, so the list need not end with
  // one.
  while (std::getline(in, name, separator)) {
    // Drops the carriage return of a list with Windows line ends. Names that end with NUL are kept
    // byte for byte, since a carriage return there belongs to the name.
    if (!nulSeparated && !name.empty() && name.back() == '\r') name.pop_back();
    // Blank lines, or two separators in a row, give no name.
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

bool ReadNameListFile(const std::string& path, bool nulSeparated, std::vector<std::string>* names,
                      std::string* error) {
  std::error_code ec;
  // Asked first, because on some systems a directory can be opened as a stream and would then look
  // like an empty list. A path that does not exist is not a directory and goes on to the open
  // below, which reports the reason.
  if (std::filesystem::is_directory(std::filesystem::status(NativePath(path), ec))) {
    *error = path + ": cannot read names from it: it is a directory (--files-from takes a file of names, "
                    "such as one made by: find " + path + " -name '*.cut' > list.txt)";
    return false;
  }
  // Binary, so that no line-end translation changes the names; ReadNameList removes the carriage
  // returns itself.
  std::ifstream list(NativePath(path), std::ios::binary);
  if (!list) {
    *error = path + ": cannot open: " + OpenReason(path);
    return false;
  }
  const std::vector<std::string> listed = ReadNameList(list, nulSeparated);
  // Added after the names already there, and only when the list could be opened: on failure
  // `names` stays as it was.
  names->insert(names->end(), listed.begin(), listed.end());
  return true;
}

// Returns the usage error, or an empty string when the count is right. Rotate is passed over
// because ParseArguments has already required its two names.
std::string CheckFileCount(const Options& o) {
  if (o.command == Command::Rotate) return {};
  if (o.files.empty()) return "no input files";
  if (!o.output.empty() && o.files.size() != 1) return "-o takes one input file; use -d DIR";
  // `-` may stand once among the inputs: the first read would use up the stream and leave nothing
  // for a second.
  if (std::count(o.files.begin(), o.files.end(), "-") > 1) return "standard input can be read once";
  return {};
}

}  // namespace cutconv
