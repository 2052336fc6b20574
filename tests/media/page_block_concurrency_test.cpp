// The blocks under the decoders' pictures and the picture buffers: a block given back is taken
// again by the next request of its size and of no other, cleared, a zero-filled block is never
// one given back, the blocks kept stay within the cache's limits and go once their sizes are no
// longer asked for, and threads that take and give blocks at once never share one
// (ThreadSanitizer runs this program too).
#include "platform/system/page_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace
{

constexpr size_t MIB = (size_t)1 << 20;

PageBlockCacheState cache_state()
{
    PageBlockCacheState state{};
    page_block_cache_state(&state);
    return state;
}

// Each test starts from an empty cache with the default limits, and leaves it so.
class PageBlockCache : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        page_block_cache_set_limits(PAGE_BLOCK_CACHE_BLOCKS, PAGE_BLOCK_CACHE_BYTES);
        page_block_cache_release();
    }
    void TearDown() override
    {
        SetUp();
    }
};

bool all_bytes(const void* block, size_t bytes, uint8_t value)
{
    const uint8_t* p = static_cast<const uint8_t*>(block);
    return std::all_of(p, p + bytes, [&](uint8_t b) { return b == value; });
}

} // namespace

TEST_F(PageBlockCache, ABlockGivenBackServesTheNextTakeOfItsSizeOnly)
{
    const size_t size = PAGE_BLOCK_CACHED_BYTES + 4096;
    uint8_t* block = static_cast<uint8_t*>(page_block_take(size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
    std::memset(block, 0x5A, size);
    page_block_give(block, size);
    EXPECT_EQ(cache_state().blocks, 1u);
    EXPECT_EQ(cache_state().bytes, size);
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_TRUE(__asan_address_is_poisoned(block + size / 2)) << "a kept block is usable";
#endif

    // A block that must be untouched, and a small block: neither of them is it.
    void* zeroed = page_block_alloc(size);
    ASSERT_NE(zeroed, nullptr);
    EXPECT_NE(zeroed, block);
    EXPECT_TRUE(all_bytes(zeroed, size, 0));
    void* small = page_block_take(PAGE_BLOCK_CACHED_BYTES - 64);
    EXPECT_NE(small, block);
    EXPECT_EQ(cache_state().blocks, 1u);

    // The same size: the block itself, with nothing of what its last holder wrote.
    uint8_t* again = static_cast<uint8_t*>(page_block_take(size));
    EXPECT_EQ(again, block);
    EXPECT_TRUE(all_bytes(again, size, 0)) << "a block shows what its last holder wrote";
    EXPECT_EQ(cache_state().blocks, 0u);
    EXPECT_EQ(cache_state().bytes, 0u);

    // A small block goes back to the heap, not to the cache.
    page_block_give(small, PAGE_BLOCK_CACHED_BYTES - 64);
    EXPECT_EQ(cache_state().blocks, 0u);
    page_block_free(zeroed, size);
    page_block_give(again, size);
    EXPECT_EQ(cache_state().blocks, 1u);
    page_block_give(nullptr, size);
    EXPECT_EQ(cache_state().blocks, 1u);

    // Another size finds none of its own: it is a new block, and the kept one goes, since its size
    // is no longer asked for.
    void* other = page_block_take(size + 4096);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(cache_state().blocks, 0u);
    EXPECT_EQ(cache_state().bytes, 0u);
    page_block_give(other, size + 4096);
    EXPECT_EQ(cache_state().blocks, 1u);
}

TEST_F(PageBlockCache, TheCacheKeepsTheLatestBlocksWithinItsLimits)
{
    page_block_cache_set_limits(3, 8 * MIB);
    std::vector<void*> given;
    for (int i = 0; i < 4; i++) {
        given.push_back(page_block_take(MIB));
        ASSERT_NE(given.back(), nullptr);
    }
    for (void* block : given)
        page_block_give(block, MIB);
    // At most three blocks: the first given went.
    EXPECT_EQ(cache_state().blocks, 3u);
    EXPECT_EQ(cache_state().bytes, 3 * MIB);

    // Six more megabytes go over eight: the oldest kept block makes room. (Blocks of other sizes
    // are made here, not taken: a take of a size the cache does not hold would empty it.)
    page_block_give(page_block_alloc(6 * MIB), 6 * MIB);
    EXPECT_EQ(cache_state().blocks, 3u);
    EXPECT_EQ(cache_state().bytes, 8 * MIB);
    // A block larger than the byte limit is never kept, and takes nothing out.
    page_block_give(page_block_alloc(9 * MIB), 9 * MIB);
    EXPECT_EQ(cache_state().blocks, 3u);
    EXPECT_EQ(cache_state().bytes, 8 * MIB);

    // The two latest of the four came through, the latest first.
    EXPECT_EQ(page_block_take(MIB), given[3]);
    EXPECT_EQ(page_block_take(MIB), given[2]);
    EXPECT_EQ(cache_state().blocks, 1u);
    page_block_give(given[3], MIB);
    page_block_give(given[2], MIB);

    // Lower limits release what lies over them; none keeps nothing.
    page_block_cache_set_limits(1, 8 * MIB);
    EXPECT_EQ(cache_state().blocks, 1u);
    EXPECT_EQ(cache_state().bytes, MIB);
    page_block_cache_set_limits(0, 8 * MIB);
    EXPECT_EQ(cache_state().blocks, 0u);
    page_block_give(page_block_take(MIB), MIB);
    EXPECT_EQ(cache_state().blocks, 0u);
    EXPECT_EQ(cache_state().bytes, 0u);
}

// A play of pictures far larger than any other (a damaged 16254 x 16254 clip), or of 4K ones,
// closes, then a 1080p stream plays: what the earlier play gave back is released by the time the
// stream holds its pictures, so the stream holds what it would alone; the stream's own blocks,
// given back, serve its next decoder.
TEST_F(PageBlockCache, AStreamAfterAnotherHoldsNoBlocksOfTheOneBefore)
{
    auto yuv420 = [](size_t width, size_t height) { return width * height * 3 / 2; };
    struct Case {
        const char* earlier;
        size_t bytes;
        size_t blocks;
        size_t kept_after_close; // for the next decoder of the same stream
    };
    const Case cases[] = {
        {"16254x16254", yuv420(16254, 16254), 1, 0},
        {"3840x2160", yuv420(3840, 2160), 8, 8},
    };
    const size_t hd = yuv420(1920, 1080);
    const size_t hd_blocks = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.earlier);
        std::vector<void*> earlier;
        for (size_t i = 0; i < c.blocks; i++) {
            earlier.push_back(page_block_take(c.bytes));
            ASSERT_NE(earlier.back(), nullptr);
        }
        for (void* block : earlier)
            page_block_give(block, c.bytes);
        EXPECT_EQ(cache_state().bytes, c.kept_after_close * c.bytes);

        std::vector<void*> stream;
        for (size_t i = 0; i < hd_blocks; i++) {
            stream.push_back(page_block_take(hd));
            ASSERT_NE(stream.back(), nullptr);
        }
        EXPECT_EQ(cache_state().bytes, 0u) << "the earlier play's blocks are still held";
        EXPECT_EQ(cache_state().blocks, 0u);
        for (void* block : stream)
            page_block_give(block, hd);
        EXPECT_EQ(cache_state().bytes, hd_blocks * hd);

        // The stream's next decoder: its own blocks again, the latest given first.
        for (size_t i = hd_blocks; i-- > 0;)
            EXPECT_EQ(page_block_take(hd), stream[i]);
        for (void* block : stream)
            page_block_give(block, hd);
        page_block_cache_release();
    }
}

// Threads take blocks of three sizes, fill them with their own mark, check that nobody else
// wrote into them, and give them back, while a fourth thread moves the limits. No block is in
// two hands at once, and the cache ends within its limits.
TEST_F(PageBlockCache, ThreadsTakingAndGivingAtOnceNeverShareABlock)
{
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 150;
    const size_t sizes[] = {MIB, MIB + 4096, 2 * MIB};
    std::atomic<int> overwritten{0};
    std::atomic<int> failed{0};
    std::atomic<int> over_limits{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++) {
        threads.emplace_back([&, t] {
            const uint8_t mark = (uint8_t)(0x10 + t);
            for (int round = 0; round < ROUNDS; round++) {
                const size_t size = sizes[(size_t)(round + t) % 3];
                uint8_t* block = static_cast<uint8_t*>(page_block_take(size));
                if (block == nullptr) {
                    failed++;
                    continue;
                }
                // The first and last pages and a line in the middle: enough to see a second owner.
                std::memset(block, mark, 4096);
                std::memset(block + size / 2, mark, 64);
                std::memset(block + size - 4096, mark, 4096);
                std::this_thread::yield();
                if (!all_bytes(block, 4096, mark) || !all_bytes(block + size / 2, 64, mark) ||
                    !all_bytes(block + size - 4096, 4096, mark))
                    overwritten++;
                page_block_give(block, size);
            }
        });
    }
    std::thread limits([&] {
        for (size_t n = 0; !done.load(); n++) {
            page_block_cache_set_limits(n % 2 ? 2 : PAGE_BLOCK_CACHE_BLOCKS, PAGE_BLOCK_CACHE_BYTES);
            PageBlockCacheState state{};
            page_block_cache_state(&state);
            if (state.blocks > state.limit_blocks || state.bytes > state.limit_bytes)
                over_limits++;
            std::this_thread::yield();
        }
    });
    for (std::thread& t : threads)
        t.join();
    done = true;
    limits.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(overwritten.load(), 0);
    EXPECT_EQ(over_limits.load(), 0);
    const PageBlockCacheState state = cache_state();
    EXPECT_LE(state.blocks, state.limit_blocks);
    EXPECT_LE(state.bytes, state.limit_bytes);
}
