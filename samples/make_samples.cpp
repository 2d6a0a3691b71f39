// Writes the bundled sample images: CUT files made with the module's own
// line encoder, and PAL companions with its PAL writer.
//
//   make_samples DIR
//
// card.cut + card.PAL   a 320 x 200 colour test card: bars (runs), ramps and
//                       noise (literals), a checkerboard, and every index once
// grey.cut              a 256 x 64 grey ramp without a PAL file (loads with the grey ramp)
// thin.cut + thin.PAL   1 pixel wide, 300 lines
// wide.cut + wide.PAL   65535 pixels wide, 1 line
//
//   make_samples --marbles FILE REPEATS
//
// FILE + its .PAL       the marbles picture (samples/marbles.h), 1419 x 1001,
//                       its line records written REPEATS times over: real
//                       content of any height for timing whole loads (15
//                       repeats make 1419 x 15015, 21 million pixels)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bitmap/bitmap_record.h"
#include "filter/cut_codec.h"
#include "filter/pal_file.h"
#include "runtime/result.h"
#include "platform/palette.h"
#include "samples/marbles.h"

namespace {

using Image = std::vector<std::vector<uint8_t>>;

// The rows' line records, written `repeats` times over.
bool WriteCut(const std::string& path, const Image& rows, uint32_t repeats = 1) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const auto width = static_cast<uint32_t>(rows[0].size());
  const auto height = static_cast<uint32_t>(rows.size() * repeats);
  const uint8_t header[6] = {uint8_t(width), uint8_t(width >> 8), uint8_t(height),
                             uint8_t(height >> 8), 0, 0};
  std::fwrite(header, 1, sizeof header, f);
  std::vector<uint8_t> records;
  std::vector<uint8_t> encoded(cut::CutEncodeBound(width));
  for (const auto& row : rows) {
    uint32_t count = 0;
    // The capacity is the bound, so the encode cannot refuse.
    (void)cut::EncodeCutLine(width, row.data(), encoded.data(),
                             static_cast<uint32_t>(encoded.size()), &count);
    records.push_back(uint8_t(count));
    records.push_back(uint8_t(count >> 8));
    records.insert(records.end(), encoded.begin(), encoded.begin() + count);
  }
  for (uint32_t i = 0; i < repeats; ++i) std::fwrite(records.data(), 1, records.size(), f);
  return std::fclose(f) == 0;
}

// 216 colours of a 6 x 6 x 6 cube, then 40 greys.
std::vector<platform::PaletteEntry> CardPalette() {
  std::vector<platform::PaletteEntry> p;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) p.push_back({uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51), 0});
  for (int i = 0; i < 40; ++i) {
    const auto v = static_cast<uint8_t>(3 + i * 6);
    p.push_back({v, v, v, 0});
  }
  return p;
}

bool WritePal(const std::string& cutPath, const std::vector<platform::PaletteEntry>& entries) {
  cut::BitmapRecord bitmap{};
  bitmap.palette = platform::CreateLogicalPalette(entries.data(), static_cast<uint32_t>(entries.size()));
  const bool ok = bitmap.palette != 0 && cut::WritePalFile(cutPath.c_str(), &bitmap) == cut::RESULT_OK;
  platform::DeleteDrawingObject(bitmap.palette);
  return ok;
}

Image Card() {
  const int width = 320, height = 200;
  Image rows(height, std::vector<uint8_t>(width));
  uint32_t seed = 12345;
  auto next = [&] { seed = seed * 1103515245 + 12345; return static_cast<uint8_t>(seed >> 16); };
  const uint8_t bars[8] = {215, 210, 35, 30, 185, 180, 5, 0};  // white, yellow, cyan, green, ...
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t v;
      if (y < 80) v = bars[x * 8 / width];
      else if (y < 100) v = static_cast<uint8_t>(216 + x * 40 / width);   // grey steps
      else if (y < 120) v = static_cast<uint8_t>((x + y) % 256);          // every index
      else if (y < 150) v = ((x / 8 + y / 8) % 2) ? 215 : 0;             // checkerboard
      else if (y < 170) v = static_cast<uint8_t>(next() % 216);          // noise
      else v = static_cast<uint8_t>((x / 40) * 36 + (y - 170) / 5);      // colour ramp
      rows[y][x] = v;
    }
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  const auto palette = CardPalette();
  if (argc == 4 && std::string(argv[1]) == "--marbles") {
    const long repeats = std::strtol(argv[3], nullptr, 10);
    const long height = repeats * samples::kMarblesHeight;
    if (repeats < 1 || height > 65535) {
      std::fprintf(stderr, "make_samples: REPEATS must be 1 to %d\n", 65535 / samples::kMarblesHeight);
      return 2;
    }
    if (!WriteCut(argv[2], samples::MarbleRows(), static_cast<uint32_t>(repeats)) ||
        !WritePal(argv[2], samples::MarblePalette())) {
      std::fprintf(stderr, "make_samples: could not write %s\n", argv[2]);
      return 1;
    }
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_samples DIR\n       make_samples --marbles FILE REPEATS\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = WriteCut(dir + "/card.cut", Card()) && WritePal(dir + "/card.cut", palette);

  Image grey(64, std::vector<uint8_t>(256));
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 256; ++x) grey[y][x] = static_cast<uint8_t>(y < 32 ? x : 255 - x);
  ok = ok && WriteCut(dir + "/grey.cut", grey);

  Image thin(300, std::vector<uint8_t>(1));
  for (int y = 0; y < 300; ++y) thin[y][0] = static_cast<uint8_t>(y < 150 ? y % 216 : 215);
  ok = ok && WriteCut(dir + "/thin.cut", thin) && WritePal(dir + "/thin.cut", palette);

  Image wide(1, std::vector<uint8_t>(65535));
  for (int x = 0; x < 65535; ++x) wide[0][x] = static_cast<uint8_t>((x / 1000) % 2 ? x % 216 : (x / 1000) % 216);
  ok = ok && WriteCut(dir + "/wide.cut", wide) && WritePal(dir + "/wide.cut", palette);

  if (!ok) {
    std::fprintf(stderr, "make_samples: could not write the samples into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
