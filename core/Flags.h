/*
 * Wraps a 32-bit word so that flag bits are tested and changed through unsigned masks.
 */
#pragma once
#include <cstdint>

// A 32-bit flag word (property sets keep theirs in one).
struct Flags {
    int32_t mFlags = 0;

    // One shared bit is enough: flags 4 with mask 6 gives true.
    bool Test(uint32_t mask) const { return (uint32_t(mFlags) & mask) != 0; }
    void Set(uint32_t mask) { mFlags = int32_t(uint32_t(mFlags) | mask); }
    void Clear(uint32_t mask) { mFlags = int32_t(uint32_t(mFlags) & ~mask); }
    void Set(uint32_t mask, bool on) { on ? Set(mask) : Clear(mask); }

    friend constexpr bool operator==(const Flags&, const Flags&) = default;
};

static_assert(sizeof(Flags) == 4, "Flags is one 32-bit word");
