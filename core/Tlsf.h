#pragma once

#include <cstddef>

// Two-level segregated-fit allocator over one caller-supplied region: bounded
// time allocation and free, immediate coalescing with both neighbours, no lock
// (each user serialises its own calls).
//
// The region starts with the control structure (6536 bytes); the rest is one
// pool. Blocks are 8-aligned, at least 24 bytes, and cost 8 bytes (their size
// word) while used. A broken invariant (a double free, an overwritten size
// word) stops the program with a "tlsf:" line naming the check.
struct Tlsf;
using tlsf_t = Tlsf*;

constexpr size_t kTlsfControlBytes = 6536;
constexpr size_t kTlsfPoolOverhead = 16;

// memory must be 8-aligned. Null (with a message on stdout) otherwise.
tlsf_t tlsf_create(void* pMemory);
// Adds a pool of (bytes - 16) rounded down to 8; null when misaligned or the
// pool would hold less than one 24-byte block or 4 GB or more.
void* tlsf_add_pool(tlsf_t tlsf, void* pMemory, size_t bytes);
// tlsf_create at the start, the rest one pool; null when either step fails.
tlsf_t tlsf_init_with_pool(void* pMemory, size_t bytes);

// Null for size 0, for 4 GB or more, and when no free block is large enough.
void* tlsf_alloc(tlsf_t tlsf, size_t size);
// Null is ignored.
void tlsf_free(tlsf_t tlsf, void* pBlock);
// Grows or shrinks in place when it can; otherwise moves. Null pointer:
// allocates; size 0: frees and answers null; failure: null, old block intact.
void* tlsf_realloc(tlsf_t tlsf, void* pBlock, size_t size);
// The block's payload size; 0 for null.
size_t tlsf_usable_size(const void* pBlock);
size_t tlsf_alignment();

// Walks every block of the pool checking the physical chain and the free
// lists against each other; false at the first inconsistency (tests, fuzzing).
bool tlsf_check_pool(tlsf_t tlsf, void* pPool);
