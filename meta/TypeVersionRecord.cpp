/*
 * Computes and caches a record of each type's serialised layout, with a CRC that covers nested
 * types. GetTypeVersionRecord returns the cached record or has the type's version operation fill a
 * new one. The default operation calls back into GetTypeVersionRecord for each serialised member,
 * so asking for one type also builds the records of the types below it. The member entries live in
 * a growable array that the record constructs and destroys by hand.
 */
#include "meta/TypeVersionRecord.h"

#include "core/CRC32.h"
#include "meta/MemberDescription.h"
#include "meta/TypeDescription.h"

#include <cstring>
#include <new>
#include <utility>

// The array is raw storage with only the first mMemberCount entries constructed, so those are
// destroyed one by one before the memory is released.
TypeVersionRecord::~TypeVersionRecord() {
    for (int32_t i = 0; i < mMemberCount; ++i)
        mpMembers[i].~TypeVersionMemberRecord();
    ::operator delete(mpMembers);
}

// The returned reference holds only until the next call that grows the array, which moves the
// entries.
TypeVersionMemberRecord& TypeVersionRecord::AddMember() {
    if (mMemberCount == mMemberCapacity) {
        // Capacity runs 0, 4, 8, 16, 32.
        int32_t capacity = mMemberCapacity < 5 ? mMemberCapacity + 4 : mMemberCapacity * 2;
        auto* grown = static_cast<TypeVersionMemberRecord*>(::operator new(sizeof(TypeVersionMemberRecord) * capacity));
        for (int32_t i = 0; i < mMemberCount; ++i) {
            ::new (&grown[i]) TypeVersionMemberRecord(std::move(mpMembers[i]));
            mpMembers[i].~TypeVersionMemberRecord();
        }
        ::operator delete(mpMembers);
        mpMembers = grown;
        mMemberCapacity = capacity;
    }
    return *::new (&mpMembers[mMemberCount++]) TypeVersionMemberRecord();
}

TypeVersionRecord* GetTypeVersionRecord(TypeDescription* description) {
    if (description->mpVersionRecord)
        return description->mpVersionRecord;
    auto* record = new TypeVersionRecord();
    MetaOperation operation = description->GetOperation(eMetaOpTypeVersionRecord);
    if (!operation)
        operation = &ComputeSerializedVersionInfo;
    // The result is ignored: a type that answers not applicable still gets its record cached, with
    // the default CRC of 0.
    operation(nullptr, description, nullptr, record);
    description->mpVersionRecord = record;
    return record;
}

namespace {

// Splitting by shifts keeps the CRC independent of the host's byte order: 0x11223344 is fed as 44
// 33 22 11.
uint32_t ContinueCrcLittleEndian(uint32_t crc, uint32_t value) {
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(value),
        static_cast<unsigned char>(value >> 8),
        static_cast<unsigned char>(value >> 16),
        static_cast<unsigned char>(value >> 24),
    };
    return CRC32(crc, bytes, sizeof(bytes));
}

bool TakesPartInLayout(MemberDescription* member, TypeDescription* memberType) {
    return !(member->mFlags & kMemberNotSerialized) && memberType && !(memberType->mFlags & kTypeNotSerialized);
}

} // namespace

int32_t ComputeSerializedVersionInfo(void*, TypeDescription* description, MemberDescription* member, void* userData) {
    auto* record = static_cast<TypeVersionRecord*>(userData);
    if ((description->mFlags & kTypeNotSerialized) || (member && (member->mFlags & kMemberNotSerialized)))
        return eOpNotApplicable;
    bool blocked = !(description->mFlags & kTypeNoSizeBlock);
    record->mTypeSymbol = description->mNameSymbol;
    record->mSize = description->mSize;
    record->mbBlocked = blocked;

    // The seed alone separates blocked from unblocked types, so two memberless types with the same
    // setting get equal CRCs here.
    uint32_t crc = ContinueCrcLittleEndian(0, blocked ? 0xFFFFFFFFu : 0u);
    for (MemberDescription* part = description->mpFirstMember; part; part = part->mpNext) {
        TypeDescription* partType = part->GetMemberTypeDescription();
        if (!TakesPartInLayout(part, partType))
            continue;
        TypeVersionRecord* partRecord = GetTypeVersionRecord(partType);
        TypeVersionMemberRecord& entry = record->AddMember();
        entry.mName = part->mpName;
        entry.mTypeName = partType->mpName;
        entry.mTypeSymbol = partType->mNameSymbol;
        // Either the member or its type can opt out of the size block.
        entry.mbBlocked = !(partType->mFlags & kTypeNoSizeBlock) && !(part->mFlags & kMemberNoSizeBlock);
        entry.mSize = partType->mSize;
        entry.mVersionCrc = partRecord->mVersionCrc;
        // Only the member's name and its type's CRC enter the chain. Renaming or reordering
        // members changes the result; a different type name, size or member block flag alone does
        // not.
        crc = CRC32(crc, part->mpName, strlen(part->mpName));
        crc = ContinueCrcLittleEndian(crc, partRecord->mVersionCrc);
    }
    record->mVersionCrc = crc;
    return eOpDone;
}
