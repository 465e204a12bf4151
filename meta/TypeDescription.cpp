/*
 * Implements the run-time record of a type: its name, its members, its operations and the
 * functions that create and destroy its objects. Members and operations are linked lists threaded
 * through nodes that the caller supplies and keeps alive. Member order is kept and decides the
 * order of walks, while operation order shifts with use. Base classes are stored as flagged
 * members, so casts and derivation tests are recursive walks over the member list.
 */
#include "meta/TypeDescription.h"

#include "core/String.h"
#include "meta/MemberDescription.h"
#include "meta/TypeName.h"
#include "meta/TypeRegistry.h"
#include "meta/detail/TypeNamePool.h"

#include <cstring>
#include <string_view>

void TypeDescription::Initialize(const char* typeName) {
    // The name has to be set first, because GetTypeName reads it for the symbol on the next line
    // and gives an empty string while it is null.
    mpName = InternTypeName(typeName);
    mNameSymbol = Symbol(GetTypeName().c_str());
    mFlags |= kTypeInitialized;
    TypeRegistry::PushFront(this);
}

// Pointers are dropped, not freed. Member and operation nodes are not touched, so they keep their
// own links and owner.
void TypeDescription::Clear() {
    mpExtension = nullptr;
    mpName = nullptr;
    mNameSymbol = Symbol();
    mFlags = 0;
    mSize = 0;
    mpVersionRecord = nullptr;
    mpFirstMember = nullptr;
    mpFirstOperation = nullptr;
    mpNext = nullptr;
    mpFunctions = nullptr;
    mpSerializePlan = nullptr;
}

String TypeDescription::GetTypeName() const { return mpName ? CleanTypeName(mpName) : String(); }

void TypeDescription::GetTypeSymbol(Symbol& out) const { out = Symbol(GetTypeName().c_str()); }

void TypeDescription::LinkMember(MemberDescription* member) {
    member->mpOwner = this;
    member->mpNext = nullptr;
    // Walking the links themselves, not the nodes, makes the empty list an ordinary case.
    // Appending keeps the members in the order they were linked. Link a member only once: with A
    // then B in the list, linking A again clears its mpNext, which loses B, and then points A at
    // itself, so the next walk would not end.
    MemberDescription** link = &mpFirstMember;
    while (*link)
        link = &(*link)->mpNext;
    *link = member;
}

// Only this type's own list is searched, not the members of its base classes. The match is exact
// and case-sensitive, and the first one wins.
MemberDescription* TypeDescription::GetMemberDescription(const char* name) const {
    if (!name)
        return nullptr;
    for (MemberDescription* member = mpFirstMember; member; member = member->mpNext) {
        if (member->mpName && strcmp(member->mpName, name) == 0)
            return member;
    }
    return nullptr;
}

MemberDescription* TypeDescription::GetMemberDescription(const String& name) const {
    for (MemberDescription* member = mpFirstMember; member; member = member->mpNext) {
        if (member->mpName && std::string_view(member->mpName) == std::string_view(name))
            return member;
    }
    return nullptr;
}

void* TypeDescription::New() const {
    if (!mpFunctions || !mpFunctions->mpNew)
        return nullptr;
    return mpFunctions->mpNew();
}

void TypeDescription::Delete(void* object) const {
    if (object && mpFunctions && mpFunctions->mpDelete)
        mpFunctions->mpDelete(object);
}

// Works in memory the caller provides. If the type has no such function nothing happens and
// nothing is reported, so the memory stays as it was; CopyConstruct and Destroy behave the same
// way.
void TypeDescription::Construct(void* memory) const {
    if (memory && mpFunctions && mpFunctions->mpConstruct)
        mpFunctions->mpConstruct(memory);
}

void TypeDescription::CopyConstruct(void* memory, const void* source) const {
    if (memory && source && mpFunctions && mpFunctions->mpCopyConstruct)
        mpFunctions->mpCopyConstruct(memory, source);
}

void TypeDescription::Destroy(void* object) const {
    if (object && mpFunctions && mpFunctions->mpDestroy)
        mpFunctions->mpDestroy(object);
}

void TypeDescription::CastToConcrete(void*& object, TypeDescription*& description) {
    if (!object || !description || !description->mpFunctions || !description->mpFunctions->mpCastToConcrete)
        return;
    // Both go in by address, because a new object pointer is only meaningful together with the
    // description that matches it.
    description->mpFunctions->mpCastToConcrete(&object, &description);
}

void* TypeDescription::CastToBase(void* object, TypeDescription* base) {
    if (this == base)
        return object;
    for (MemberDescription* member = mpFirstMember; member; member = member->mpNext) {
        if (!(member->mFlags & kMemberBaseClass))
            continue;
        TypeDescription* baseType = member->GetMemberTypeDescription();
        if (!baseType)
            continue;
        // Offsets add up on the way down: a base at 16 that has the wanted type at 8 inside it
        // gives object + 24. The search is depth first in member order, so a type that is a base
        // twice resolves to the first one. Pass a real object, since a null result is read as not
        // found.
        void* found = baseType->CastToBase(static_cast<char*>(object) + member->mOffset, base);
        if (found)
            return found;
    }
    return nullptr;
}

bool TypeDescription::IsDerivedFrom(TypeDescription* other) {
    // A type counts as derived from itself. Otherwise this is the walk of CastToBase without an
    // object.
    if (this == other)
        return true;
    if (!other)
        return false;
    for (MemberDescription* member = mpFirstMember; member; member = member->mpNext) {
        if (!(member->mFlags & kMemberBaseClass))
            continue;
        TypeDescription* baseType = member->GetMemberTypeDescription();
        if (baseType && baseType->IsDerivedFrom(other))
            return true;
    }
    return false;
}

void TypeDescription::InstallOperation(OperationNode* node) {
    for (OperationNode* installed = mpFirstOperation; installed; installed = installed->mpNext) {
        // The first node installed for an id stays and a later one is ignored, so a type's own
        // operation must be installed before any general one for the same id.
        if (installed->mId == node->mId)
            return;
    }
    node->mpNext = mpFirstOperation;
    mpFirstOperation = node;
}

MetaOperation TypeDescription::GetOperation(int32_t id) {
    OperationNode* previous = nullptr;
    for (OperationNode* node = mpFirstOperation; node; previous = node, node = node->mpNext) {
        if (node->mId != id)
            continue;
        if (previous) {
            // Moves the found node to the front so that repeated lookups are short: with A, B, C
            // in the list, asking for C leaves C, A, B. The node is unlinked before its mpNext is
            // overwritten, or the nodes after it would be lost. A lookup thus changes the list, so
            // do not call this while walking it.
            previous->mpNext = node->mpNext;
            node->mpNext = mpFirstOperation;
            mpFirstOperation = node;
        }
        return node->mpFunction;
    }
    return nullptr;
}

bool TypeDescription::PerformOperationOnMembers(void* object, MemberDescription*, int32_t id,
                                                MetaOperation defaultOperation, void* userData) {
    bool allAnswered = true;
    for (MemberDescription* part = mpFirstMember; part; part = part->mpNext) {
        TypeDescription* partType = part->GetMemberTypeDescription();
        if (!partType)
            continue;
        MetaOperation operation = partType->GetOperation(id);
        // The member type's own operation comes first and the caller's default is only the
        // fallback.
        if (!operation)
            operation = defaultOperation;
        if (!operation)
            continue; // counts as answered 2
        // A null object stays null for each member instead of becoming a bare offset, so an
        // operation that needs no object can still run over the types.
        void* partObject = object ? static_cast<char*>(object) + part->mOffset : nullptr;
        // The member goes along so that the operation can read its flags. A failure is remembered
        // but does not stop the walk; later members still get their turn.
        if (operation(partObject, partType, part, userData) == eOpFailed)
            allAnswered = false;
    }
    return allAnswered;
}
