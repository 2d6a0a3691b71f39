// The line codec's SSE2 fast paths, for cut_codec.cpp only. Each starts
// where the scalar codec stands between two packets, makes exactly the
// packets the scalar codec would make from there for as long as its
// preconditions hold, and returns where it stopped; the scalar codec then
// finishes the line. The invariant: a fast path never reads or writes a byte
// that the scalar codec would not be allowed to (each block access is
// asserted in debug builds), and it changes nothing the scalar codec reads
// afterwards except through whole packets. Without SSE2 they make no packet.
#pragma once

#include <cstdint>

namespace cut {

// Where a decode stands between packets: the next control byte's position
// and the pixels produced so far.
struct CutDecodeStep {
  uint32_t position;
  uint32_t produced;
};

// Where an encode stands between packets: the next pixel to encode and the
// position of the next packet's control byte.
struct CutEncodeStep {
  uint32_t pixel;
  uint32_t control;
};

// Decodes packets from the start of a line whose terminator is at `end`
// (the `end` + 1 bytes at `encoded` readable) into the `width` bytes at
// `line`, while each packet is sure to be valid; the packet where it stops
// may be valid or not, and is left to the scalar decoder.
CutDecodeStep DecodeCutPacketsSse2(const uint8_t* encoded, uint32_t end, uint8_t* line,
                                   uint32_t width);

// Encodes packets of the `width` pixels from `from`, into the `capacity`
// bytes at `encoded` (at least CutEncodeBound(width), and `from` a place
// between packets), while the line's end and the buffer's end are far
// enough off for whole-block reads and stores. Bytes from the returned
// control position on may hold scratch; the scalar encoder overwrites or
// clears them.
CutEncodeStep EncodeCutPacketsSse2(const uint8_t* pixels, uint32_t width, uint8_t* encoded,
                                   uint32_t capacity, CutEncodeStep from);

}  // namespace cut
