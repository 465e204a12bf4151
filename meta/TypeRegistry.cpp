/*
 * Keeps the descriptions in one singly linked list threaded through their mpNext fields, with a
 * file-level head pointer as the shared state. Lookups by Symbol or by extension both go through
 * FindAndMoveToFront, so a successful search also changes the list order. Shutdown walks the same
 * list, releases what hangs on each description, and drops the name pool at the end.
 */
#include "meta/TypeRegistry.h"

#include "core/String.h"
#include "core/TextBuffer.h"
#include "meta/MemberDescription.h"
#include "meta/TypeDescription.h"
#include "meta/TypeVersionRecord.h"
#include "meta/detail/CoreTypeDescriptions.h"
#include "meta/detail/TypeNamePool.h"

#include <cstring>

namespace {

TypeDescription* gpFirstDescription = nullptr;

// Unlinks (and for heap entries frees) a member's named values.
void ReleaseEnumValues(MemberDescription* member) {
    // Either enum flag allows heap entries to be deleted. With kMemberEnumUnlinkOnly alone,
    // entries are only reset, even those marked as heap allocated. With none of the three flags
    // the list is left untouched.
    bool freeHeapEntries = (member->mFlags & (kMemberEnum | kMemberEnumList)) != 0;
    if (!freeHeapEntries && !(member->mFlags & kMemberEnumUnlinkOnly))
        return;
    EnumDescription* entry = member->mpFirstEnum;
    while (entry) {
        // Read before the entry is deleted or reset, since both lose the link.
        EnumDescription* next = entry->mpNext;
        if (freeHeapEntries && (entry->mFlags & EnumDescription::kHeapAllocated)) {
            delete[] entry->mpName;
            delete entry;
        } else {
            *entry = EnumDescription();
        }
        entry = next;
    }
    member->mpFirstEnum = nullptr;
}

// Leaves the description's mpFirstMember pointing at released records, so the caller must clear or
// delete the description afterwards, as Shutdown does.
void ReleaseMembers(TypeDescription* description) {
    MemberDescription* member = description->mpFirstMember;
    while (member) {
        MemberDescription* next = member->mpNext;
        // Must come before the member is deleted or cleared, because it needs the member's flags
        // and its list head.
        ReleaseEnumValues(member);
        if (member->mFlags & kMemberHeapAllocated)
            delete member;
        else
            member->Clear();
        member = next;
    }
}

bool EqualsIgnoreAsciiCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a);
        unsigned char cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z')
            ca = ca - 'A' + 'a';
        if (cb >= 'A' && cb <= 'Z')
            cb = cb - 'A' + 'a';
        if (ca != cb)
            return false;
        // The two bytes are equal here, so a zero means both texts ended together. A shorter text
        // fails earlier, when its terminator meets a letter.
        if (ca == 0)
            return true;
    }
}

const char* const kSoundExtensions[] = {"wav", "vox", "aud", "mp3", "ogg", "aif", "wma", "wmv", "mid", "mod"};

bool IsSoundExtension(const char* extension) {
    for (const char* sound : kSoundExtensions) {
        if (strcmp(sound, extension) == 0)
            return true;
    }
    return false;
}

// Returns the first description the predicate accepts. With the list A, B, C, a hit on C leaves C,
// A, B. Code that walks the list by mpNext must not run a lookup in between, or it may skip or
// repeat entries.
template <class Match>
TypeDescription* FindAndMoveToFront(Match match) {
    TypeDescription* previous = nullptr;
    for (TypeDescription* description = gpFirstDescription; description;
         previous = description, description = description->mpNext) {
        if (!match(description))
            continue;
        // No previous entry means the hit is already the head, and relinking it would make it
        // point to itself.
        if (previous) {
            previous->mpNext = description->mpNext;
            description->mpNext = gpFirstDescription;
            gpFirstDescription = description;
        }
        return description;
    }
    return nullptr;
}

} // namespace

TypeDescription* TypeRegistry::GetFirst() { return gpFirstDescription; }

void TypeRegistry::PushFront(TypeDescription* description) {
    // Pushing a description that is already in the list would break the chain; the getters'
    // initialised flag prevents that.
    description->mpNext = gpFirstDescription;
    gpFirstDescription = description;
}

void TypeRegistry::Shutdown() {
    TypeDescription* description = gpFirstDescription;
    while (description) {
        // Saved first, because the description is deleted or cleared below.
        TypeDescription* next = description->mpNext;
        delete description->mpVersionRecord;
        description->mpVersionRecord = nullptr;
        ReleaseMembers(description);
        // A heap description's name lives in the pool like every other and goes with it.
        if (description->mFlags & kTypeHeapAllocated)
            delete description;
        else
            description->Clear();
        description = next;
    }
    gpFirstDescription = nullptr;
    // Last, since the descriptions' mpName pointers refer to texts in the pool.
    ReleaseTypeNamePool();
}

TypeDescription* FindTypeDescription(Symbol symbol) {
    TypeDescription* found =
        FindAndMoveToFront([symbol](TypeDescription* description) { return description->mNameSymbol == symbol; });
    // Only a miss on the one legacy Symbol is retried, under the current name. A type registered
    // under the legacy Symbol itself would be found first.
    if (found || symbol.mCrc64 != kLegacyPhonemeMapSymbol)
        return found;
    return FindTypeDescription(Symbol(kPhonemeMapTypeName));
}

TypeDescription* FindTypeDescriptionBySymbol(const Symbol& symbol) { return FindTypeDescription(symbol); }

TypeDescription* FindTypeDescriptionByExtension(const char* extension) {
    if (!extension || !*extension)
        return nullptr;
    TypeDescription* found = FindAndMoveToFront([extension](TypeDescription* description) {
        return description->mpExtension && EqualsIgnoreAsciiCase(description->mpExtension, extension);
    });
    // A registered extension wins over the sound fallback. The two tests differ in case: "WAV"
    // finds a type registered with "wav", but if there is none it misses the lower-case sound list
    // and gives null.
    if (found || !IsSoundExtension(extension))
        return found;
    // Still null when no "SoundData" description has been built yet.
    return FindTypeDescription(Symbol("SoundData"));
}

TypeDescription* FindTypeDescriptionByExtension(const String& extension) {
    return FindTypeDescriptionByExtension(extension.c_str());
}
