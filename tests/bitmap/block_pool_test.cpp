#include "bitmap/block_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bitmap/bitmap_record.h"
#include "bitmap/compressed_store.h"
#include "bitmap/storage.h"
#include "runtime/result.h"
#include "tests/support/case_name.h"

namespace cut {
namespace {

// A pool made for a 1-bit bitmap of the given size, freed on every way out.
class Pool {
 public:
  Pool(int32_t width, int32_t height) {
    BitmapRecord record;
    EXPECT_EQ(InitBitmap(&record, width, height, 1), RESULT_OK);
    pool_ = CreatePool(&record);
  }
  ~Pool() { FreePool(pool_); }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  BlockPool* get() const { return pool_; }
  BlockPool** ref() { return &pool_; }
  PoolBlock& block(uint32_t offset) const { return *BlockAt(pool_, offset); }
  uint8_t* bytes(uint32_t offset) const {
    return reinterpret_cast<uint8_t*>(BlockWords(pool_, offset));
  }

 private:
  BlockPool* pool_ = nullptr;
};

void ExpectValid(const BlockPool* pool) {
  const char* why = nullptr;
  EXPECT_TRUE(CheckPool(pool, &why)) << why;
}

// A compressed 1-bit bitmap, released on every way out.
class CompressedBitmap {
 public:
  CompressedBitmap(int32_t width, int32_t height) {
    EXPECT_EQ(InitBitmap(&record_, width, height, 1), RESULT_OK);
    result_ = AllocateBitmap(&record_, STORAGE_COMPRESSED);
  }
  ~CompressedBitmap() { ReleaseBitmapStorage(&record_); }
  CompressedBitmap(const CompressedBitmap&) = delete;
  CompressedBitmap& operator=(const CompressedBitmap&) = delete;

  BitmapRecord* get() { return &record_; }
  int32_t result() const { return result_; }

 private:
  BitmapRecord record_{};
  int32_t result_ = 0;
};

struct PoolSizeCase {
  int32_t width, height;
  uint32_t poolSize;
};

TEST(BlockPool, CreatePoolSizeFollowsTheUncompressedSize) {
  const PoolSizeCase cases[] = {
      {1000, 1000, 262144},     // 128,000 bytes uncompressed
      {10000, 10000, 4194304},  // 12,520,000 bytes
      {1, 1, 262144},
      {16736, 1000, 262144},    // 2,092,000 bytes: need 261,512
      {16800, 1000, 4194304},   // 2,100,000 bytes: need above one granule
  };
  for (const auto& c : cases) {
    Pool pool(c.width, c.height);
    ASSERT_NE(pool.get(), nullptr);
    EXPECT_EQ(pool.get()->poolSize, c.poolSize) << c.width << "x" << c.height;
    EXPECT_EQ(pool.get()->freeHead, POOL_FIRST_BLOCK);
    EXPECT_EQ(pool.get()->lastBlock, POOL_FIRST_BLOCK);
    EXPECT_EQ(pool.block(POOL_FIRST_BLOCK).dataBytes, c.poolSize - 36);
    EXPECT_EQ(pool.block(POOL_FIRST_BLOCK).inUse, 0u);
    ExpectValid(pool.get());
  }
}

TEST(BlockPool, AllocateSplitsTheFirstFreeBlock) {
  Pool pool(1000, 1000);
  const uint32_t offset = PoolAllocate(pool.ref(), 10);
  EXPECT_EQ(offset, 12u);
  EXPECT_EQ(pool.block(12).dataBytes, 12u);
  EXPECT_EQ(pool.block(12).inUse, 1u);
  EXPECT_EQ(pool.get()->freeHead, 48u);
  EXPECT_EQ(pool.block(48).dataBytes, 262144u - 48 - 24);
  EXPECT_EQ(pool.get()->lastBlock, 48u);
  ExpectValid(pool.get());
}

TEST(BlockPool, ReleasingThreeNeighboursInAnyOrderLeavesOneFreeBlock) {
  std::array<int, 3> order = {0, 1, 2};
  do {
    Pool pool(1000, 1000);
    uint32_t blocks[3];
    for (auto& b : blocks) b = PoolAllocate(pool.ref(), 40);
    const uint32_t barrier = PoolAllocate(pool.ref(), 8);  // keeps the free tail apart
    for (int i : order) {
      PoolRelease(pool.get(), blocks[i]);
      ExpectValid(pool.get());
    }
    EXPECT_EQ(pool.block(blocks[0]).inUse, 0u);
    EXPECT_EQ(pool.block(blocks[0]).dataBytes, 3 * 40u + 2 * 24);
    EXPECT_EQ(pool.block(blocks[0]).nextBlock, barrier);
    EXPECT_EQ(pool.block(barrier).prevBlock, blocks[0]);
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(BlockPool, ResizeGrowsInPlaceIntoAFreeNeighbourAndMovesOtherwise) {
  Pool pool(1000, 1000);
  const uint32_t a = PoolAllocate(pool.ref(), 16);
  const uint32_t b = PoolAllocate(pool.ref(), 64);
  const uint32_t c = PoolAllocate(pool.ref(), 16);
  std::memset(pool.bytes(a), 0xA5, 16);
  PoolRelease(pool.get(), b);

  EXPECT_EQ(PoolResize(pool.ref(), a, 60), a);  // 16 + 24 + 64 >= 60
  EXPECT_EQ(pool.block(a).dataBytes, 60u);
  ExpectValid(pool.get());

  // c's neighbour is the large free tail: it grows in place too.
  EXPECT_EQ(PoolResize(pool.ref(), c, 5000), c);
  ExpectValid(pool.get());

  // a's neighbour is now the free rest of b, too small: a moves.
  const uint32_t moved = PoolResize(pool.ref(), a, 400);
  EXPECT_NE(moved, a);
  EXPECT_EQ(pool.block(a).inUse, 0u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(pool.bytes(moved)[i], 0xA5);
  ExpectValid(pool.get());

  // Shrinking keeps the offset and gives the excess back.
  EXPECT_EQ(PoolResize(pool.ref(), moved, 8), moved);
  EXPECT_EQ(pool.block(moved).dataBytes, 8u);
  ExpectValid(pool.get());
}

TEST(BlockPool, GrowPoolWhenNoFreeBlockIsLargeEnough) {
  Pool pool(1000, 1000);
  const uint32_t big = PoolAllocate(pool.ref(), 262144 - 36);  // takes the whole pool
  ASSERT_EQ(big, 12u);
  EXPECT_EQ(pool.get()->freeHead, 0u);
  std::memset(pool.bytes(big), 0x5A, 100);
  const uint32_t more = PoolAllocate(pool.ref(), 300000);
  ASSERT_NE(more, 0u);
  EXPECT_EQ(pool.get()->poolSize % POOL_GRANULE, 0u);
  EXPECT_EQ(pool.get()->poolSize, 2 * 262144u + 262144u);
  EXPECT_EQ(pool.bytes(big)[99], 0x5A);
  ExpectValid(pool.get());
}

TEST(BlockPool, ShrinkPoolLeavesASmallFreeTailAlone) {
  Pool pool(1000, 1000);
  // Leaves exactly 100 bytes in the free last block.
  ASSERT_NE(PoolAllocate(pool.ref(), 262108 - 100 - 24), 0u);
  ASSERT_EQ(pool.block(pool.get()->lastBlock).dataBytes, 100u);
  EXPECT_FALSE(ShrinkPool(pool.ref()));
  EXPECT_EQ(pool.get()->poolSize, 262144u);
  ExpectValid(pool.get());
}

TEST(BlockPool, ShrinkPoolCutsTheTailAndRepeatedTrimsKeepTheGap) {
  Pool pool(1000, 1000);
  const uint32_t a = PoolAllocate(pool.ref(), 1000);
  ASSERT_TRUE(ShrinkPool(pool.ref()));
  const uint32_t last = pool.get()->lastBlock;
  EXPECT_EQ(pool.block(last).dataBytes, POOL_TRIM_KEEP);
  EXPECT_EQ(pool.get()->poolSize, last + 24 + 128 + 24);
  ExpectValid(pool.get());

  // Freeing the block before the tail merges them; a second trim ends at
  // the same distance behind the last block.
  PoolRelease(pool.get(), a);
  ASSERT_TRUE(ShrinkPool(pool.ref()));
  EXPECT_EQ(pool.get()->lastBlock, 12u);
  EXPECT_EQ(pool.get()->poolSize, 12u + 24 + 128 + 24);
  ExpectValid(pool.get());

  // And the pool grows again from there.
  const uint32_t b = PoolAllocate(pool.ref(), 5000);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(pool.get()->poolSize, 262144u);
  ExpectValid(pool.get());
}

// After a trim the free last block ends 24 bytes before the pool does. The
// growth is measured from the pool's size: the old size plus the bytes
// asked for less what the free last block already holds, rounded up to a
// granule. Trimmed, the 100 x 100 bitmap's pool is 188 bytes with a free
// block of 128 at offset 12: 262,108 more bytes need 188 + 262,108 - 128 =
// 262,168, two granules; 262,084 need 262,144, one.
TEST(BlockPool, GrowAfterATrimCountsFromThePoolsSize) {
  struct GrowCase {
    uint32_t bytes;
    int32_t dataSize;
    uint32_t freeBytes;  // of the free block at offset 12 afterwards
  };
  const GrowCase cases[] = {
      {262108, 524288, 524288 - 36},
      {262084, 262144, 262144 - 36},
      {262085, 524288, 524288 - 36},
      {1000, 262144, 262144 - 36},
  };
  for (const GrowCase& c : cases) {
    CompressedBitmap bitmap(100, 100);
    ASSERT_EQ(bitmap.result(), RESULT_OK);
    BitmapRecord* record = bitmap.get();
    ASSERT_EQ(TrimPool(record), 1);
    ASSERT_EQ(record->dataSize, 188);
    EXPECT_EQ(ReservePoolSpace(record, c.bytes), 1) << c.bytes;
    EXPECT_EQ(record->dataSize, c.dataSize) << c.bytes;
    const BlockPool* pool = StoreOf(record)->pool;
    EXPECT_EQ(pool->poolSize, static_cast<uint32_t>(c.dataSize));
    EXPECT_EQ(pool->lastBlock, 12u);
    EXPECT_EQ(BlockAt(StoreOf(record)->pool, 12)->dataBytes, c.freeBytes) << c.bytes;
    ExpectValid(pool);
  }
}

TEST(BlockPool, ReserveAndTrimWorkOnCompressedBitmapsOnly) {
  EXPECT_EQ(ReservePoolSpace(nullptr, 10), RESULT_BAD_PARAMETER);
  EXPECT_EQ(TrimPool(nullptr), RESULT_BAD_PARAMETER);
  BitmapRecord unallocated;
  ASSERT_EQ(InitBitmap(&unallocated, 100, 100, 1), RESULT_OK);
  EXPECT_EQ(ReservePoolSpace(&unallocated, 10), RESULT_BAD_PARAMETER);
  EXPECT_EQ(TrimPool(&unallocated), RESULT_BAD_PARAMETER);
  BitmapRecord plain;
  ASSERT_EQ(InitBitmap(&plain, 100, 100, 1), RESULT_OK);
  ASSERT_EQ(AllocateBitmap(&plain, STORAGE_MEMORY), RESULT_OK);
  EXPECT_EQ(ReservePoolSpace(&plain, 10), RESULT_BAD_PARAMETER);
  EXPECT_EQ(TrimPool(&plain), RESULT_BAD_PARAMETER);
  ReleaseBitmapStorage(&plain);

  CompressedBitmap bitmap(100, 100);
  ASSERT_EQ(bitmap.result(), RESULT_OK);
  BitmapRecord* record = bitmap.get();
  const int32_t before = record->dataSize;
  EXPECT_EQ(ReservePoolSpace(record, 0), 0);  // already room: nothing changes
  EXPECT_EQ(record->dataSize, before);
  EXPECT_EQ(ReservePoolSpace(record, 1000000), 1);
  EXPECT_EQ(record->dataSize, static_cast<int32_t>(StoreOf(record)->pool->poolSize));
  EXPECT_GE(record->dataSize, 1000000 + 36);
  ExpectValid(StoreOf(record)->pool);
  EXPECT_EQ(TrimPool(record), 1);
  EXPECT_EQ(record->dataSize, 12 + 24 + 128 + 24);
  EXPECT_EQ(TrimPool(record), 0);
  ExpectValid(StoreOf(record)->pool);
}

struct StoreCase {
  int32_t width;
  int32_t scratchBytes;
  uint32_t pieces;              // the chain's first word; 0: no width chain
  std::vector<uint16_t> chain;  // its words
};

// The scratch buffer holds one row's worst case of alternating pixels: 2 x
// width + 8 bytes (100 pixels: 208). Rows wider than 65535 pixels get 4
// bytes more for each further 65535 pixels, for the two words that split a
// run too long for one word (65536 pixels: 131,080 + 4). The width chain's
// first word is (width + 65535) / 65535, which for 131,070 is 3 although
// the chain then holds two words 65535 (twice).
TEST(BlockPool, CompressedStoreScratchAndWidthChain) {
  const StoreCase cases[] = {
      {1, 10, 0, {}},
      {100, 208, 0, {}},
      {65535, 131078, 0, {}},
      {65536, 131084, 2, {65535, 1, 65535, 1}},
      {131070, 262152, 3, {65535, 65535, 65535, 65535}},
      {131071, 262158, 3, {65535, 65535, 1, 65535, 65535, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width));
    BitmapRecord record;
    ASSERT_EQ(InitBitmap(&record, c.width, 2, 1), RESULT_OK);
    ASSERT_TRUE(CreateCompressedStore(&record));
    CompressedStore* store = StoreOf(&record);
    EXPECT_EQ(store->scratchBytes, c.scratchBytes);
    EXPECT_NE(store->scratch, nullptr);
    EXPECT_NE(store->pool, nullptr);
    EXPECT_EQ(StoreRows(store)[1].blockOffset, 0);
    if (c.pieces == 0) {
      EXPECT_EQ(store->widthChain, nullptr);
    } else {
      ASSERT_NE(store->widthChain, nullptr);
      EXPECT_EQ(store->widthChain[0], c.pieces);
      const auto* words = reinterpret_cast<const uint16_t*>(store->widthChain + 1);
      EXPECT_EQ(std::vector<uint16_t>(words, words + c.chain.size()), c.chain);
    }
    FreeCompressedStore(&record);
    EXPECT_EQ(record.data, nullptr);
  }
}

// Allocate, resize, release, trim and grow at random, from several seeds;
// after every step the pool keeps its invariants and every live block its
// bytes.
class BlockPoolRandom : public ::testing::TestWithParam<uint32_t> {};

TEST_P(BlockPoolRandom, SequenceKeepsInvariantsAndData) {
  Pool pool(100, 10);
  std::mt19937 random(GetParam());
  std::map<uint32_t, std::vector<uint8_t>> model;
  auto fill = [&](uint32_t offset, std::vector<uint8_t>& content) {
    for (auto& b : content) b = static_cast<uint8_t>(random());
    if (!content.empty()) std::memcpy(pool.bytes(offset), content.data(), content.size());
  };
  for (int step = 0; step < 3000; ++step) {
    const uint32_t action = random() % 10;
    const uint32_t size = random() % 8 == 0 ? random() % 20000 : random() % 300;
    if (action < 4 || model.empty()) {
      const uint32_t offset = PoolAllocate(pool.ref(), size);
      ASSERT_NE(offset, 0u);
      ASSERT_EQ(model.count(offset), 0u);
      ASSERT_GE(pool.block(offset).dataBytes, size);
      std::vector<uint8_t> content(size);
      fill(offset, content);
      model[offset] = std::move(content);
    } else {
      auto it = std::next(model.begin(), random() % model.size());
      const uint32_t offset = it->first;
      std::vector<uint8_t> content = std::move(it->second);
      model.erase(it);
      if (action < 6) {
        const uint32_t resized = PoolResize(pool.ref(), offset, size);
        ASSERT_NE(resized, 0u);
        const size_t kept = std::min<size_t>(size, content.size());
        if (kept != 0) {
          ASSERT_EQ(std::memcmp(pool.bytes(resized), content.data(), kept), 0) << step;
        }
        content.resize(size);
        fill(resized, content);
        model[resized] = std::move(content);
      } else if (action < 9) {
        PoolRelease(pool.get(), offset);
      } else {
        model[offset] = std::move(content);
        if (random() % 2 == 0) {
          (void)ShrinkPool(pool.ref());
        } else {
          ASSERT_TRUE(GrowPool(pool.ref(), size));
        }
      }
    }
    const char* why = nullptr;
    ASSERT_TRUE(CheckPool(pool.get(), &why)) << "step " << step << ": " << why;
    for (const auto& [offset, content] : model) {
      ASSERT_EQ(pool.block(offset).inUse, 1u);
      if (content.empty()) continue;
      ASSERT_EQ(std::memcmp(pool.bytes(offset), content.data(), content.size()), 0)
          << "step " << step << " block " << offset;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, BlockPoolRandom, ::testing::Values(20240521u, 7u, 99991u),
                         [](const auto& info) { return "Seed" + std::to_string(info.param); });

TEST(BlockPool, CheckPoolNamesABrokenLink) {
  Pool pool(1000, 1000);
  const uint32_t a = PoolAllocate(pool.ref(), 16);
  ASSERT_NE(PoolAllocate(pool.ref(), 16), 0u);
  const char* why = nullptr;
  ASSERT_TRUE(CheckPool(pool.get(), &why));
  pool.block(a).nextBlock += 4;
  EXPECT_FALSE(CheckPool(pool.get(), &why));
  EXPECT_NE(why, nullptr);
  pool.block(a).nextBlock -= 4;
  pool.block(a).inUse = 0;  // free but not on the free list
  EXPECT_FALSE(CheckPool(pool.get(), &why));
  pool.block(a).inUse = 1;
  EXPECT_TRUE(CheckPool(pool.get(), &why));
}

}  // namespace
}  // namespace cut
