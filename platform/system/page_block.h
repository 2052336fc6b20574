// Large blocks of memory for pictures: zero-filled, 64-byte aligned, released with the size
// they were asked with. Any thread.
#pragma once

#include <cstddef>

// A block of `bytes` (at least 1), all zeros. From PAGE_BLOCK_MAPPED_BYTES on it is mapped from
// the system, which hands it over without touching it: a page costs only when it is first
// written (or never, for one that is only read), and blocks of several megabytes sit on large
// pages where the system has them, so a 4K picture is first written in a few faults rather than
// thousands (on a virtual machine each fault costs microseconds). Null when there is no memory.
// Under AddressSanitizer every block comes from the heap, where a read past its end is caught.
void* page_block_alloc(size_t bytes);

// Faults in the pages of a block about to be written whole, at once rather than one by one as
// the writing reaches them: for a block whose first writing is on a path that must not wait.
void page_block_prefault(void* block, size_t bytes);

// Releases a block of page_block_alloc with the same `bytes`; accepts null.
void page_block_free(void* block, size_t bytes);

#if defined(__SANITIZE_ADDRESS__)
#define PAGE_BLOCK_MAPPED_BYTES ((size_t)-1)
#else
#define PAGE_BLOCK_MAPPED_BYTES ((size_t)1 << 20)
#endif
