#pragma once
#include "core/Symbol.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/MetaOperation.h"

#include <cstdint>

class MemberDescription;
class String;
struct TypeVersionRecord;

// Type flags. Bits not listed are kept as the getters set them.
constexpr uint32_t kTypeNotSerialized = 0x1;
constexpr uint32_t kTypeNoSizeBlock = 0x2;
constexpr uint32_t kTypeIntrinsic = 0x4;
constexpr uint32_t kTypeContainer = 0x100;
constexpr uint32_t kTypeHeapAllocated = 0x400;
constexpr uint32_t kTypeNoStateChecksum = 0x2000;
constexpr uint32_t kTypeHandle = 0x20000;
constexpr uint32_t kTypeInitialized = 0x20000000;

// Creates, copies and destroys objects of a type known only by its description. Any entry may be
// null (a type that cannot be default-constructed has no New or Construct).
struct TypeFunctionTable {
    void* (*mpNew)();
    void (*mpDelete)(void* object);
    void (*mpConstruct)(void* memory);
    void (*mpCopyConstruct)(void* memory, const void* source);
    void (*mpDestroy)(void* object);
    // Polymorphic types only: replaces (object, description) by the most-derived object and its own.
    void (*mpCastToConcrete)(void** object, TypeDescription** description);
};

// The description of one type: a static record that the type's getter fills on its first call and
// links into the registry; zero again after TypeRegistry::Shutdown, so the next getter call builds
// it anew. Main thread only: getters and lookups take no lock, and lookups reorder lists.
class TypeDescription {
public:
    const char* mpExtension = nullptr; // resource extension without the dot, or null
    const char* mpName = nullptr;      // written-out name, stored in the type-name pool
    Symbol mNameSymbol;                // Symbol of the canonical name
    uint32_t mFlags = 0;
    int32_t mSize = 0;
    TypeVersionRecord* mpVersionRecord = nullptr;
    MemberDescription* mpFirstMember = nullptr;
    OperationNode* mpFirstOperation = nullptr;
    TypeDescription* mpNext = nullptr; // registry list
    const TypeFunctionTable* mpFunctions = nullptr;
    void* mpSerializePlan = nullptr; // built on first use by the default serialiser

    constexpr TypeDescription() {}
    TypeDescription(const TypeDescription&) = delete;
    TypeDescription& operator=(const TypeDescription&) = delete;

    bool IsInitialized() const { return (mFlags & kTypeInitialized) != 0; }
    // Stores the name in the type-name pool, sets the name Symbol and kTypeInitialized, and pushes
    // the description at the head of the registry. No duplicate check: getters test the flag.
    void Initialize(const char* typeName);
    // Back to the zero state (registry shutdown).
    void Clear();

    // The canonical name; empty without a name.
    String GetTypeName() const;
    void GetTypeSymbol(Symbol& out) const;

    // Appends a member record after the last one (declaration order) and makes this its owner.
    void LinkMember(MemberDescription* member);
    // The first member whose name equals the text exactly, or null.
    MemberDescription* GetMemberDescription(const char* name) const;
    MemberDescription* GetMemberDescription(const String& name) const;

    void* New() const;
    void Delete(void* object) const;
    void Construct(void* memory) const;
    void CopyConstruct(void* memory, const void* source) const;
    void Destroy(void* object) const;
    static void CastToConcrete(void*& object, TypeDescription*& description);

    // The sub-object of the wanted base (searched through base-class members, first hit), or null.
    void* CastToBase(void* object, TypeDescription* base);
    bool IsDerivedFrom(TypeDescription* other);

    // The first installation of an id wins; later ones change nothing.
    void InstallOperation(OperationNode* node);
    // Null when the type has no such operation; a hit moves to the head of the list.
    MetaOperation GetOperation(int32_t id);

    // For every member in declaration order (no flag consulted): the member type's operation for the
    // id (move-to-front), else defaultOperation, else the member counts as answering 2; called with
    // (object + offset, member type, member, userData). True when no member answered 0.
    bool PerformOperationOnMembers(void* object, MemberDescription* member, int32_t id, MetaOperation defaultOperation,
                                   void* userData);
};
