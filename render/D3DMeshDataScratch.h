#pragma once
// Scratch memory of mesh loading (main thread only). Blocks come from the fast temporary
// allocator while it has room, then from the mesh loader's page heap: pages of at least 512 KB,
// each filled from its used size rounded up to 4 bytes, a new page of max(512 KB, request) when no
// page has room. Blocks live until the outermost scope ends: it restores the allocator's mark and
// frees every page. Scopes nest (an index buffer read inside a mesh read opens its own).
#include <cstddef>
#include <cstdint>

class D3DMeshDataScratch {
public:
    static constexpr size_t kPageBytes = 512u * 1024u;

    // A mark of the temporary allocator; pages are freed when the outermost scope ends.
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        int32_t mMark;
    };

    // A 4-byte aligned block of `bytes` (rounded up to a multiple of 4), valid until the
    // outermost scope ends; null outside a scope or when memory runs out.
    static uint8_t* Alloc(size_t bytes);

    // Pages held now, and pages made since the process began (for tests and diagnostics).
    static int32_t GetPageCount();
    static int64_t GetPagesMade();
};
