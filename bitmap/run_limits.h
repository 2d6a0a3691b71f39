// The size facts of a compressed row's run list: the longest run one word
// holds, and the most words and packet bytes a row of a given width takes.
#pragma once

#include <cstdint>

namespace cut {

inline constexpr uint32_t RUN_WORD_MAX = 65535;  // the longest run one word holds

// The most words a run list of `width` pixels (or one section of a row
// being rebuilt) can take: one per pixel, a leading 0-run, and two more for
// every 65535 pixels of a run too long for one word (65535, 0, rest).
// For widths up to 65535 this is width + 1.
//
// The one bound of a row's run words: every list that is stored, and every
// packet that is written or accepted, has at most this many words, so every
// packet buffer of MaxRunPacketBytes(width) holds any row. PutRowRuns
// refuses longer packets and stores the others without 0-length runs
// (except a leading one and those of a split run), the form the encoders
// make; a splice keeps that form and so stays within the bound.
constexpr uint32_t MaxRunWords(uint32_t width) {
  return width == 0 ? 1 : width + 1 + 2 * ((width - 1) / RUN_WORD_MAX);
}
// Bytes of the largest RunPacket of a row of `width` pixels (2 * width + 6
// up to 65535 pixels); 64-bit, since it passes 4 GiB for the widest rows.
constexpr uint64_t MaxRunPacketBytes(uint32_t width) {
  return 4 + 2 * static_cast<uint64_t>(MaxRunWords(width));
}
// Bytes of a compressed bitmap's scratch buffer, in which a row's run list is
// built: one row's worst case, split words included, and three spare words
// after it (2 * width + 8 up to 65535 pixels).
constexpr uint64_t RunScratchBytes(uint32_t width) {
  return 2 * static_cast<uint64_t>(MaxRunWords(width)) + 6;
}

}  // namespace cut
