#pragma once
#include <cstdint>

class TypeDescription;

// Member flags.
constexpr uint32_t kMemberNotSerialized = 0x1;
constexpr uint32_t kMemberNoSizeBlock = 0x2;
constexpr uint32_t kMemberBaseClass = 0x10;
constexpr uint32_t kMemberEnum = 0x40;
constexpr uint32_t kMemberEnumList = 0x80;
constexpr uint32_t kMemberHeapAllocated = 0x400;
constexpr uint32_t kMemberNoStateChecksum = 0x2000;
constexpr uint32_t kMemberEnumUnlinkOnly = 0x40000;
constexpr uint32_t kMemberTypeResolved = 0x10000000;

// One named value of an enum member. Getters push entries at the head, so a list runs from the
// last declared value to the first.
struct EnumDescription {
    static constexpr uint8_t kHeapAllocated = 0x4; // the entry and its name came from new / new[]

    const char* mpName = nullptr;
    uint8_t mFlags = 0;
    int32_t mValue = 0;
    EnumDescription* mpNext = nullptr;
};

using TypeDescriptionGetterFunction = TypeDescription* (*)();

// One member of a described type: a static record linked by the owner's getter, or a heap record
// (kMemberHeapAllocated) made at run time.
class MemberDescription {
public:
    const char* mpName = nullptr;
    uint64_t mOffset = 0;
    uint32_t mFlags = 0;
    TypeDescription* mpOwner = nullptr;
    MemberDescription* mpNext = nullptr;
    EnumDescription* mpFirstEnum = nullptr;
    // The getter until first resolved, then the description (kMemberTypeResolved).
    union {
        TypeDescriptionGetterFunction mpGetTypeDescription = nullptr;
        TypeDescription* mpTypeDescription;
    };

    constexpr MemberDescription() {}
    MemberDescription(const MemberDescription&) = delete;
    MemberDescription& operator=(const MemberDescription&) = delete;

    TypeDescription* GetMemberTypeDescription();
    // Back to the zero state (registry shutdown).
    void Clear();
    // Pushes a named value at the head of the list.
    void AddEnumValue(EnumDescription& entry, const char* name, int32_t value);
};
