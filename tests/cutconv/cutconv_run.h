// Running the built cutconv from tests: a fixture with a folder of its own,
// command runs with their exit code and output, and the files tests hand
// it (PNG images written row by row, so that huge declared sizes cost
// nothing; CUT bytes made by hand).
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/shell.h"
#include "tools/cutconv/png/png_read.h"
#include "tools/cutconv/png/png_write.h"

namespace cutconv_test {

namespace fs = std::filesystem;
using cutconv::PngImage;
using cutconv::PngKind;
using cutconv::Rgb;

struct CommandRun {
  int exitCode;
  std::string out;
  std::string err;
};

// The exit status of the stop hook (tools/cutconv/common/test_hooks.h).
inline constexpr int kStopped = 99;

// Windows builds run cutconv.exe through the Windows command interpreter,
// whose path starts with a drive letter.
inline bool UnderWindowsShell() { return CUTCONV_PATH[0] != '\0' && CUTCONV_PATH[1] == ':'; }

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A text file as lines ending in "\n" (Windows programs write "\r\n").
inline std::string Text(const std::string& path) {
  std::string text = Slurp(path);
  std::string lines;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines += text[i];
  return lines;
}

inline size_t CountLines(const std::string& text) {
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

// An 8-bit palette image of its own size and colours for each seed, so
// that a CUT file read with another picture's PAL shows other colours.
inline PngImage SeededPicture(uint32_t seed) {
  std::mt19937 random(seed);
  PngImage image;
  image.kind = PngKind::Palette;
  image.width = 5 + seed % 7;
  image.height = 3 + seed % 5;
  for (int i = 0; i < 16; ++i)
    image.palette.push_back({uint8_t(random()), uint8_t(random()), uint8_t(random())});
  image.Allocate();
  for (uint8_t& p : image.pixels) p = static_cast<uint8_t>(random() % 16);
  image.pixels.back() = 15;  // every entry counts
  return image;
}

// A 4 x 1 palette image, ABBB: the module ends its line with an empty packet
// (01 41 83 42 00 00), which the portable form drops.
inline PngImage Abbb() {
  PngImage image;
  image.kind = cutconv::PngKind::Palette;
  image.width = 4;
  image.height = 1;
  image.palette = {{0, 0, 0}, {9, 9, 9}};
  image.Allocate();
  image.pixels = {0, 1, 1, 1};
  return image;
}

// True when standard error shows a report of a sanitizer.
inline bool SanitizerReported(const std::string& err) {
  return err.find("AddressSanitizer") != std::string::npos ||
         err.find("LeakSanitizer") != std::string::npos ||
         err.find("runtime error:") != std::string::npos;
}

class CutconvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A name of this run's own: test programs of several builds run at once
    // (their seeds are all 0 unless shuffled).
    static const std::string run = std::to_string(std::random_device{}());
    dir_ = fs::temp_directory_path() /
           ("cutconv-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            run + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Runs cutconv with `arguments`, and with the environment variables of
  // `environment` (name, value) set for it alone. A test hook among them
  // (CUTCONV_TEST_...) runs the test build, which alone reads them.
  CommandRun Cutconv(const std::string& arguments,
                     const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    const char* program = CUTCONV_PATH;
    for (const auto& entry : environment)
      if (entry.first.rfind("CUTCONV_TEST_", 0) == 0) program = CUTCONV_TESTHOOKS_PATH;
    return Run(program, arguments, environment);
  }

  // Runs `program` (a build of cutconv) with `arguments` and `environment`;
  // its output goes through the files STEMout.txt and STEMerr.txt, so that
  // runs side by side give each a `stem` of its own.
  CommandRun Run(const char* program, const std::string& arguments,
                 const std::vector<std::pair<std::string, std::string>>& environment,
                 const std::string& stem = "std") {
    const std::string out = Path(stem + "out.txt"), err = Path(stem + "err.txt");
    std::string command;
    for (const auto& [name, value] : environment)
      command += UnderWindowsShell() ? "set \"" + name + "=" + value + "\" && " : name + "='" + value + "' ";
    command += std::string("\"") + program + "\" " + arguments + " >\"" + out + "\" 2>\"" + err + "\"";
    CommandRun run{cut::test::RunShellCommand(command.c_str()), Text(out), Text(err)};
    fs::remove(out);
    fs::remove(err);
    return run;
  }

  static void Save(const std::string& path, const PngImage& image) {
    std::string why;
    ASSERT_TRUE(cutconv::WritePng(path, image, &why)) << why;
  }
  static PngImage Load(const std::string& path) {
    PngImage image;
    std::string why;
    EXPECT_TRUE(cutconv::ReadPng(path, &image, &why)) << path << ": " << why;
    return image;
  }

  // Names in the folder (and its subfolders) of temporaries: NAME~XXXXXX.EXT.
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> found;
    // As UTF-8: a name outside the code page of the tests must not throw.
    // A folder deeper than the system's path limit (Windows) cannot be
    // entered: it is passed over, as no temporary is made there.
    std::vector<fs::path> folders{dir_};
    while (!folders.empty()) {
      const fs::path folder = folders.back();
      folders.pop_back();
      std::error_code ec;
      for (auto at = fs::directory_iterator(folder, ec); !ec && at != fs::directory_iterator(); at.increment(ec)) {
        const std::u8string path = at->path().u8string(), name = at->path().filename().u8string();
        if (name.find(u8'~') != std::u8string::npos) found.emplace_back(path.begin(), path.end());
        std::error_code kind;
        if (at->is_directory(kind)) folders.push_back(at->path());
      }
    }
    return found;
  }

  fs::path dir_;
};

// A PNG declaring width x height of the colour type and depth, whose body
// holds `rows` rows of `value` bytes (fewer than declared makes a truncated
// body), compressed row by row: no whole image is ever held.
inline bool WriteDeclaredPng(const std::string& path, uint32_t width, uint32_t height, int depth,
                             int colourType, uint32_t rows, uint8_t value) {
  std::string file("\x89PNG\r\n\x1a\n", 8);
  auto chunk = [&](const char* type, const std::string& data) {
    std::string body = std::string(type, 4) + data;
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    for (int shift = 24; shift >= 0; shift -= 8) file += static_cast<char>(data.size() >> shift);
    file += body;
    for (int shift = 24; shift >= 0; shift -= 8) file += static_cast<char>(crc >> shift);
  };
  std::string header;
  for (uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>(v >> shift);
  header += {static_cast<char>(depth), static_cast<char>(colourType), 0, 0, 0};
  chunk("IHDR", header);
  if (colourType == PNG_COLOR_TYPE_PALETTE) chunk("PLTE", std::string(3 << depth, static_cast<char>(value)));

  const int channels = colourType == PNG_COLOR_TYPE_RGB         ? 3
                       : colourType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                       : colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                 : 1;
  // A filter byte (none) and the row's bytes.
  std::vector<Bytef> row(1 + (static_cast<size_t>(width) * channels * depth + 7) / 8, value);
  row[0] = 0;
  z_stream z{};
  if (deflateInit(&z, 1) != Z_OK) return false;
  std::string compressed;
  std::vector<Bytef> out(1 << 16);
  for (uint32_t y = 0; y <= rows; ++y) {
    const bool last = y == rows;
    z.next_in = last ? nullptr : row.data();
    z.avail_in = last ? 0 : static_cast<uInt>(row.size());
    int status = Z_OK;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      compressed.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0 || (last && status != Z_STREAM_END));
  }
  deflateEnd(&z);
  chunk("IDAT", compressed);
  chunk("IEND", "");
  std::ofstream stream(path, std::ios::binary);
  stream << file;
  return static_cast<bool>(stream);
}

// A CUT file by hand: the header, then each line's encoded bytes behind
// their 16-bit count.
inline std::string CutBytes(uint16_t width, uint16_t height, const std::vector<std::string>& lines) {
  std::string bytes;
  auto word = [&](uint32_t v) {
    bytes += static_cast<char>(v & 0xFF);
    bytes += static_cast<char>(v >> 8);
  };
  word(width);
  word(height);
  word(0);
  for (const std::string& line : lines) {
    word(static_cast<uint32_t>(line.size()));
    bytes += line;
  }
  return bytes;
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace cutconv_test
