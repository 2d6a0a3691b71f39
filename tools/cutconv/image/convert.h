// Conversions between PNG images, 8-bit indexed images for CUT files, and
// bitmap records of the kernel for rotation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/bitmap_record.h"
#include "tools/cutconv/png/png_image.h"

namespace cutconv {

struct IndexedImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // one index per pixel, rows top first
  std::vector<Rgb> palette;     // at most 256 entries
};

// What the conversion to palette indices changed or found, for warnings
// and for the message of a refusal.
struct IndexNotes {
  uint64_t colours = 0;      // distinct colours of an image without a palette
  bool composited = false;   // some pixel (or palette entry) was not opaque
  Rgb background{255, 255, 255};  // what such pixels were composited over
  bool scaled16 = false;     // 16-bit samples that 8 bits do not hold, scaled
};

// The background of an image with transparency by default: white.
inline constexpr Rgb kDefaultBackground{255, 255, 255};

// A PNG as palette indices: palette images keep their palette, grey images
// (with or without alpha, 16-bit ones scaled to 8 bits) become grey levels
// with the grey ramp, others get an exact palette of their distinct colours
// (16-bit samples scaled to 8 bits). A CUT image has no transparency: every
// pixel that is not opaque (alpha, or the tRNS chunk's colour or palette
// alphas) is composited over `background`; over a background that is not
// grey, a grey image with transparency becomes one of colours. False with a
// message when the image has more than 256 colours.
bool PngToIndexed(const PngImage& png, IndexedImage* out, std::string* error,
                  IndexNotes* notes = nullptr, Rgb background = kDefaultBackground);

// PNG rows as palette indices, one row at a time, by the rules of
// PngToIndexed. Palette and grey images are indexed at once; an image of
// colours without a palette needs every row shown to Learn first (a pass of
// its own), after which Ready tells whether its colours fit 256.
class RowIndexer {
 public:
  // `header` gives the kind, depth, width, palette and transparency; its
  // pixels are not used.
  explicit RowIndexer(const PngImage& header, Rgb background = kDefaultBackground);
  bool NeedsFirstPass() const { return colours_; }
  void Learn(const uint8_t* row);
  // False with a message when the learnt colours are more than 256.
  bool Ready(std::string* error);
  // The row's `width` indices.
  void Index(const uint8_t* row, uint8_t* indices);
  // The row's `width` pixels as 8-bit red, green, blue, for the quantiser.
  void ToRgb(const uint8_t* row, uint8_t* rgb);
  const std::vector<Rgb>& palette() const { return palette_; }
  const IndexNotes& notes() const { return notes_; }
  // True when Index met a colour that Learn had not (the file changed
  // between the passes); its indices are then not to be used.
  bool changed() const { return changed_; }

 private:
  // The pixel composited over the background, as 8-bit samples: a grey
  // level, or red | green << 8 | blue << 16 for an image of colours.
  uint32_t Colour(const uint8_t* row, uint32_t x);
  uint32_t Slot(uint32_t code);  // of a learnt colour, adding it when new

  PngKind kind_;
  int depth_;
  uint32_t width_;
  int channels_;
  bool grey_;     // grey samples (with or without alpha)
  bool alpha_;
  bool key_;      // the tRNS chunk's transparent colour applies
  bool colours_;
  uint32_t opaque_;
  Rgb background_;
  uint16_t transparentKey_[3];
  std::vector<Rgb> palette_;
  IndexNotes notes_;
  // Colours by open addressing (code + 1, 0 for a free slot).
  std::vector<uint32_t> codes_;
  std::vector<uint32_t> slotIndex_;
  uint64_t count_ = 0;
  bool changed_ = false;
  std::vector<uint64_t> seen_;  // past 256 colours: one bit per colour, for the count
};

// The warnings the notes call for, each a sentence without the file's name.
std::vector<std::string> IndexWarnings(const IndexNotes& notes, const PngImage& png);

// An image with alpha as two: its colours (grey or RGB, same depth) and its
// alpha as a grey image, so that each can be turned with its own fill; and
// back. Images without alpha are not split.
bool HasAlpha(const PngImage& png);
void SplitAlpha(const PngImage& png, PngImage* colour, PngImage* alpha);
PngImage MergeAlpha(const PngImage& colour, const PngImage& alpha);

// An 8-bit palette PNG (a grey PNG when the palette is the exact grey
// ramp); unused black entries at the end of the palette are dropped.
PngImage IndexedToPng(const IndexedImage& image);

// The highest of `count` indices (0 for none).
uint32_t HighestIndex(const uint8_t* indices, size_t count);
// The palette an 8-bit palette PNG of pixels up to index `highest` is
// written with: entries up to `highest`, and any after it but the unused
// black ones at the end.
std::vector<Rgb> TrimmedPalette(std::vector<Rgb> palette, uint32_t highest);

// The 256-level grey ramp: entry i is (i, i, i).
std::vector<Rgb> GreyRamp();

// True for exactly that ramp.
bool IsGreyRamp(const std::vector<Rgb>& palette);

// A PNG as a bitmap with storage and palette, viewed top-down; false with a
// message when the kernel holds no such depth. The caller frees it with
// FreeBitmap(record, 1).
bool PngToBitmap(const PngImage& png, cut::BitmapRecord* record, std::string* error);
// The bitmap's pixels back as a PNG of the kind the original had.
bool BitmapToPng(cut::BitmapRecord* record, const PngImage& like, PngImage* out,
                 std::string* error);

}  // namespace cutconv
