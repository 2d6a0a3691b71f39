// A FreeImage-based converter for the folder benchmark (FreeImage run as a
// black box through its public interface): every file named is loaded and
// saved into OUTDIR under its stem with the new extension.
//
//   freeimage_convert png OUTDIR FILE...   CUT (or any) to PNG, FreeImage's default settings
//   freeimage_convert bmp OUTDIR FILE...   PNG to 8-bit RLE BMP (colours reduced to 256 first
//                                          when the image has more bits)
// Exit 1 when any file failed (each is named on standard error).
#include <FreeImage.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: freeimage_convert png|bmp OUTDIR FILE...\n");
    return 2;
  }
  const std::string format = argv[1];
  const bool bmp = format == "bmp";
  const std::string directory = argv[2];
  int status = 0;
  for (int i = 3; i < argc; ++i) {
    const std::string path = argv[i];
    // A CUT file has no signature: its kind comes from its name.
    FREE_IMAGE_FORMAT kind = FreeImage_GetFileType(path.c_str(), 0);
    if (kind == FIF_UNKNOWN) kind = FreeImage_GetFIFFromFilename(path.c_str());
    FIBITMAP* image = kind == FIF_UNKNOWN ? nullptr : FreeImage_Load(kind, path.c_str(), 0);
    if (image && bmp && FreeImage_GetBPP(image) != 8) {
      FIBITMAP* reduced = FreeImage_ColorQuantize(image, FIQ_WUQUANT);
      FreeImage_Unload(image);
      image = reduced;
    }
    std::string name = path.substr(path.find_last_of('/') + 1);
    name = name.substr(0, name.find_last_of('.')) + (bmp ? ".bmp" : ".png");
    const std::string out = directory + "/" + name;
    const bool saved = image && FreeImage_Save(bmp ? FIF_BMP : FIF_PNG, image, out.c_str(),
                                               bmp ? BMP_SAVE_RLE : PNG_DEFAULT);
    if (image) FreeImage_Unload(image);
    if (!saved) {
      std::fprintf(stderr, "%s: not converted\n", path.c_str());
      status = 1;
    }
  }
  return status;
}
