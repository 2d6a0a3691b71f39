// Decodes a CUT file with FreeImage, as a black box: its pixels as 8-bit
// RGB, top row first, on standard output. Exit 1 when FreeImage refuses it.
//
//   freeimage_decode FILE.cut > FILE.rgb
#include <FreeImage.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: freeimage_decode FILE.cut\n");
    return 2;
  }
  FreeImage_Initialise(FALSE);
  FIBITMAP* image = FreeImage_Load(FIF_CUT, argv[1], 0);
  if (image == nullptr) {
    std::fprintf(stderr, "freeimage: cannot load %s\n", argv[1]);
    return 1;
  }
  FIBITMAP* rgb = FreeImage_ConvertTo24Bits(image);
  FreeImage_Unload(image);
  if (rgb == nullptr) return 1;
  const unsigned width = FreeImage_GetWidth(rgb), height = FreeImage_GetHeight(rgb);
  for (unsigned y = 0; y < height; ++y) {
    // FreeImage keeps the bottom row first.
    const BYTE* row = FreeImage_GetScanLine(rgb, static_cast<int>(height - 1 - y));
    for (unsigned x = 0; x < width; ++x) {
      const BYTE pixel[3] = {row[3 * x + FI_RGBA_RED], row[3 * x + FI_RGBA_GREEN], row[3 * x + FI_RGBA_BLUE]};
      std::fwrite(pixel, 1, 3, stdout);
    }
  }
  FreeImage_Unload(rgb);
  FreeImage_DeInitialise();
  return 0;
}
