// The image data of a PNG inflated by ISA-L's igzip, where cutconv is
// built with it (x86-64): PngReader's fast way through the pixels.
#pragma once

#ifdef CUTCONV_IGZIP
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace cutconv {

inline uint32_t LoadBe32(const uint8_t* at) {
  return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

// The image data of a non-interlaced PNG from its first IDAT chunk on:
// the IDAT chunks walked (each CRC checked), their zlib stream inflated by
// igzip (adler32 checked), each row unfiltered; then the chunks after the
// image to IEND. Failures are in libpng's words, so that both inflaters
// give one message. Memory: two rows, the input buffer and igzip's state,
// whatever the file declares.
class IgzipRows {
 public:
  // `file` stands at the data of the first IDAT chunk, `length` bytes long.
  bool Start(FILE* file, uint32_t length, uint32_t width, size_t rowBytes, int bitsPerPixel,
             std::string* words) {
    file_ = file;
    padBits_ = static_cast<int>((uint64_t{rowBytes} * 8 - uint64_t{width} * bitsPerPixel) % 8);
    left_ = length;
    crc_ = crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4);
    bpp_ = static_cast<size_t>(std::max(1, bitsPerPixel / 8));
    try {
      state_ = std::make_unique<inflate_state>();
      current_.assign(rowBytes + 1, 0);
      prior_.assign(rowBytes + 1, 0);
      input_.resize(kInputBytes);
    } catch (const std::bad_alloc&) {
      *words = "out of memory";
      return false;
    }
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_ZLIB;
    return true;
  }

  // The next row's rowBytes unfiltered bytes.
  bool Row(uint8_t* row, std::string* words) {
    if (!Inflate(current_.data(), current_.size(), words)) return false;
    uint8_t* x = current_.data() + 1;
    const uint8_t* up = prior_.data() + 1;
    const size_t n = current_.size() - 1;
    switch (current_[0]) {
      case 0: break;
      case 1:
        for (size_t i = bpp_; i < n; ++i) x[i] = static_cast<uint8_t>(x[i] + x[i - bpp_]);
        break;
      case 2:
        for (size_t i = 0; i < n; ++i) x[i] = static_cast<uint8_t>(x[i] + up[i]);
        break;
      case 3:
        for (size_t i = 0; i < bpp_ && i < n; ++i) x[i] = static_cast<uint8_t>(x[i] + (up[i] >> 1));
        for (size_t i = bpp_; i < n; ++i) x[i] = static_cast<uint8_t>(x[i] + ((x[i - bpp_] + up[i]) >> 1));
        break;
      case 4:
        for (size_t i = 0; i < bpp_ && i < n; ++i) x[i] = static_cast<uint8_t>(x[i] + up[i]);
        for (size_t i = bpp_; i < n; ++i) x[i] = static_cast<uint8_t>(x[i] + Paeth(x[i - bpp_], up[i], up[i - bpp_]));
        break;
      default:
        *words = "bad adaptive filter value";
        return false;
    }
    // The unused low bits of a last byte keep what the caller's row held,
    // as libpng leaves them.
    const uint8_t padding = static_cast<uint8_t>((1u << padBits_) - 1);
    const uint8_t kept = n > 0 ? static_cast<uint8_t>(row[n - 1] & padding) : 0;
    std::memcpy(row, x, n);
    if (n > 0) row[n - 1] = static_cast<uint8_t>((row[n - 1] & ~padding) | kept);
    current_.swap(prior_);
    return true;
  }

  // After the last row: the stream's end and its checksum, the rest of the
  // IDAT chunks (their CRCs), then every chunk to IEND, as png_read_end
  // reads them. The checksum is always checked (libpng misses a wrong one
  // when it lies in a later chunk than the image's last byte); more data
  // after the image's bytes ends the inflate unchecked, as libpng only
  // warns of it.
  bool Finish(std::string* words) {
    uint8_t extra[1];
    if (!streamEnded_ && !Inflate(extra, 1, words, true)) return false;
    while (!idatsEnded_) {
      if (!SkipIdat(words)) return false;
    }
    for (;;) {
      const uint32_t length = LoadBe32(next_);
      const uint8_t* type = next_ + 4;
      if (length > 0x7fffffff) {
        *words = "PNG unsigned integer out of range";
        return false;
      }
      for (int i = 0; i < 4; ++i) {
        if (!std::isalpha(type[i])) {
          *words = "invalid chunk type";
          return false;
        }
      }
      const bool critical = (type[0] & 0x20) == 0;
      const bool known = std::memcmp(type, "IEND", 4) == 0 || std::memcmp(type, "IDAT", 4) == 0 ||
                         std::memcmp(type, "PLTE", 4) == 0;
      if (critical && !known) {
        *words = std::string(reinterpret_cast<const char*>(type), 4) + ": unknown critical chunk";
        return false;
      }
      if (critical) {
        // Read through for its CRC, which libpng checks for critical chunks.
        uLong crc = crc32(0, type, 4);
        for (uint32_t left = length; left > 0;) {
          const size_t n = std::min<size_t>(left, input_.size());
          if (std::fread(input_.data(), 1, n, file_) != n) return ReadError(words);
          crc = crc32(crc, input_.data(), static_cast<uInt>(n));
          left -= static_cast<uint32_t>(n);
        }
        uint8_t stored[4];
        if (std::fread(stored, 1, 4, file_) != 4) return ReadError(words);
        if (LoadBe32(stored) != static_cast<uint32_t>(crc)) {
          *words = std::string(reinterpret_cast<const char*>(type), 4) + ": CRC error";
          return false;
        }
        if (std::memcmp(type, "IEND", 4) == 0) return true;
      } else if (!SkipBytes(uint64_t{length} + 4, words)) {
        return false;
      }
      if (std::fread(next_, 1, 8, file_) != 8) return ReadError(words);
    }
  }

 private:
  static constexpr size_t kInputBytes = size_t{64} << 10;

  static uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
  }
  static bool ReadError(std::string* words) {
    *words = "Read Error";
    return false;
  }
  bool SkipBytes(uint64_t count, std::string* words) {
    // Skipped by reading: a seek past the end would not say the file is short.
    while (count > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(count, input_.size()));
      if (std::fread(input_.data(), 1, n, file_) != n) return ReadError(words);
      count -= n;
    }
    return true;
  }

  // Ends the current IDAT chunk (its CRC) and reads the next chunk's header
  // into next_; idatsEnded_ when it is not an IDAT chunk.
  bool NextChunk(std::string* words) {
    uint8_t stored[4];
    if (std::fread(stored, 1, 4, file_) != 4) return ReadError(words);
    if (LoadBe32(stored) != static_cast<uint32_t>(crc_)) {
      *words = "IDAT: CRC error";
      return false;
    }
    if (std::fread(next_, 1, 8, file_) != 8) return ReadError(words);
    if (std::memcmp(next_ + 4, "IDAT", 4) != 0) {
      idatsEnded_ = true;
      return true;
    }
    left_ = LoadBe32(next_);
    if (left_ > 0x7fffffff) {
      *words = "PNG unsigned integer out of range";
      return false;
    }
    crc_ = crc32(0, next_ + 4, 4);
    return true;
  }

  // Reads the rest of the IDAT chunks without inflating them.
  bool SkipIdat(std::string* words) {
    while (left_ > 0) {
      const size_t n = std::min<size_t>(left_, input_.size());
      if (std::fread(input_.data(), 1, n, file_) != n) return ReadError(words);
      crc_ = crc32(crc_, input_.data(), static_cast<uInt>(n));
      left_ -= static_cast<uint32_t>(n);
    }
    return NextChunk(words);
  }

  // Fills `out` with the next `count` bytes of the stream. Damage found
  // in the call that completes them (igzip decodes ahead; its checksum is
  // checked at the stream's end) is reported by the next call, as zlib
  // under libpng would find it only then.
  // With `toEnd`, the one byte asked for is past the image: the stream's
  // end instead of it is success.
  bool Inflate(uint8_t* out, size_t count, std::string* words, bool toEnd = false) {
    inflate_state& z = *state_;
    size_t have = 0;
    while (have < count) {
      if (!damage_.empty()) {
        *words = damage_;
        return false;
      }
      if (streamEnded_) {
        if (toEnd) return true;
        *words = "Not enough image data";
        return false;
      }
      if (z.avail_in == 0) {
        while (left_ == 0 && !idatsEnded_) {
          if (!NextChunk(words)) return false;
        }
      }
      // With the IDAT chunks at their end, igzip is still called: it may
      // hold the stream's last bits.
      if (z.avail_in == 0 && !idatsEnded_) {
        const size_t n = std::min<size_t>(left_, input_.size());
        if (std::fread(input_.data(), 1, n, file_) != n) return ReadError(words);
        crc_ = crc32(crc_, input_.data(), static_cast<uInt>(n));
        left_ -= static_cast<uint32_t>(n);
        z.next_in = input_.data();
        z.avail_in = static_cast<uint32_t>(n);
      }
      z.next_out = out + have;
      z.avail_out = static_cast<uint32_t>(count - have);
      const uint32_t inBefore = z.avail_in, outBefore = z.avail_out;
      const int result = isal_inflate(&z);
      have = count - z.avail_out;
      if (result < 0) {
        damage_ = result == ISAL_INCORRECT_CHECKSUM ? "incorrect data check" : "invalid image data";
        if (have == count) return true;
        *words = damage_;
        return false;
      }
      if (z.block_state == ISAL_BLOCK_FINISH) {
        streamEnded_ = true;
      } else if (z.avail_in == inBefore && z.avail_out == outBefore) {
        // No progress: the image data ends early, or the stream stalls.
        *words = idatsEnded_ ? "Not enough image data" : "invalid image data";
        return false;
      }
    }
    return true;
  }

  FILE* file_ = nullptr;
  uint32_t left_ = 0;        // bytes of the current IDAT chunk not yet read
  uLong crc_ = 0;            // the current IDAT chunk's CRC so far
  uint8_t next_[8] = {};     // the header of the chunk after the last read
  bool idatsEnded_ = false;  // next_ holds the first chunk after the IDAT chunks
  bool streamEnded_ = false;
  std::string damage_;       // what igzip found wrong in the stream
  size_t bpp_ = 1;           // bytes per complete pixel, at least one
  int padBits_ = 0;          // unused bits at the end of a row
  std::unique_ptr<inflate_state> state_;
  std::vector<uint8_t> current_, prior_;  // filter byte and row
  std::vector<uint8_t> input_;
};

}  // namespace cutconv
#endif
