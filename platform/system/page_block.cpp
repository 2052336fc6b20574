#include "platform/system/page_block.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

// The size of a large page on the machines we run on; a block this large or more starts on one.
static const size_t LARGE_PAGE = (size_t)2 << 20;

static size_t round_up(size_t n, size_t to)
{
    return (n + to - 1) / to * to;
}

// The mapped length of a block: whole pages.
static size_t mapped_length(size_t bytes)
{
    return round_up(bytes, 4096);
}

// A new block; from the heap it is cleared only when `zeroed` (a mapping always comes cleared).
static void* page_block_new(size_t bytes, int zeroed)
{
    if (bytes == 0 || bytes > SIZE_MAX / 2)
        return nullptr;
    if (bytes < PAGE_BLOCK_MAPPED_BYTES) {
        void* block = nullptr;
        if (posix_memalign(&block, 64, bytes) != 0)
            return nullptr;
        if (zeroed)
            std::memset(block, 0, bytes);
        return block;
    }
    const size_t length = mapped_length(bytes);
    if (length < LARGE_PAGE) {
        void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return block == MAP_FAILED ? nullptr : block;
    }
    // Mapped a large page longer, then trimmed to a start on a large page boundary.
    const size_t span = length + LARGE_PAGE;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const uintptr_t start = (uintptr_t)mapped;
    const uintptr_t aligned = round_up(start, LARGE_PAGE);
    if (aligned > start)
        munmap(mapped, aligned - start);
    const uintptr_t end = aligned + length;
    if (start + span > end)
        munmap((void*)end, start + span - end);
    // Advice only: where the system has no large pages the block is made of small ones.
    madvise((void*)aligned, length, MADV_HUGEPAGE);
    return (void*)aligned;
}

// A kept block is out of bounds until it is taken again: under AddressSanitizer a use of a
// block after it was given back is caught as a use after its free would be.
static void kept_hide(void* block, size_t bytes)
{
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(block, bytes);
#else
    (void)block;
    (void)bytes;
#endif
}

static void kept_show(void* block, size_t bytes)
{
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(block, bytes);
#else
    (void)block;
    (void)bytes;
#endif
}

namespace
{

struct KeptBlock {
    void* block;
    size_t bytes;
};

// The blocks given back, the least recently given first. The lock guards every field; blocks are
// mapped, cleared and released outside it.
struct BlockCache {
    std::mutex lock;
    KeptBlock kept[PAGE_BLOCK_CACHE_SLOTS] = {};
    size_t count = 0;
    size_t bytes = 0;
    size_t limit_blocks = PAGE_BLOCK_CACHE_BLOCKS;
    size_t limit_bytes = PAGE_BLOCK_CACHE_BYTES;
};

// Never destroyed: threads may give blocks back while the program exits. What it keeps is
// released at exit all the same: the leak check of a sanitizer build, which runs after, would
// otherwise read every kept block through in its search for pointers.
BlockCache& block_cache()
{
    static BlockCache* cache = [] {
        BlockCache* made = new BlockCache();
        std::atexit(page_block_cache_release);
        return made;
    }();
    return *cache;
}

// Takes row i out of the cache. Under the lock.
KeptBlock cache_remove(BlockCache& cache, size_t i)
{
    const KeptBlock row = cache.kept[i];
    std::memmove(&cache.kept[i], &cache.kept[i + 1], (cache.count - i - 1) * sizeof(KeptBlock));
    cache.count--;
    cache.bytes -= row.bytes;
    return row;
}

// Moves the oldest rows into `out` until `blocks` more blocks and `bytes` more bytes fit in the
// limits. Returns how many rows went. Under the lock.
size_t cache_evict(BlockCache& cache, size_t blocks, size_t bytes, KeptBlock* out)
{
    size_t n = 0;
    while (cache.count > 0 &&
           (cache.count + blocks > cache.limit_blocks || cache.bytes + bytes > cache.limit_bytes))
        out[n++] = cache_remove(cache, 0);
    return n;
}

// Moves every row into `out`. Returns how many went. Under the lock.
size_t cache_empty(BlockCache& cache, KeptBlock* out)
{
    size_t n = 0;
    while (cache.count > 0)
        out[n++] = cache_remove(cache, 0);
    return n;
}

void release_rows(const KeptBlock* rows, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        kept_show(rows[i].block, rows[i].bytes);
        page_block_free(rows[i].block, rows[i].bytes);
    }
}

} // namespace

void* page_block_alloc(size_t bytes)
{
    return page_block_new(bytes, 1);
}

void* page_block_take(size_t bytes)
{
    if (bytes >= PAGE_BLOCK_CACHED_BYTES) {
        BlockCache& cache = block_cache();
        KeptBlock found = {nullptr, 0};
        KeptBlock stale[PAGE_BLOCK_CACHE_SLOTS] = {};
        size_t stale_count = 0;
        {
            std::lock_guard<std::mutex> guard(cache.lock);
            // The most recently given first: its pages are the likeliest still in the caches.
            for (size_t i = cache.count; i-- > 0;) {
                if (cache.kept[i].bytes == bytes) {
                    found = cache_remove(cache, i);
                    break;
                }
            }
            // A size the cache holds no block of: the play has moved on to another stream or
            // picture size, and what is kept is of sizes it left, which it would hold in memory
            // unused until later blocks pushed them out.
            if (found.block == nullptr)
                stale_count = cache_empty(cache, stale);
        }
        release_rows(stale, stale_count);
        if (found.block != nullptr) {
            // Its pages are in memory: clearing them costs far less than faulting in new ones,
            // and no picture of an earlier stream shows where a decoder leaves a part unwritten.
            kept_show(found.block, found.bytes);
            std::memset(found.block, 0, bytes);
            return found.block;
        }
    }
    // A new block of a size that is kept comes from a fresh mapping: ours, or under
    // AddressSanitizer its allocator's, which maps every block this large anew and releases it
    // whole; clearing it would only fault in its pages ahead of the decoder, one block at a time
    // under the pool's lock. A smaller one may be heap memory another picture had.
    return page_block_new(bytes, bytes < PAGE_BLOCK_CACHED_BYTES);
}

void page_block_give(void* block, size_t bytes)
{
    if (block == nullptr)
        return;
    BlockCache& cache = block_cache();
    KeptBlock evicted[PAGE_BLOCK_CACHE_SLOTS];
    size_t evicted_count = 0;
    int kept = 0;
    if (bytes >= PAGE_BLOCK_CACHED_BYTES) {
        kept_hide(block, bytes);
        std::lock_guard<std::mutex> guard(cache.lock);
        if (cache.limit_blocks > 0 && bytes <= cache.limit_bytes) {
            evicted_count = cache_evict(cache, 1, bytes, evicted);
            cache.kept[cache.count++] = KeptBlock{block, bytes};
            cache.bytes += bytes;
            kept = 1;
        }
    }
    if (!kept) {
        kept_show(block, bytes);
        page_block_free(block, bytes);
    }
    release_rows(evicted, evicted_count);
}

void page_block_prefault(void* block, size_t bytes)
{
    if (block == nullptr || bytes < PAGE_BLOCK_MAPPED_BYTES)
        return; // a heap block was written when it was cleared
#if defined(MADV_POPULATE_WRITE)
    if (madvise(block, mapped_length(bytes), MADV_POPULATE_WRITE) == 0)
        return;
#endif
    // Older systems: a write of a zero to each page (the block is all zeros) faults it in.
    volatile unsigned char* bytes_of = (volatile unsigned char*)block;
    for (size_t at = 0; at < bytes; at += 4096)
        bytes_of[at] = 0;
}

void page_block_free(void* block, size_t bytes)
{
    if (block == nullptr)
        return;
    if (bytes < PAGE_BLOCK_MAPPED_BYTES)
        std::free(block);
    else
        munmap(block, mapped_length(bytes));
}

void page_block_cache_state(PageBlockCacheState* state)
{
    BlockCache& cache = block_cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    state->blocks = cache.count;
    state->bytes = cache.bytes;
    state->limit_blocks = cache.limit_blocks;
    state->limit_bytes = cache.limit_bytes;
}

void page_block_cache_set_limits(size_t blocks, size_t bytes)
{
    BlockCache& cache = block_cache();
    KeptBlock evicted[PAGE_BLOCK_CACHE_SLOTS];
    size_t evicted_count = 0;
    {
        std::lock_guard<std::mutex> guard(cache.lock);
        cache.limit_blocks = blocks < PAGE_BLOCK_CACHE_SLOTS ? blocks : PAGE_BLOCK_CACHE_SLOTS;
        cache.limit_bytes = bytes;
        evicted_count = cache_evict(cache, 0, 0, evicted);
    }
    release_rows(evicted, evicted_count);
}

void page_block_cache_release()
{
    BlockCache& cache = block_cache();
    KeptBlock released[PAGE_BLOCK_CACHE_SLOTS];
    size_t n = 0;
    {
        std::lock_guard<std::mutex> guard(cache.lock);
        n = cache_empty(cache, released);
    }
    release_rows(released, n);
}
