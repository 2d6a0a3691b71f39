// cutconv in bounded memory: decode and encode hold a line at a time, so
// they convert under an address-space limit far below the image's size;
// hostile PNG chunks cost nothing; the width of each line is the one the
// module's load read.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/cutconv/cutconv_run.h"

namespace cutconv_test {
namespace {

// A sanitizer reserves more address space than any limit below allows.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

class StreamingTest : public CutconvTest {
 protected:
  // Runs cutconv with its address space limited to `mebibytes` where the
  // platform lets a test set it (not under the Windows shell, nor in a
  // sanitizer build); elsewhere without a limit.
  CommandRun Limited(const std::string& arguments, uint32_t mebibytes,
                     const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    if (UnderWindowsShell() || kSanitized) return Cutconv(arguments, environment);
    const std::string out = Path("stdout.txt"), err = Path("stderr.txt");
    std::string command = "ulimit -v " + std::to_string(uint64_t{mebibytes} * 1024) + " && ";
    for (const auto& [name, value] : environment) command += name + "='" + value + "' ";
    command += std::string("\"") + CUTCONV_PATH + "\" " + arguments + " >\"" + out + "\" 2>\"" + err + "\"";
    CommandRun run{platform::RunShellCommand(command.c_str()), Text(out), Text(err)};
    fs::remove(out);
    fs::remove(err);
    return run;
  }
};

// A 1 x 1 grey PNG cut off inside an ancillary chunk that declares
// 0x7ffffff0 bytes: a reader that allocates what chunks declare asks for 2 GiB.
std::string DeclaredHugeChunk(const char* type) {
  std::string bytes("\x89PNG\r\n\x1a\n", 8);
  const std::string ihdr("\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x08\0\0\0\0", 21);
  bytes += ihdr;
  const std::string body = ihdr.substr(4);
  const uint32_t crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(crc >> shift);
  bytes += std::string("\x7f\xff\xff\xf0", 4) + type + std::string("a\0", 2);
  return bytes;
}

TEST_F(StreamingTest, AncillaryChunksOfAnyDeclaredSizeAreNotAllocated) {
  // In one batch on several threads: each refusal is the file's own, and
  // the good file beside them converts.
  std::string files;
  for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "iCCP"}) {
    WriteBytes(Path(std::string(type) + ".png"), DeclaredHugeChunk(type));
    files += " \"" + Path(std::string(type) + ".png") + "\"";
  }
  Save(Path("good.png"), Abbb());
  const CommandRun run = Limited("encode -j 6 -d \"" + Path("out") + "\"" + files + " \"" + Path("good.png") + "\"", 256);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_FALSE(SanitizerReported(run.err)) << run.err;
  EXPECT_EQ(CountLines(run.err), 5u) << run.err;
  EXPECT_NE(run.err.find("tEXt.png: not a readable PNG file"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::exists(Path("out/good.cut")));
  EXPECT_TRUE(Temporaries().empty());
}

TEST_F(StreamingTest, LinesHaveTheWidthOfTheFileTheModuleLoads) {
  // The input is replaced by a narrower file just before the module's load
  // opens it: every line is taken at the width the module decodes.
  WriteBytes(Path("wide.cut"), CutBytes(64, 2, {std::string("\xc0\x03\x00", 3), std::string("\xc0\x04\x00", 3)}));
  WriteBytes(Path("narrow.cut"), CutBytes(2, 2, {std::string("\x02\x05\x06\x00", 4), std::string("\x02\x07\x08\x00", 4)}));
  const CommandRun run = Cutconv("decode -o \"" + Path("out.png") + "\" \"" + Path("wide.cut") + "\"",
                                 {{"CUTCONV_TEST_SWAP_BEFORE_LOAD", Path("narrow.cut")}});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(SanitizerReported(run.err)) << run.err;
  const PngImage png = Load(Path("out.png"));
  EXPECT_EQ(png.width, 2u);
  EXPECT_EQ(png.height, 2u);
  EXPECT_EQ(png.pixels, (std::vector<uint8_t>{5, 6, 7, 8}));
}

}  // namespace
}  // namespace cutconv_test
