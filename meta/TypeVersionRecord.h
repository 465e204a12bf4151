#pragma once
#include "core/String.h"
#include "core/Symbol.h"

#include <cstdint>

class MemberDescription;
class TypeDescription;

// One member's part of a serialised layout.
struct TypeVersionMemberRecord {
    String mName;
    String mTypeName; // the member type's stored (uncleaned) name
    Symbol mTypeSymbol;
    bool mbBlocked = false; // written inside a size block
    int32_t mSize = 0;
    uint32_t mVersionCrc = 0;
};

// The serialised-version record of a type, built once and owned by its description.
struct TypeVersionRecord {
    Symbol mTypeSymbol;
    uint32_t mVersionCrc = 0;
    int32_t mSize = 0;
    bool mbBlocked = false;
    TypeVersionMemberRecord* mpMembers = nullptr;
    int32_t mMemberCount = 0;
    int32_t mMemberCapacity = 0;

    TypeVersionRecord() = default;
    TypeVersionRecord(const TypeVersionRecord&) = delete;
    TypeVersionRecord& operator=(const TypeVersionRecord&) = delete;
    ~TypeVersionRecord();

    // Grows by 4 entries while fewer than 5 are held, else doubles.
    TypeVersionMemberRecord& AddMember();
};

// The stored record, built on first request through the type's version operation (or the default).
TypeVersionRecord* GetTypeVersionRecord(TypeDescription* description);

// The default version operation. userData is the TypeVersionRecord to fill. The version CRC chains
// CRC-32 over FF FF FF FF (blocked type) or 00 00 00 00, then per serialised member its name bytes
// and its type's version CRC as four little-endian bytes.
int32_t ComputeSerializedVersionInfo(void* object, TypeDescription* description, MemberDescription* member,
                                     void* userData);
