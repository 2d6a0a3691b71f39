// Files of more than 2 GiB, both ways: a PNG image past 2^31 bytes read by
// encode, the CUT file past 2^31 bytes that encode writes from it, and that
// file read back by info and decode, with every pixel checked. On every
// target: a 32-bit build reads and writes them as a 64-bit one does.
//
// The picture is 65000 pixels wide, each row (x + y) mod 251: no two
// neighbours are equal, so every CUT line is literals (65000 pixels and a
// control byte per packet, still within a line record's 65535 bytes), while
// deflate, whose window sees the 251-pixel period, writes the decoded PNG
// small. The input PNG is stored without
// compression, so that its size passes 2^31 bytes too.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/cutconv/cutconv_run.h"

namespace cutconv_test {
namespace {

constexpr uint32_t kWidth = 65000;
constexpr uint32_t kHeight = 33500;
constexpr uint64_t kTwoGiB = uint64_t{1} << 31;

void FillRow(uint32_t y, uint8_t* row) {
  for (uint32_t x = 0; x < kWidth; ++x) row[x] = static_cast<uint8_t>((x + y) % 251);
}

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Writes the grey picture as a PNG file of stored deflate blocks, streamed
// row by row, so that the test holds one row at a time.
bool WriteStoredPng(const std::string& path) {
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  auto put = [&](const void* bytes, size_t size) { return std::fwrite(bytes, 1, size, file.get()) == size; };
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  auto chunk = [&](const char* type, const std::string& data) {
    const std::string body = std::string(type, 4) + data;
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    const std::string bytes = be32(static_cast<uint32_t>(data.size())) + body + be32(crc);
    return put(bytes.data(), bytes.size());
  };
  if (!put("\x89PNG\r\n\x1a\n", 8)) return false;
  if (!chunk("IHDR", be32(kWidth) + be32(kHeight) + std::string("\x08\x00\x00\x00\x00", 5))) return false;

  z_stream z{};
  if (deflateInit(&z, 0) != Z_OK) return false;
  std::vector<Bytef> row(1 + kWidth), out(1 << 20);
  bool ok = true;
  for (uint32_t y = 0; y <= kHeight && ok; ++y) {
    const bool last = y == kHeight;
    if (!last) {
      row[0] = 0;  // filter: none
      FillRow(y, row.data() + 1);
    }
    z.next_in = last ? nullptr : row.data();
    z.avail_in = last ? 0 : static_cast<uInt>(row.size());
    int status = Z_OK;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      const size_t produced = out.size() - z.avail_out;
      if (produced != 0)
        ok = ok && chunk("IDAT", std::string(reinterpret_cast<const char*>(out.data()), produced));
    } while (ok && (z.avail_out == 0 || (last && status != Z_STREAM_END)));
  }
  deflateEnd(&z);
  return ok && chunk("IEND", "") && std::fflush(file.get()) == 0;
}

// Reads the decoded PNG row by row: the rows the picture has, or a message.
std::string CheckDecodedPng(const std::string& path) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return "cannot open " + path;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::string problem;
  std::vector<uint8_t> have, want(kWidth);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return "libpng failed on " + path;
  }
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_init_io(png, file.get());
  png_read_info(png, info);
  if (png_get_image_width(png, info) != kWidth || png_get_image_height(png, info) != kHeight) {
    problem = "the decoded PNG is not 65000 x 33500";
  } else {
    png_set_palette_to_rgb(png);  // palette entries or grey levels: read the first channel
    png_set_strip_alpha(png);
    png_read_update_info(png, info);
    const size_t channels = png_get_channels(png, info);
    have.resize(kWidth * channels);
    for (uint32_t y = 0; y < kHeight && problem.empty(); ++y) {
      png_read_row(png, have.data(), nullptr);
      FillRow(y, want.data());
      for (uint32_t x = 0; x < kWidth; ++x) {
        if (have[x * channels] != want[x]) {
          problem = "row " + std::to_string(y) + ", pixel " + std::to_string(x) + ": have " +
                    std::to_string(have[x * channels]) + ", want " + std::to_string(want[x]);
          break;
        }
      }
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return problem;
}

TEST_F(CutconvTest, FilesPastTwoGibibytesAreReadAndWritten) {
  // Under Wine, the 32-bit Windows run loses the second command's output
  // redirection after the first has read the 2 GiB file ("Sharing
  // violation"), though cutconv.exe itself reads and writes such files.
  if (sizeof(void*) == 4 && UnderWindowsShell())
    GTEST_SKIP() << "the i686 command runs under Wine lose their redirection after a 2 GiB file";
  const std::string png = Path("large.png"), cut = Path("large.cut"), again = Path("again.png");
  ASSERT_TRUE(WriteStoredPng(png));
  ASSERT_GT(fs::file_size(png), kTwoGiB);

  const CommandRun encoded = Cutconv("encode -o \"" + cut + "\" \"" + png + "\"");
  ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
  fs::remove(png);
  ASSERT_GT(fs::file_size(cut), kTwoGiB);

  const CommandRun info = Cutconv("info \"" + cut + "\"");
  EXPECT_EQ(info.exitCode, 0) << info.err;
  EXPECT_NE(info.out.find("65000 x 33500"), std::string::npos) << info.out;

  const CommandRun decoded = Cutconv("decode -o \"" + again + "\" \"" + cut + "\"");
  ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
  ASSERT_TRUE(fs::exists(again)) << decoded.out << decoded.err;
  fs::remove(cut);
  EXPECT_EQ(CheckDecodedPng(again), "");
}

}  // namespace
}  // namespace cutconv_test
