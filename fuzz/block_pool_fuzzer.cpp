// The block pool under random operation sequences: allocate, resize,
// release, grow and shrink, with the pool checker after every step and the
// bytes of every live block against a model.
//
// The first two bytes pick the bitmap size the pool is made for (its start
// size); the rest is the sequence.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "bitmap/bitmap_record.h"
#include "bitmap/block_pool.h"

using namespace cut;

namespace {

// Applies fuzz-chosen operations to a block pool and mirrors them in a map from block offset to
// expected bytes. Comparing all live blocks after each step exposes damage to a neighbour at the
// step that caused it. Calls that take the pool's address can replace the pointer, so blocks are
// kept as offsets and turned into addresses only when used. A failed REQUIRE traps, which the
// fuzzer records as a crash.
#define REQUIRE(condition) \
  do {                     \
    if (!(condition)) __builtin_trap(); \
  } while (0)

uint8_t* BlockBytes(BlockPool* pool, uint32_t offset) {
  return reinterpret_cast<uint8_t*>(BlockWords(pool, offset));
}

// Writes the same pattern to the model and the block, without changing the size. Bytes step by 7
// modulo 256, so seed 250 gives 250, 1, 8, and shifted data no longer matches.
void Fill(BlockPool* pool, uint32_t offset, std::vector<uint8_t>& content, uint8_t seed) {
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(seed + i * 7);
  if (!content.empty()) std::memcpy(BlockBytes(pool, offset), content.data(), content.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  BitmapRecord record{};
  REQUIRE(InitBitmap(&record, input.ConsumeIntegralInRange<int32_t>(1, 4000),
                     input.ConsumeIntegralInRange<int32_t>(1, 400), 1) == RESULT_OK);
  BlockPool* pool = CreatePool(&record);
  // No pool means nothing to test or free, so the input ends without a crash.
  if (pool == nullptr) return 0;
  std::map<uint32_t, std::vector<uint8_t>> model;

  for (int step = 0; step < 200 && input.remaining_bytes() > 0; ++step) {
    const int action = input.ConsumeIntegralInRange<int>(0, 9);
    const uint32_t bytes = input.ConsumeBool() ? input.ConsumeIntegralInRange<uint32_t>(0, 300)
                                               : input.ConsumeIntegralInRange<uint32_t>(0, 70000);
    const auto seed = input.ConsumeIntegral<uint8_t>();
    // Actions 0 to 3 allocate, 4 and 5 resize, 6 and 7 release, 8 grows and 9 shrinks. An empty
    // model forces an allocation, which also keeps model.size() - 1 below from wrapping.
    if (action < 4 || model.empty()) {
      const uint32_t offset = PoolAllocate(&pool, bytes);
      // Offset 0 means failure, and a request for 0 bytes must still get a block.
      REQUIRE(offset != 0);
      REQUIRE(model.count(offset) == 0);
      REQUIRE(BlockAt(pool, offset)->inUse == 1 && BlockAt(pool, offset)->dataBytes >= bytes);
      std::vector<uint8_t> content(bytes);
      Fill(pool, offset, content, seed);
      model[offset] = std::move(content);
    } else if (action < 8) {
      auto it = std::next(model.begin(), input.ConsumeIntegralInRange<size_t>(0, model.size() - 1));
      const uint32_t offset = it->first;
      std::vector<uint8_t> content = std::move(it->second);
      // Erased first because the resize may return the same offset; the count check then catches
      // only a clash with another live block.
      model.erase(it);
      if (action < 6) {
        const uint32_t resized = PoolResize(&pool, offset, bytes);
        REQUIRE(resized != 0);
        REQUIRE(model.count(resized) == 0);
        // Only the common prefix must survive: 300 bytes resized to 100, or 100 to 300, both keep
        // 100.
        const size_t kept = std::min<size_t>(bytes, content.size());
        REQUIRE(kept == 0 || std::memcmp(BlockBytes(pool, resized), content.data(), kept) == 0);
        content.resize(bytes);
        Fill(pool, resized, content, seed);
        model[resized] = std::move(content);
      } else {
        PoolRelease(pool, offset);
      }
    } else if (action == 8) {
      REQUIRE(GrowPool(&pool, bytes));
    } else {
      (void)ShrinkPool(&pool);  // a pool without a large free tail stays as it is
    }
    const char* why = nullptr;
    REQUIRE(CheckPool(pool, &why));
    for (const auto& [offset, content] : model) {
      REQUIRE(offset >= POOL_FIRST_BLOCK && offset + POOL_BLOCK_HEADER <= pool->poolSize);
      REQUIRE(BlockAt(pool, offset)->inUse == 1);
      REQUIRE(BlockAt(pool, offset)->dataBytes >= content.size());
      REQUIRE(content.empty() ||
              std::memcmp(BlockBytes(pool, offset), content.data(), content.size()) == 0);
    }
  }
  FreePool(pool);
  return 0;
}
