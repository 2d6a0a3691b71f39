// The zlib-format codecs Debian has for amd64, on the image data of a set
// of PNG files (the folder benchmark's): inflate of the files' own streams
// by zlib, libdeflate (whole buffers) and ISA-L's igzip (whole, and
// streaming 4 KiB of output at a time as a row reader asks), and deflate of
// the inflated data by zlib, libdeflate and igzip at several levels, with
// the bytes each makes. Best of three rounds. Built natively by
// scripts/compare (build/compare/peers/png_codecs); run as
//   png_codecs FILE.png...
// It reads only PNG files it can trust (the benchmark's own).
#include <zlib.h>
#include <libdeflate.h>
#include <isa-l/igzip_lib.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>
using Bytes = std::vector<uint8_t>;
static uint32_t Be(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
struct File { Bytes z; Bytes raw; };
static double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }
int main(int argc, char** argv) {
  std::vector<File> files;
  size_t rawTotal = 0, zTotal = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    Bytes b((std::istreambuf_iterator<char>(in)), {});
    File f;
    uint32_t w = Be(&b[16]), h = Be(&b[20]);
    for (size_t at = 8; at + 12 <= b.size();) {
      uint32_t n = Be(&b[at]);
      if (!memcmp(&b[at + 4], "IDAT", 4)) f.z.insert(f.z.end(), &b[at + 8], &b[at + 8 + n]);
      at += 12 + n;
    }
    f.raw.resize(size_t(w + 1) * h * 4 + 1024);  // room for any depth up to 32 bits
    uLongf made = f.raw.size();
    if (uncompress(f.raw.data(), &made, f.z.data(), f.z.size()) != Z_OK) { fprintf(stderr, "bad %s\n", argv[i]); return 1; }
    f.raw.resize(made);
    rawTotal += made; zTotal += f.z.size();
    files.push_back(std::move(f));
  }
  printf("%zu files, %.1f MB inflated, %.1f MB as the files hold it\n", files.size(), rawTotal / 1e6, zTotal / 1e6);
  Bytes out(1 << 26);
  auto time = [&](const char* name, std::function<void(const File&)> each) {
    double best = 1e9;
    for (int r = 0; r < 3; ++r) { double t = Now(); for (auto& f : files) each(f); best = std::min(best, Now() - t); }
    printf("%-28s %8.3f s  %7.1f MB/s of inflated data\n", name, best, rawTotal / 1e6 / best);
  };
  time("inflate zlib", [&](const File& f) { uLongf n = out.size(); if (uncompress(out.data(), &n, f.z.data(), f.z.size()) != Z_OK || n != f.raw.size()) abort(); });
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  time("inflate libdeflate", [&](const File& f) { size_t n; if (libdeflate_zlib_decompress(d, f.z.data(), f.z.size(), out.data(), out.size(), &n) || n != f.raw.size()) abort(); });
  time("inflate isa-l", [&](const File& f) {
    inflate_state s; isal_inflate_init(&s); s.crc_flag = ISAL_ZLIB;
    s.next_in = const_cast<uint8_t*>(f.z.data()); s.avail_in = f.z.size(); s.next_out = out.data(); s.avail_out = out.size();
    if (isal_inflate(&s) != ISAL_DECOMP_OK || s.total_out != f.raw.size() || s.block_state != ISAL_BLOCK_FINISH) abort(); });
  // The streaming inflate in chunks of one row's output at a time, as a row reader would ask.
  time("inflate isa-l, 4 KiB out", [&](const File& f) {
    inflate_state s; isal_inflate_init(&s); s.crc_flag = ISAL_ZLIB;
    s.next_in = const_cast<uint8_t*>(f.z.data()); s.avail_in = f.z.size();
    while (s.block_state != ISAL_BLOCK_FINISH) { s.next_out = out.data(); s.avail_out = 4096; if (isal_inflate(&s) != ISAL_DECOMP_OK) abort(); } });
  time("inflate zlib, 4 KiB out", [&](const File& f) {
    z_stream s{}; inflateInit(&s); s.next_in = const_cast<uint8_t*>(f.z.data()); s.avail_in = f.z.size(); int r;
    do { s.next_out = out.data(); s.avail_out = 4096; r = inflate(&s, Z_NO_FLUSH); } while (r == Z_OK); if (r != Z_STREAM_END) abort(); inflateEnd(&s); });
  for (int level : {6, 9}) {
    size_t total = 0;
    std::string name = "deflate zlib " + std::to_string(level);
    time(name.c_str(), [&](const File& f) { uLongf n = out.size(); compress2(out.data(), &n, f.raw.data(), f.raw.size(), level); total += n; });
    printf("%-28s %10zu bytes\n", "", total / 3);
  }
  for (int level : {4, 5, 6, 7, 8, 9}) {
    size_t total = 0;
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    std::string name = "deflate libdeflate " + std::to_string(level);
    time(name.c_str(), [&](const File& f) { total += libdeflate_zlib_compress(c, f.raw.data(), f.raw.size(), out.data(), out.size()); });
    printf("%-28s %10zu bytes\n", "", total / 3);
    libdeflate_free_compressor(c);
  }
  for (int level : {1, 2, 3}) {
    size_t total = 0;
    const size_t levelBytes[] = {0, ISAL_DEF_LVL1_LARGE, ISAL_DEF_LVL2_LARGE, ISAL_DEF_LVL3_LARGE};
    Bytes buf(levelBytes[level]);
    std::string name = "deflate isa-l " + std::to_string(level);
    time(name.c_str(), [&](const File& f) {
      isal_zstream z; isal_deflate_init(&z); z.level = level; z.level_buf = buf.data(); z.level_buf_size = buf.size();
      z.gzip_flag = IGZIP_ZLIB; z.end_of_stream = 1; z.flush = NO_FLUSH;
      z.next_in = const_cast<uint8_t*>(f.raw.data()); z.avail_in = f.raw.size(); z.next_out = out.data(); z.avail_out = out.size();
      if (isal_deflate(&z) != COMP_OK || z.internal_state.state != ZSTATE_END) abort();
      total += z.total_out; });
    printf("%-28s %10zu bytes\n", "", total / 3);
  }
}
