/*
 * Converts PNG rows to palette indices and back, and PNG images to kernel bitmaps and back.
 * RowIndexer does the indexing in up to two passes: Learn collects the distinct colours, Ready
 * decides whether they fit, and Index writes the indices; images whose palette is known beforehand
 * need no learning. Both passes turn a pixel into its code through Colour, so they agree on
 * scaling and on the background under transparent pixels. The bitmap functions keep samples
 * unscaled and only change channel order and byte order. SplitAlpha and MergeAlpha take an alpha
 * channel off an image and put it back.
 */
#include "tools/cutconv/image/convert.h"

#include <algorithm>
#include <map>

#include "bitmap/colour.h"
#include "bitmap/row_access.h"
#include "bitmap/storage.h"
#include "platform/palette.h"
#include "runtime/byte_order.h"
#include "runtime/result.h"
#include "transform/view_orientation.h"

namespace cutconv {

using namespace cut;

namespace {

// Sample x of a packed PNG row of `depth`-bit samples (big-endian for 16).
// Sample numbers and bit offsets are 64-bit: a row of sub-byte samples may
// hold more bits than 32 bits count.
uint32_t Sample(const uint8_t* row, uint64_t x, int depth) {
  switch (depth) {
    case 16: return LoadBe16(row + 2 * x);
    case 8: return row[x];
    default: {
      const uint64_t bit = x * static_cast<uint64_t>(depth);
      // PNG packs the leftmost sample into the highest bits. At depth 2, sample 5 starts at bit
      // 10, which is byte 1, offset 2; the shift is 8 - 2 - 2 = 4 and the mask is 3.
      return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
    }
  }
}

}  // namespace

std::vector<Rgb> GreyRamp() {
  std::vector<Rgb> ramp;
  ramp.reserve(256);
  for (uint32_t i = 0; i < 256; ++i) ramp.push_back({uint8_t(i), uint8_t(i), uint8_t(i)});
  return ramp;
}

// Needs all 256 entries in order; a shorter grey palette is not the ramp.
bool IsGreyRamp(const std::vector<Rgb>& palette) { return palette == GreyRamp(); }

namespace {

// A sample scaled from `depth` bits to 8, rounded to the nearest; notes
// whether the 16-bit value was one that 8 bits hold exactly.
uint32_t To8Bits(uint32_t sample, int depth, bool* inexact) {
  if (depth == 8) return sample;
  if (depth == 16) {
    // Exact values have two equal bytes: 0x8080 becomes 128 without loss, while 0x1234 becomes 18
    // and sets the flag. The flag is never cleared here, so it covers all samples seen.
    if ((sample >> 8) != (sample & 0xFF)) *inexact = true;
    return (sample * 255 + 32767) / 65535;
  }
  // Divides evenly for depths 1, 2 and 4, whose maxima 1, 3 and 15 divide 255; the 4-bit sample 5
  // becomes 85.
  return sample * 255 / ((1u << depth) - 1);
}

}  // namespace

namespace {

// `value` (8 bits) at `alpha` of `opaque`, over `background`, rounded.
uint32_t Over(uint32_t value, uint32_t alpha, uint32_t opaque, uint32_t background) {
  // `opaque` is 255 or 65535, the full alpha of the depth. Value 200 at alpha 128 of 255 over 0
  // gives (25600 + 127) / 255 = 100. Even 16-bit alpha stays within 32 bits, because value and
  // background are at most 255.
  return (value * alpha + background * (opaque - alpha) + opaque / 2) / opaque;
}

bool IsGrey(Rgb c) { return c.red == c.green && c.green == c.blue; }

}  // namespace

// Sorts the image into one of three cases: its own palette, plain grey levels, or colours to be
// collected. Grey with transparency stays in the grey case only over a grey background, since a
// coloured background would mix levels into colours.
RowIndexer::RowIndexer(const PngImage& header, Rgb background)
    : kind_(header.kind),
      depth_(header.bitDepth),
      width_(header.width),
      channels_(header.Channels()),
      grey_(header.kind == PngKind::Grey || header.kind == PngKind::GreyAlpha),
      alpha_(header.kind == PngKind::GreyAlpha || header.kind == PngKind::Rgba),
      key_(header.transparency && (header.kind == PngKind::Grey || header.kind == PngKind::Rgb)),
      colours_(header.kind == PngKind::Rgb || header.kind == PngKind::Rgba ||
               (grey_ && (alpha_ || key_) && !IsGrey(background))),
      opaque_(header.bitDepth == 16 ? 0xFFFF : 0xFF),
      background_(background),
      transparentKey_{header.transparentKey[0], header.transparentKey[1], header.transparentKey[2]} {
  notes_.background = background;
  if (kind_ == PngKind::Palette) {
    palette_ = header.palette;
    // Entries the tRNS chunk makes transparent take their share of the background.
    for (size_t i = 0; i < palette_.size() && i < header.paletteAlpha.size(); ++i) {
      // Done once per entry and not per pixel, so the note is set even if no pixel uses the entry.
      const uint32_t a = header.paletteAlpha[i];
      if (a == 255) continue;
      notes_.composited = true;
      Rgb& c = palette_[i];
      c = {uint8_t(Over(c.red, a, 255, background.red)), uint8_t(Over(c.green, a, 255, background.green)),
           uint8_t(Over(c.blue, a, 255, background.blue))};
    }
  } else if (!colours_) {
    // Every grey level has its entry in the grey ramp.
    palette_ = GreyRamp();
  }
  // Colours hash into a table that holds up to 256 of them and a 257th for the count.
  if (colours_) {
    // Four times the 256 usable entries. At most 257 slots are ever filled, so a probe always ends
    // at a match or an empty slot.
    codes_.assign(1024, 0);
    slotIndex_.assign(1024, 0);
  }
}

// Gives a grey level, or a 24-bit code with red in the low byte when colours are collected: red
// 0x10, green 0x20, blue 0x30 make 0x302010. Not meant for palette images, whose samples are
// indices.
uint32_t RowIndexer::Colour(const uint8_t* row, uint32_t x) {
  const uint64_t first = uint64_t{x} * channels_;
  const int samples = grey_ ? 1 : 3;
  uint32_t raw[3] = {0, 0, 0}, value[3] = {0, 0, 0};
  for (int c = 0; c < samples; ++c) {
    raw[c] = Sample(row, first + c, depth_);
    value[c] = To8Bits(raw[c], depth_, &notes_.scaled16);
  }
  if (grey_) value[1] = value[2] = value[0];
  uint32_t alpha = opaque_;
  if (alpha_) {
    // Alpha is the last channel and is kept at its full depth, to match `opaque_`.
    alpha = Sample(row, first + channels_ - 1, depth_);
  } else if (key_ && raw[0] == transparentKey_[0] &&
             (grey_ || (raw[1] == transparentKey_[1] && raw[2] == transparentKey_[2]))) {
    // The key is compared with the raw samples: two 16-bit values that scale to the same 8 bits
    // are still told apart, and only the exact key becomes transparent.
    alpha = 0;
  }
  if (alpha != opaque_) {
    notes_.composited = true;
    const uint32_t background[3] = {background_.red, background_.green, background_.blue};
    for (int c = 0; c < 3; ++c) value[c] = Over(value[c], alpha, opaque_, background[c]);
  }
  return colours_ ? value[0] | value[1] << 8 | value[2] << 16 : value[0];
}

// Finds the slot of a colour by linear probing and adds the colour if it is new. Slots hold code +
// 1, so that 0 can mean empty and black (code 0) can still be stored.
uint32_t RowIndexer::Slot(uint32_t code) {
  const size_t mask = codes_.size() - 1;
  // The top ten bits of the 32-bit product give a start between 0 and 1023.
  size_t at = (code * 2654435761u) >> 22 & mask;
  while (codes_[at] != 0 && codes_[at] != code + 1) at = (at + 1) & mask;
  if (codes_[at] == 0) {
    // Counted even when the palette is full and the colour is not stored; Index relies on this to
    // notice an unknown colour.
    ++count_;
    if (palette_.size() < 257) {  // the 257th ends the table's use
      codes_[at] = code + 1;
      slotIndex_[at] = static_cast<uint32_t>(palette_.size());
      palette_.push_back({uint8_t(code), uint8_t(code >> 8), uint8_t(code >> 16)});
    }
  }
  return static_cast<uint32_t>(at);
}

// First pass, to be called for each row before Ready. It fills the palette in the order in which
// colours first appear, and does nothing when the palette is already fixed.
void RowIndexer::Learn(const uint8_t* row) {
  if (!colours_) return;
  // No 24-bit code equals this start value, so the first pixel is always looked up; after that,
  // runs of one colour skip the table.
  uint32_t last = UINT32_MAX;
  for (uint32_t x = 0; x < width_; ++x) {
    const uint32_t code = Colour(row, x);
    if (!seen_.empty()) {
      // Past 256 colours only the count goes on, for the message.
      uint64_t& word = seen_[code >> 6];
      const uint64_t bit = uint64_t{1} << (code & 63);
      // Adds one only if the colour's bit was still clear.
      count_ += (word & bit) == 0;
      word |= bit;
      continue;
    }
    if (code != last) {
      (void)Slot(code);
      last = code;
      if (palette_.size() > 256) {
        // One bit for each of the 2^24 codes, 2 MiB in all, taken only once the 257th colour
        // appears. The 257 known colours are marked first, so they are not counted again.
        seen_.assign(size_t{1} << 18, 0);
        for (const Rgb& c : palette_) {
          const uint32_t known = c.red | (uint32_t{c.green} << 8) | (uint32_t{c.blue} << 16);
          seen_[known >> 6] |= uint64_t{1} << (known & 63);
        }
      }
    }
  }
}

// Call between the passes. It records the colour count before it can refuse, so a caller can read
// the number from the notes after a failure.
bool RowIndexer::Ready(std::string* error) {
  if (!colours_) return true;
  notes_.colours = count_;
  if (count_ > 256) {
    *error = std::to_string(count_) + " colours; a CUT image holds at most 256";
    return false;
  }
  return true;
}

// Second pass: writes width_ indices for one row. Collected colours must have been learned and
// accepted by Ready first, because an index is stored in one byte.
void RowIndexer::Index(const uint8_t* row, uint8_t* indices) {
  // Here the samples are the indices already and are copied or unpacked. Grey below 8 bits goes
  // through Colour instead, which scales the levels to the 256-entry ramp.
  if (kind_ == PngKind::Palette || (kind_ == PngKind::Grey && depth_ == 8 && !key_)) {
    if (depth_ == 8) {
      std::copy(row, row + width_, indices);
    } else {
      for (uint32_t x = 0; x < width_; ++x) indices[x] = static_cast<uint8_t>(Sample(row, x, depth_));
    }
    return;
  }
  if (!colours_) {
    for (uint32_t x = 0; x < width_; ++x) indices[x] = static_cast<uint8_t>(Colour(row, x));
    return;
  }
  uint32_t last = UINT32_MAX, lastIndex = 0;
  for (uint32_t x = 0; x < width_; ++x) {
    const uint32_t code = Colour(row, x);
    if (code != last) {
      const uint64_t known = count_;
      lastIndex = slotIndex_[Slot(code)];
      // Slot raises the count only for a colour it does not know, so a rise here means that the
      // row holds a colour Learn never saw.
      changed_ |= count_ != known;
      last = code;
    }
    indices[x] = static_cast<uint8_t>(lastIndex);
  }
}

void RowIndexer::ToRgb(const uint8_t* row, uint8_t* rgb) {
  for (uint32_t x = 0; x < width_; ++x, rgb += 3) {
    uint32_t code = 0;
    if (kind_ == PngKind::Palette) {
      const uint32_t index = Sample(row, x, depth_);
      // An index beyond the palette is shown as black and not read out of range; the entries
      // already include the background under transparent ones.
      const Rgb c = index < palette_.size() ? palette_[index] : Rgb{0, 0, 0};
      code = c.red | uint32_t{c.green} << 8 | uint32_t{c.blue} << 16;
    } else {
      code = Colour(row, x);
      // Repeats the grey level in all three bytes: 0x80 becomes 0x808080.
      if (!colours_) code *= 0x010101;
    }
    rgb[0] = uint8_t(code), rgb[1] = uint8_t(code >> 8), rgb[2] = uint8_t(code >> 16);
  }
}

bool PngToIndexed(const PngImage& png, IndexedImage* out, std::string* error, IndexNotes* notes,
                  Rgb background) {
  RowIndexer indexer(png, background);
  out->width = png.width;
  out->height = png.height;
  out->palette.clear();
  for (uint32_t y = 0; indexer.NeedsFirstPass() && y < png.height; ++y) indexer.Learn(png.Row(y));
  const bool ready = indexer.Ready(error);
  if (ready) {
    // Allocated only after the colours are known to fit, so a refused image costs no pixel buffer.
    out->pixels.assign(static_cast<size_t>(png.width) * png.height, 0);
    for (uint32_t y = 0; y < png.height; ++y)
      indexer.Index(png.Row(y), out->pixels.data() + static_cast<size_t>(y) * png.width);
    out->palette = indexer.palette();
  }
  // Filled on failure as well: EncodeFile takes the colour count from it for its advice.
  if (notes != nullptr) *notes = indexer.notes();
  return ready;
}

std::vector<std::string> IndexWarnings(const IndexNotes& notes, const PngImage& png) {
  std::vector<std::string> warnings;
  if (notes.scaled16)
    warnings.push_back("16-bit samples scaled to 8 bits (a CUT image has 8 bits per pixel)");
  if (notes.composited) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string colour = "#";
    for (const uint8_t level : {notes.background.red, notes.background.green, notes.background.blue})
      colour += {kHex[level >> 4], kHex[level & 15]};
    warnings.push_back(std::string(HasAlpha(png) ? "transparent and partly transparent pixels"
                                                 : "the pixels the transparency (tRNS) makes transparent") +
                       " composited over " + colour + ": a CUT image has no transparency (--background COLOUR"
                       " sets the colour)");
  }
  return warnings;
}

// Gives 0 for an empty image, so the trimmed palette still keeps one entry.
uint32_t HighestIndex(const uint8_t* indices, size_t count) {
  uint8_t highest = 0;
  for (size_t i = 0; i < count; ++i) highest = std::max(highest, indices[i]);
  return highest;
}

// The result covers each index up to `highest`: a shorter palette is filled up with black, and
// black entries in use are kept. With highest 3 and the last non-black entry at 9, ten entries
// remain.
std::vector<Rgb> TrimmedPalette(std::vector<Rgb> palette, uint32_t highest) {
  // The PAL file always holds 256 entries; unused black ones at its end
  // are padding, not colours of the image.
  if (palette.size() <= highest) palette.resize(highest + 1);
  while (palette.size() > highest + 1 && palette.back() == Rgb{0, 0, 0}) palette.pop_back();
  return palette;
}

PngImage IndexedToPng(const IndexedImage& image) {
  PngImage png;
  png.width = image.width;
  png.height = image.height;
  png.bitDepth = 8;
  // On the grey ramp an index equals its grey level, so the same pixel bytes serve both kinds of
  // PNG.
  if (IsGreyRamp(image.palette)) {
    png.kind = PngKind::Grey;
  } else {
    png.kind = PngKind::Palette;
    png.palette = TrimmedPalette(image.palette, HighestIndex(image.pixels.data(), image.pixels.size()));
  }
  // Size, kind and depth must be set before this, as the pixel storage depends on them.
  png.Allocate();
  std::copy(image.pixels.begin(), image.pixels.end(), png.pixels.begin());
  return png;
}

namespace {

// Bits per pixel of the bitmap that holds a PNG, 0 when none does.
int32_t BitmapDepthFor(const PngImage& png) {
  switch (png.kind) {
    case PngKind::Palette: return png.bitDepth;
    case PngKind::Grey: return png.bitDepth;  // 1, 2, 4, 8 with a grey palette; 16 grey samples
    case PngKind::Rgb: return png.bitDepth == 16 ? 48 : 24;
    case PngKind::Rgba:
    // Grey with alpha gets the layout of a colour image with alpha, its level repeated in blue,
    // green and red.
    case PngKind::GreyAlpha: return png.bitDepth == 16 ? 64 : 32;
  }
  return 0;
}

// One PNG row as a bitmap row (channels B, G, R[, A]; 16-bit values little-endian).
void PngRowToBitmapRow(const PngImage& png, uint32_t y, uint8_t* row) {
  const uint8_t* src = png.Row(y);
  // Indices and grey samples of up to 8 bits are packed alike on both sides, so the bytes are
  // copied as they are.
  if (png.kind == PngKind::Palette || (png.kind == PngKind::Grey && png.bitDepth <= 8)) {
    std::copy(src, src + png.rowBytes, row);
    return;
  }
  const int wide = png.bitDepth == 16 ? 2 : 1;
  const int inChannels = png.Channels();
  const int outChannels = png.kind == PngKind::Grey ? 1 : (png.kind == PngKind::Rgb ? 3 : 4);
  for (uint32_t x = 0; x < png.width; ++x) {
    uint32_t v[4] = {0, 0, 0, 0};
    for (int c = 0; c < inChannels; ++c) v[c] = Sample(src, uint64_t{x} * inChannels + c, png.bitDepth);
    uint32_t out[4];
    if (png.kind == PngKind::Grey) {
      out[0] = v[0];
    } else if (png.kind == PngKind::GreyAlpha) {
      out[0] = out[1] = out[2] = v[0];
      out[3] = v[1];
    } else {
      out[0] = v[2];  // blue first
      out[1] = v[1];
      out[2] = v[0];
      out[3] = v[3];
    }
    for (int c = 0; c < outChannels; ++c) {
      uint8_t* at = row + (static_cast<size_t>(x) * outChannels + c) * wide;
      if (wide == 2) {
        StoreLe16(at, out[c]);
      } else {
        at[0] = static_cast<uint8_t>(out[c]);
      }
    }
  }
}

// The inverse of PngRowToBitmapRow; a change to the channel or byte order of one must be made in
// the other.
void BitmapRowToPngRow(const uint8_t* row, PngImage* png, uint32_t y) {
  uint8_t* dst = png->Row(y);
  if (png->kind == PngKind::Palette || (png->kind == PngKind::Grey && png->bitDepth <= 8)) {
    std::copy(row, row + png->rowBytes, dst);
    return;
  }
  const int wide = png->bitDepth == 16 ? 2 : 1;
  const int inChannels = png->kind == PngKind::Grey ? 1 : (png->kind == PngKind::Rgb ? 3 : 4);
  for (uint32_t x = 0; x < png->width; ++x) {
    uint32_t v[4];
    for (int c = 0; c < inChannels; ++c) {
      const uint8_t* at = row + (static_cast<size_t>(x) * inChannels + c) * wide;
      v[c] = wide == 2 ? LoadLe16(at) : at[0];
    }
    uint32_t out[4];
    int outChannels;
    if (png->kind == PngKind::Grey) {
      out[0] = v[0];
      outChannels = 1;
    } else if (png->kind == PngKind::GreyAlpha) {
      // The three colour channels hold the same level, so the first is enough; alpha is the
      // fourth.
      out[0] = v[0];
      out[1] = v[3];
      outChannels = 2;
    } else {
      out[0] = v[2];
      out[1] = v[1];
      out[2] = v[0];
      out[3] = v[3];
      outChannels = png->kind == PngKind::Rgb ? 3 : 4;
    }
    for (int c = 0; c < outChannels; ++c) {
      uint8_t* at = dst + (static_cast<size_t>(x) * outChannels + c) * wide;
      if (wide == 2) {
        StoreBe16(at, out[c]);
      } else {
        at[0] = static_cast<uint8_t>(out[c]);
      }
    }
  }
}

}  // namespace

bool PngToBitmap(const PngImage& png, BitmapRecord* record, std::string* error) {
  const int32_t depth = BitmapDepthFor(png);
  // The kernel counts a row's bytes, and the row of the turned frame, in 32 bits.
  const uint64_t rowBytes = (static_cast<uint64_t>(png.width) * static_cast<uint64_t>(depth) + 31) / 32 * 4;
  if (png.width > INT32_MAX || png.height > INT32_MAX || rowBytes > INT32_MAX) {
    *error = "the image is too wide for a bitmap";
    return false;
  }
  if (InitBitmap(record, static_cast<int32_t>(png.width), static_cast<int32_t>(png.height),
                 depth) != RESULT_OK) {
    *error = "no bitmap depth holds this PNG";
    return false;
  }
  const int32_t result = AllocateBitmap(record, STORAGE_MEMORY);
  if (result != RESULT_OK) {
    *error = std::string("no memory for the bitmap (") + ResultName(result) + ")";
    return false;
  }
  // PNG rows are stored top-down.
  record->viewPerspective = PERSPECTIVE_TOP_LEFT;
  if (png.kind == PngKind::Grey && depth == 16) record->colourOrder = COLOUR_ORDER_GREY;
  // Only depths up to 8 hold indices and need a palette; grey images get a grey one of their
  // depth.
  if (depth <= 8) {
    if (png.kind == PngKind::Palette) {
      platform::PaletteEntry entries[256] = {};
      const size_t n = std::min<size_t>(png.palette.size(), 256);
      for (size_t i = 0; i < n; ++i) entries[i] = {png.palette[i].red, png.palette[i].green, png.palette[i].blue, 0};
      // An empty palette still yields one black entry.
      record->palette = platform::CreateLogicalPalette(entries, static_cast<uint32_t>(std::max<size_t>(n, 1)));
    } else {
      record->palette = CreateGreyPalette(depth);
    }
  }
  std::vector<uint8_t> row(static_cast<size_t>(record->bytesPerLine), 0);
  for (uint32_t y = 0; y < png.height; ++y) {
    // Clears what the previous row left, so that bytes after the PNG's own row are stored as zero.
    std::fill(row.begin(), row.end(), 0);
    PngRowToBitmapRow(png, y, row.data());
    if (PutRow(record, row.data(), static_cast<int32_t>(y), record->bytesPerLine) < 0) {
      *error = "a row could not be stored in the bitmap";
      return false;
    }
  }
  return true;
}

bool BitmapToPng(BitmapRecord* record, const PngImage& like, PngImage* out, std::string* error) {
  *out = PngImage{};
  // Width and height come from the bitmap, as a turn may have exchanged them; kind, depth and
  // palette come from `like`, whose depth must be the one the bitmap was made from.
  out->width = static_cast<uint32_t>(record->width);
  out->height = static_cast<uint32_t>(record->height);
  out->kind = like.kind;
  out->bitDepth = like.bitDepth;
  out->palette = like.palette;
  out->Allocate();
  std::vector<uint8_t> row(static_cast<size_t>(record->bytesPerLine) + 8, 0);
  for (uint32_t y = 0; y < out->height; ++y) {
    const int32_t got = GetRow(record, row.data(), static_cast<int32_t>(y), record->bytesPerLine);
    if (got < 0) {
      *error = std::string("cannot read the turned bitmap (") + ResultName(got) + ")";
      return false;
    }
    BitmapRowToPngRow(row.data(), out, y);
  }
  return true;
}

// Asks for an alpha channel only; transparency given by a tRNS chunk does not count.
bool HasAlpha(const PngImage& png) {
  return png.kind == PngKind::GreyAlpha || png.kind == PngKind::Rgba;
}

// Expects an image with an alpha channel. A 16-bit RGBA pixel has 8 bytes: the first 6 go to
// `colour` and the last 2 to `alpha`, which becomes a grey image of the same size and depth.
void SplitAlpha(const PngImage& png, PngImage* colour, PngImage* alpha) {
  const size_t sample = png.bitDepth == 16 ? 2 : 1;
  const size_t colourSamples = png.kind == PngKind::Rgba ? 3 : 1;
  *colour = PngImage{};
  colour->width = png.width;
  colour->height = png.height;
  colour->kind = png.kind == PngKind::Rgba ? PngKind::Rgb : PngKind::Grey;
  colour->bitDepth = png.bitDepth;
  colour->Allocate();
  *alpha = PngImage{};
  alpha->width = png.width;
  alpha->height = png.height;
  alpha->kind = PngKind::Grey;
  alpha->bitDepth = png.bitDepth;
  alpha->Allocate();
  for (uint32_t y = 0; y < png.height; ++y) {
    const uint8_t* from = png.Row(y);
    uint8_t* toColour = colour->Row(y);
    uint8_t* toAlpha = alpha->Row(y);
    for (uint32_t x = 0; x < png.width; ++x) {
      std::copy(from, from + colourSamples * sample, toColour);
      std::copy(from + colourSamples * sample, from + (colourSamples + 1) * sample, toAlpha);
      from += (colourSamples + 1) * sample;
      toColour += colourSamples * sample;
      toAlpha += sample;
    }
  }
}

// Undoes SplitAlpha. Both images must have the same size and depth; this is not checked, and the
// rows of `alpha` are read by the width and depth of `colour`.
PngImage MergeAlpha(const PngImage& colour, const PngImage& alpha) {
  const size_t sample = colour.bitDepth == 16 ? 2 : 1;
  const size_t colourSamples = colour.kind == PngKind::Rgb ? 3 : 1;
  PngImage png;
  png.width = colour.width;
  png.height = colour.height;
  png.kind = colour.kind == PngKind::Rgb ? PngKind::Rgba : PngKind::GreyAlpha;
  png.bitDepth = colour.bitDepth;
  png.Allocate();
  for (uint32_t y = 0; y < png.height; ++y) {
    const uint8_t* fromColour = colour.Row(y);
    const uint8_t* fromAlpha = alpha.Row(y);
    uint8_t* to = png.Row(y);
    for (uint32_t x = 0; x < png.width; ++x) {
      to = std::copy(fromColour, fromColour + colourSamples * sample, to);
      to = std::copy(fromAlpha, fromAlpha + sample, to);
      fromColour += colourSamples * sample;
      fromAlpha += sample;
    }
  }
  return png;
}

}  // namespace cutconv
