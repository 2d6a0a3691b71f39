#include "tools/cutconv/png/png_common.h"

#include <algorithm>

namespace cutconv {

void OnPngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error) *error = message;
  png_longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

// What any one chunk other than the image data may cost a read. cutconv uses
// only the palette and the transparency chunk; every other ancillary chunk
// (text, compressed text, suggested palettes, colour profiles...) is skipped
// unread, and a chunk declaring more than this is refused, so that a file's
// declared sizes never decide what is allocated.
constexpr png_alloc_size_t kChunkBytesMax = png_alloc_size_t{1} << 20;
constexpr png_uint_32 kChunkCacheMax = 64;

void LimitChunks(png_structp png) {
  // The largest size a PNG may declare; cutconv's own limits decide below.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_chunk_cache_max(png, kChunkCacheMax);
  png_set_chunk_malloc_max(png, kChunkBytesMax);
#ifdef PNG_HANDLE_AS_UNKNOWN_SUPPORTED
  // A negative count: every chunk but the critical ones and tRNS.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
#endif
}

void KeepTransparency(png_structp png, png_infop info, PngImage* image) {
  image->paletteAlpha.clear();
  image->transparentKey[0] = image->transparentKey[1] = image->transparentKey[2] = 0;
  if (png_get_valid(png, info, PNG_INFO_tRNS) == 0) return;
  png_bytep alpha = nullptr;
  int count = 0;
  png_color_16p key = nullptr;
  if (png_get_tRNS(png, info, &alpha, &count, &key) == 0) return;
  if (image->kind == PngKind::Palette) {
    if (alpha != nullptr && count > 0) image->paletteAlpha.assign(alpha, alpha + std::min(count, 256));
  } else if (key != nullptr) {
    if (image->kind == PngKind::Grey) {
      image->transparentKey[0] = key->gray;
    } else {
      image->transparentKey[0] = key->red, image->transparentKey[1] = key->green, image->transparentKey[2] = key->blue;
    }
  }
}

PngKind KindOf(int colourType) {
  switch (colourType) {
    case PNG_COLOR_TYPE_PALETTE: return PngKind::Palette;
    case PNG_COLOR_TYPE_GRAY: return PngKind::Grey;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return PngKind::GreyAlpha;
    case PNG_COLOR_TYPE_RGB: return PngKind::Rgb;
    default: return PngKind::Rgba;
  }
}

FILE* OpenForWriting(const std::string& path, PngTarget target) {
  return std::fopen(path.c_str(), target == PngTarget::Reserved ? "r+b" : "wb");
}

void WriteToFile(png_structp png, png_bytep data, png_size_t count) {
  auto* sink = static_cast<FileSink*>(png_get_io_ptr(png));
  const uint32_t allowed = sink->budget.Allow(static_cast<uint32_t>(count));
  if (std::fwrite(data, 1, allowed, sink->file) != allowed || allowed != count)
    png_error(png, "cannot write the file (is the disk full?)");
}

void FlushFile(png_structp png) {
  auto* sink = static_cast<FileSink*>(png_get_io_ptr(png));
  if (std::fflush(sink->file) != 0) png_error(png, "cannot write the file (is the disk full?)");
}

}  // namespace cutconv
