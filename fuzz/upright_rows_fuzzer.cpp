// The upright rows of a turned encode (tools/cutconv/image/upright_rows.h) at
// fuzzed sizes, orientations and buffer sizes, so that every band, group
// and read boundary falls anywhere: each upright row read back through the
// scratch file, in a fuzzed order, matches the viewer's model
// (tests/cutconv/upright_model.h) pixel for pixel, a failing stored row is
// reported as it came, and a row below the image is refused.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "tests/cutconv/upright_model.h"
#include "tools/cutconv/image/upright_rows.h"

using namespace cutconv_test;

namespace {

// One scratch file per process, removed at its end.
struct Scratch {
  std::string path;
  Scratch() {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    path = ((ec ? std::filesystem::path(".") : folder) /
            ("upright_rows_fuzzer-" + std::to_string(std::random_device{}()) + ".scratch"))
               .string();
  }
  ~Scratch() { std::remove(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  FuzzedDataProvider input(data, size);
  const View& view = kViews[input.ConsumeIntegralInRange<size_t>(0, std::size(kViews) - 1)];
  const uint32_t w = input.ConsumeIntegralInRange<uint32_t>(1, 200);
  const uint32_t h = input.ConsumeIntegralInRange<uint32_t>(1, 200);
  const size_t buffer = input.ConsumeIntegralInRange<size_t>(1, 1 << 14);
  const uint32_t failAt = input.ConsumeBool() ? input.ConsumeIntegralInRange<uint32_t>(0, h - 1) : UINT32_MAX;
  std::mt19937 random(input.ConsumeIntegral<uint32_t>());
  std::vector<uint8_t> stored(size_t{w} * h);
  for (uint8_t& pixel : stored) pixel = static_cast<uint8_t>(random());
  // The upright rows to read, in the order the input gives (top first when it gives none).
  std::vector<uint32_t> order;
  const uint32_t uprightWidth = view.exchanged ? h : w, uprightHeight = view.exchanged ? w : h;
  while (input.remaining_bytes() > 0 && order.size() < 4 * size_t{uprightHeight})
    order.push_back(input.ConsumeIntegralInRange<uint32_t>(0, uprightHeight - 1));

  std::vector<uint8_t> expected(stored.size());
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      expected[size_t{view.row(x, y, w, h)} * uprightWidth + view.column(x, y, w, h)] = stored[size_t{y} * w + x];

  StoredRows source(stored, w, failAt);
  cutconv::UprightRows upright(&source, w, h, view.perspective, buffer);
  if (upright.width() != uprightWidth || upright.height() != uprightHeight) __builtin_trap();
  std::vector<uint8_t> row(uprightWidth);
  if (upright.NeedsScratch()) {
    if (FILE* reserved = std::fopen(scratch.path.c_str(), "wb")) std::fclose(reserved);  // as encode reserves it
    const Outcome kept = upright.Store(scratch.path);
    if (failAt != UINT32_MAX) {
      if (kept.what != "the stored rows failed") __builtin_trap();
      return 0;
    }
    if (!kept.ok()) __builtin_trap();
  } else if (!view.exchanged && failAt != UINT32_MAX) {
    // Rows pass as they come: the failing one fails, in order.
    for (uint32_t r = 0; r <= failAt; ++r)
      if (upright.Row(r, row.data()).ok() != (r != failAt)) __builtin_trap();
    return 0;
  }
  if (order.empty() || !upright.NeedsScratch()) {
    order.resize(uprightHeight);
    for (uint32_t r = 0; r < uprightHeight; ++r) order[r] = r;  // a mirror's rows come in order
  }
  for (uint32_t r : order) {
    if (!upright.Row(r, row.data()).ok()) __builtin_trap();
    if (!std::equal(row.begin(), row.end(), expected.begin() + size_t{r} * uprightWidth)) __builtin_trap();
  }
  if (upright.Row(uprightHeight, row.data()).ok()) __builtin_trap();
  return 0;
}
