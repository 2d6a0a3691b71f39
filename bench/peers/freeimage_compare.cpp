// FreeImage's side of the comparison (run as a black box through its
// public interface): the CUT reader, the quarter turn and the 1-bit page
// turn (FreeImage_Rotate by 90 degrees on a plain, uncompressed bitmap),
// and the rotation by 12.5 degrees with its B-spline (cubic) sampling,
// FreeImage_RotateEx, which keeps the source's size. One thread: FreeImage
// has no thread setting.
#include <FreeImage.h>

#include <cstdio>
#include <cstring>

#include "peer_common.h"

namespace {

using compare::PageRequest;
using compare::RotateRequest;

int Version() {
  std::printf("{\"version\": \"FreeImage %s\"}\n", FreeImage_GetVersion());
  return 0;
}

int Read(const char* path) {
  FIBITMAP* image = FreeImage_Load(FIF_CUT, path, 0);
  if (!image) return compare::Fail("FreeImage_Load failed");
  std::printf("{\"width\": %u, \"height\": %u}\n", FreeImage_GetWidth(image),
              FreeImage_GetHeight(image));
  FreeImage_Unload(image);
  return 0;
}

// Rows are stored bottom-up: row y of the picture is scan line height-1-y.
FIBITMAP* MakeBitmap(int32_t width, int32_t height, int32_t bpp) {
  FIBITMAP* dib = FreeImage_Allocate(width, height, bpp);
  if (dib && bpp <= 8) {
    RGBQUAD* palette = FreeImage_GetPalette(dib);
    const int32_t entries = 1 << bpp;
    for (int32_t i = 0; i < entries; ++i) {
      const auto v = static_cast<BYTE>(i * 255 / (entries - 1));
      palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = v;
    }
  }
  return dib;
}

int Rotate(const RotateRequest& r) {
  const bool quarter = r.method == "quarter";
  if (r.threads != 1 || (!quarter && r.method != "cubic")) return compare::NotAvailable();
  FIBITMAP* source = MakeBitmap(r.side, r.side, r.depth);
  if (!source) return compare::Fail("FreeImage_Allocate failed");
  const std::vector<uint8_t> pixels = compare::Picture(r);
  const size_t rowBytes = static_cast<size_t>(r.side) * (r.depth / 8);
  for (int32_t y = 0; y < r.side; ++y)
    std::memcpy(FreeImage_GetScanLine(source, r.side - 1 - y), &pixels[y * rowBytes], rowBytes);
  FIBITMAP* result = nullptr;
  unsigned width = 0, height = 0;
  compare::Timings timings;
  const bool ok = compare::Repeat(
      r.repetitions, r.budget, &timings, [] { return true; },
      [&] {
        result = quarter ? FreeImage_Rotate(source, 90.0)
                         : FreeImage_RotateEx(source, 12.5, 0, 0, r.side / 2.0, r.side / 2.0, FALSE);
        return result != nullptr;
      },
      [&] {
        width = FreeImage_GetWidth(result);
        height = FreeImage_GetHeight(result);
        FreeImage_Unload(result);
      });
  if (!ok) return compare::Fail("rotation failed");
  compare::Print(timings, width, height);
  FreeImage_Unload(source);
  return 0;
}

int Page(const PageRequest& r) {
  FIBITMAP* source = MakeBitmap(r.width, r.height, 1);
  if (!source) return compare::Fail("FreeImage_Allocate failed");
  compare::PageRows rows(r.page, r.width, r.height);
  for (int32_t y = 0; y < r.height; ++y)
    std::memcpy(FreeImage_GetScanLine(source, r.height - 1 - y), rows.Row(y), rows.bytesPerRow());
  FIBITMAP* result = nullptr;
  compare::Timings timings;
  const bool ok = compare::Repeat(
      r.repetitions, r.budget, &timings, [] { return true; },
      [&] { return (result = FreeImage_Rotate(source, 90.0)) != nullptr; },
      [&] { FreeImage_Unload(result); });
  if (!ok) return compare::Fail("turn failed");
  compare::Print(timings, r.width, r.height);
  FreeImage_Unload(source);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  FreeImage_Initialise(FALSE);
  const int status = compare::RunPeer(argc, argv, {Version, Read, Rotate, Page});
  FreeImage_DeInitialise();
  return status;
}
