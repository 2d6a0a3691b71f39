// Decodes a CUT file with DevIL, as a black box: its pixels as 8-bit RGB,
// top row first, on standard output. Exit 1 when DevIL refuses it.
//
//   devil_decode FILE.cut > FILE.rgb
#include <IL/il.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: devil_decode FILE.cut\n");
    return 2;
  }
  ilInit();
  ILuint image = 0;
  ilGenImages(1, &image);
  ilBindImage(image);
  if (!ilLoad(IL_CUT, argv[1])) {
    std::fprintf(stderr, "devil: cannot load %s (error 0x%x)\n", argv[1], ilGetError());
    return 1;
  }
  const bool bottomUp = ilGetInteger(IL_IMAGE_ORIGIN) == IL_ORIGIN_LOWER_LEFT;
  const ILint width = ilGetInteger(IL_IMAGE_WIDTH), height = ilGetInteger(IL_IMAGE_HEIGHT);
  if (ilGetInteger(IL_IMAGE_FORMAT) == IL_COLOUR_INDEX && ilGetInteger(IL_PALETTE_TYPE) == IL_PAL_NONE) {
    // Indices without a palette (DevIL reads no PAL file): each as a grey level.
    const ILubyte* data = ilGetData();
    for (ILint y = 0; y < height; ++y)
      for (ILint x = 0; x < width; ++x) {
        const ILubyte index = data[static_cast<size_t>(bottomUp ? height - 1 - y : y) * width + x];
        const ILubyte pixel[3] = {index, index, index};
        std::fwrite(pixel, 1, 3, stdout);
      }
    return 0;
  }
  if (!ilConvertImage(IL_RGB, IL_UNSIGNED_BYTE)) {
    std::fprintf(stderr, "devil: cannot convert %s (error 0x%x)\n", argv[1], ilGetError());
    return 1;
  }
  const ILubyte* data = ilGetData();
  const size_t rowBytes = 3 * static_cast<size_t>(width);
  for (ILint y = 0; y < height; ++y)
    std::fwrite(data + rowBytes * static_cast<size_t>(bottomUp ? height - 1 - y : y), 1, rowBytes, stdout);
  ilDeleteImages(1, &image);
  return 0;
}
