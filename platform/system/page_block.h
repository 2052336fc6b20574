// Large blocks of memory for pictures: 64-byte aligned, released with the size they were asked
// with. Any thread.
//
// Two kinds of callers. A surface that may be shown, or only sampled, before anything is written
// into it wants its block zero-filled and untouched (page_block_alloc). A picture that is written
// before it is read (a decoded picture, a converted one) will touch its pages anyway, and a play
// asks for such blocks of one size again and again (each decoder that opens on a stream):
// page_block_take hands it a block of that size given back a moment ago, whose pages are already
// in memory, cleared, rather than a new mapping that the system must clear page by page as the
// picture is first written.
#pragma once

#include <cstddef>

// A block of `bytes` (at least 1), all zeros. From PAGE_BLOCK_MAPPED_BYTES on it is mapped from
// the system, which hands it over without touching it: a page costs only when it is first
// written (or never, for one that is only read), and blocks of several megabytes sit on large
// pages where the system has them, so a 4K picture is first written in a few faults rather than
// thousands (on a virtual machine each fault costs microseconds). Null when there is no memory.
// Under AddressSanitizer every block comes from the heap, where a read past its end is caught.
// Never a block given back for reuse: that one would have to be cleared, and its pages are in
// memory whether it is used or not.
void* page_block_alloc(size_t bytes);

// A block of `bytes` (at least 1) for a caller that will write it: the block of that size given
// back last (page_block_give), cleared, when one is kept, else a new block made as
// page_block_alloc makes it (under AddressSanitizer a large one holds what its allocator fills
// new memory with). Never anything an earlier holder wrote: a decoder that leaves part of a
// picture unwritten (a slice lost, a damaged stream) shows there what a new block shows, not
// another file's picture. A take of a size that the cache holds no block of releases every kept
// block: the sizes it holds are no longer asked for. Null when there is no memory.
void* page_block_take(size_t bytes);

// Gives a block back with its `bytes`: one of PAGE_BLOCK_CACHED_BYTES and more is kept for the
// next page_block_take of that size, the least recently given being released when the cache
// would hold more than its limits; a smaller one is released at once. Any block of this header
// may be given back. Accepts null.
void page_block_give(void* block, size_t bytes);

// Faults in the pages of a block about to be written whole, at once rather than one by one as
// the writing reaches them: for a block whose first writing is on a path that must not wait.
void page_block_prefault(void* block, size_t bytes);

// Releases a block with the same `bytes` it was made with; accepts null. Never kept for reuse.
void page_block_free(void* block, size_t bytes);

// What the cache of given-back blocks holds now, and its limits: at most `limit_blocks` blocks
// and `limit_bytes` bytes (a block larger than that is never kept).
struct PageBlockCacheState {
    size_t blocks;
    size_t bytes;
    size_t limit_blocks;
    size_t limit_bytes;
};
void page_block_cache_state(PageBlockCacheState* state);

// Sets the cache's limits (blocks at most PAGE_BLOCK_CACHE_SLOTS), releasing what lies over the
// new ones; 0 blocks keeps nothing. For tests; the defaults serve the player.
void page_block_cache_set_limits(size_t blocks, size_t bytes);

// Releases every kept block.
void page_block_cache_release();

#if defined(__SANITIZE_ADDRESS__)
#define PAGE_BLOCK_MAPPED_BYTES ((size_t)-1)
#else
#define PAGE_BLOCK_MAPPED_BYTES ((size_t)1 << 20)
#endif

// Blocks of this size and more are kept for reuse when given back (in every build, so that a
// sanitizer build runs the same code; smaller ones are what the heap keeps itself).
#define PAGE_BLOCK_CACHED_BYTES ((size_t)1 << 20)

// The cache's default limits: the blocks a closing decoder gives back are found by the next one
// of the stream, for pictures up to 4K (3840 x 2160 in 4:2:0 is 12.5 MB a block). What the cache
// holds is memory the play does not use, so it stays small beside a play's own: blocks of larger
// pictures (16254 x 16254 is 396 MB) are released when they are given back.
#define PAGE_BLOCK_CACHE_BLOCKS ((size_t)8)
#define PAGE_BLOCK_CACHE_BYTES ((size_t)1 << 27)
#define PAGE_BLOCK_CACHE_SLOTS ((size_t)64)
