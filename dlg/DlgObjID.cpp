/*
 * Gives graph objects their identities, regenerates them through reflection and keeps the state
 * keys derived from them. Regeneration is an operation on the type descriptions: an owner takes a
 * new id and passes the call on to its members, while a link answers with an operation that
 * changes nothing. The key table is filled by AddKey and read by GetKey, with one key per kind.
 */
#include "dlg/DlgObjID.h"

#include "core/UniqueText.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"

#include <cinttypes>
#include <cstdio>

// The default constructor is constexpr, so this is constant-initialized and can already be read by
// static initializers in other files.
const DlgObjID DlgObjID::kNull;

void DlgObjID::GenerateID() { mID = Symbol::FromString(GenerateUniqueText()); }

String DlgObjID::ToScriptText() const {
    // The longest result is 8 characters of prefix, 20 digits for the largest 64-bit value and the
    // terminator, 29 in all, so it fits.
    char text[40];
    snprintf(text, sizeof(text), "dlg_id: %" PRIu64, GetValue());
    return String(text);
}

int32_t DlgObjIDOwner::MetaRegenerateIDs(void* object, TypeDescription* description, MemberDescription* member,
                                         void* userData) {
    if (!object)
        return eOpFailed;
    // The cast from void* adjusts nothing, so object must point at the DlgObjIDOwner part itself
    // and not at a derived object that holds it elsewhere.
    static_cast<DlgObjIDOwner*>(object)->mDlgObjID.GenerateID();
    return TypeRegistry::DefaultNewDlgObjIDs(object, description, member, userData);
}

namespace {

// A link keeps naming its target when ids are regenerated.
int32_t KeepLinkID(void*, TypeDescription*, MemberDescription*, void*) { return eOpDone; }

} // namespace

void DlgChainHead::Init(bool newID) {
    mDlgObjID = DlgObjID::kNull;
    mLink = DlgNodeLink();
    if (newID)
        mDlgObjID.GenerateID();
}

void DlgStatePropKeyOwner::AddKey(uint64_t base, int32_t kind, const String& text) {
    // A kept key is not remade when the owner's id changes, so the id must be settled before its
    // keys are added.
    if (mStatePropKeys.find(kind) != mStatePropKeys.end())
        return;
    Symbol key = Symbol::FromCrc(base);
    key.Concat(text.c_str());
    mStatePropKeys[kind] = key;
}

Symbol DlgStatePropKeyOwner::GetKey(int32_t kind) const {
    // The lookup adds nothing. An empty entry left for a missing kind would make AddKey take that
    // kind as done.
    auto found = mStatePropKeys.find(kind);
    return found == mStatePropKeys.end() ? Symbol() : found->second;
}

TypeDescription* TypeDescriptionGetter<DlgObjID>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgObjID> builder(sDescription);
    static MemberDescription sID;
    QV_META_MEMBER(builder, sID, DlgObjID, mID);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<DlgObjIDOwner>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgObjIDOwner> builder(sDescription);
    static MemberDescription sID;
    QV_META_MEMBER(builder, sID, DlgObjIDOwner, mDlgObjID);
    static OperationNode sRegenerate;
    builder.InstallOperation(sRegenerate, eMetaOpNewDlgObjIDs, &DlgObjIDOwner::MetaRegenerateIDs);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<DlgNodeLink>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgNodeLink> builder(sDescription);
    static MemberDescription sBase, sType;
    QV_META_BASE(builder, sBase, DlgNodeLink, DlgObjIDOwner);
    QV_META_MEMBER(builder, sType, DlgNodeLink, mRequiredCCType);
    static OperationNode sRegenerate;
    // This stands in for the operation of the DlgObjIDOwner base, which would give the link a
    // fresh id that names no node. A chain head thus gets a new id of its own while mLink still
    // points at its first node.
    builder.InstallOperation(sRegenerate, eMetaOpNewDlgObjIDs, &KeepLinkID);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<DlgChainHead>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgChainHead> builder(sDescription);
    static MemberDescription sBase, sLink;
    QV_META_BASE(builder, sBase, DlgChainHead, DlgObjIDOwner);
    QV_META_MEMBER(builder, sLink, DlgChainHead, mLink);
    return builder.Get();
}
