// What cutconv's PNG readers and writers share: libpng's errors, the limits
// on what a chunk may cost, the kind and transparency a header gives, and
// the output file every writer opens and writes through.
#pragma once

#include <png.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tools/cutconv/common/test_hooks.h"
#include "tools/cutconv/png/png_image.h"
#include "tools/cutconv/png/png_write.h"

namespace cutconv {

struct FileCloser {
  void operator()(FILE* f) const { if (f) std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// libpng reports errors by longjmp; the message is kept for the caller.
void OnPngError(png_structp png, png_const_charp message);
void OnPngWarning(png_structp, png_const_charp);

// Every chunk but the palette and transparency skipped unread, and none
// allowed to cost a read more than a set amount (png_common.cpp).
void LimitChunks(png_structp png);

// The tRNS chunk's values into the image (after png_read_info).
void KeepTransparency(png_structp png, png_infop info, PngImage* image);

PngKind KindOf(int colourType);

// A reserved temporary is empty: opened for update, it is written from its
// start and never created.
FILE* OpenForWriting(const std::string& path, PngTarget target);

// Writes through stdio, every short write (a full disk) an error; the test
// budget of test_hooks.h cuts the file off like a full disk does.
struct FileSink {
  FILE* file;
  WriteBudget budget;
};

void WriteToFile(png_structp png, png_bytep data, png_size_t count);
void FlushFile(png_structp png);

}  // namespace cutconv
