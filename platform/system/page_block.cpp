#include "platform/system/page_block.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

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

void* page_block_alloc(size_t bytes)
{
    if (bytes == 0 || bytes > SIZE_MAX / 2)
        return nullptr;
    if (bytes < PAGE_BLOCK_MAPPED_BYTES) {
        void* block = nullptr;
        if (posix_memalign(&block, 64, bytes) != 0)
            return nullptr;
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
