/*
 * Resolves a member's type on first use and caches it in place, and resets member records and
 * links their enum values.
 */
#include "meta/MemberDescription.h"

TypeDescription* MemberDescription::GetMemberTypeDescription() {
    if (mFlags & kMemberTypeResolved)
        return mpTypeDescription;
    if (!mpGetTypeDescription)
        return nullptr;
    // The getter shares storage with the description, so it must be called before the store below
    // overwrites it.
    TypeDescription* description = mpGetTypeDescription();
    mpTypeDescription = description;
    mFlags |= kMemberTypeResolved;
    return description;
}

void MemberDescription::Clear() {
    mpName = nullptr;
    mOffset = 0;
    mFlags = 0;
    mpOwner = nullptr;
    mpNext = nullptr;
    mpFirstEnum = nullptr;
    mpGetTypeDescription = nullptr;
}

void MemberDescription::AddEnumValue(EnumDescription& entry, const char* name, int32_t value) {
    entry.mpName = name;
    entry.mValue = value;
    entry.mpNext = mpFirstEnum;
    mpFirstEnum = &entry;
}
