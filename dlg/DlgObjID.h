#pragma once
// Identities inside a dialog graph. Every node, child, folder and condition carries a DlgObjID (a
// Symbol); objects name each other by id, never by pointer. The null id is the Symbol of
// "_*_**_TheEnd_**_*_". Links (DlgNodeLink) name their target through the id they inherit; a chain
// head names its own id and links to the first node of its chain.
//
// Also the table of run-time state keys made from the owner's id, a base of every node and child. Main thread only.
#include "core/Map.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/UID.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"

#include <cstdint>

class MemberDescription;
class TypeDescription;

struct DlgObjID {
    static constexpr uint64_t kNullValue = 0x988D0903F713877BULL;
    static const DlgObjID kNull;

    constexpr DlgObjID() : mID(Symbol::FromCrc(kNullValue)) {}
    constexpr explicit DlgObjID(Symbol id) : mID(id) {}

    uint64_t GetValue() const { return mID.mCrc64; }
    bool IsNull() const { return mID.mCrc64 == kNullValue; }
    // A new value: the Symbol of a per-process unique text.
    void GenerateID();
    // "dlg_id: " and the value in unsigned decimal.
    String ToScriptText() const;

    bool operator==(const DlgObjID& other) const { return mID.mCrc64 == other.mID.mCrc64; }
    bool operator!=(const DlgObjID& other) const { return mID.mCrc64 != other.mID.mCrc64; }

    Symbol mID;
};

struct DlgObjIDLess {
    bool operator()(const DlgObjID& a, const DlgObjID& b) const { return a.GetValue() < b.GetValue(); }
};

struct DlgObjIDHash {
    size_t operator()(const DlgObjID& id) const { return size_t(id.GetValue() ^ (id.GetValue() >> 32)); }
};

class DlgObjIDOwner {
public:
    DlgObjIDOwner() = default;
    explicit DlgObjIDOwner(const DlgObjID& id) : mDlgObjID(id) {}
    DlgObjIDOwner(const DlgObjIDOwner&) = default;
    DlgObjIDOwner& operator=(const DlgObjIDOwner&) = default;
    virtual ~DlgObjIDOwner() = default;

    const DlgObjID& GetID() const { return mDlgObjID; }

    // eMetaOpNewDlgObjIDs: a new own id, then the member walk (links keep their targets).
    static int32_t MetaRegenerateIDs(void* object, TypeDescription* description, MemberDescription* member,
                                     void* userData);

    DlgObjID mDlgObjID;
};

class DlgNodeLink : public DlgObjIDOwner {
public:
    DlgNodeLink() = default;
    explicit DlgNodeLink(const DlgObjID& target, int32_t requiredCCType = 1)
        : DlgObjIDOwner(target), mRequiredCCType(requiredCCType) {}

    int32_t mRequiredCCType = 1;
};

class DlgChainHead : public DlgObjIDOwner {
public:
    // Own id null, link (null, 1); with newID a generated own id.
    void Init(bool newID);

    DlgNodeLink mLink;
};

class DlgStatePropKeyOwner {
public:
    DlgStatePropKeyOwner() = default;
    DlgStatePropKeyOwner(const DlgStatePropKeyOwner&) = default;
    DlgStatePropKeyOwner& operator=(const DlgStatePropKeyOwner&) = default;
    virtual ~DlgStatePropKeyOwner() = default;

    // The first key made for a kind stays: the text's Symbol continued from the owner's id value.
    void AddKey(uint64_t base, int32_t kind, const String& text);
    // The empty Symbol for a kind never added.
    Symbol GetKey(int32_t kind) const;

private:
    Map<int32_t, Symbol> mStatePropKeys;
};

QV_TYPE_NAME(DlgObjID, "DlgObjID");
QV_TYPE_NAME(DlgObjIDLess, "DlgObjIDLess");
QV_TYPE_NAME(DlgObjIDOwner, "DlgObjIDOwner");
QV_TYPE_NAME(DlgNodeLink, "DlgNodeLink");
QV_TYPE_NAME(DlgChainHead, "DlgChainHead");
QV_DECLARE_TYPE_DESCRIPTION(DlgObjID);
QV_DECLARE_TYPE_DESCRIPTION(DlgObjIDOwner);
QV_DECLARE_TYPE_DESCRIPTION(DlgNodeLink);
QV_DECLARE_TYPE_DESCRIPTION(DlgChainHead);
