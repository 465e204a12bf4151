/*
 * Stores and walks the children of dialog nodes and folders through the meta system. Each child is
 * written as its class's type Symbol followed by its body, so a read can look up the class, make
 * the object and fill it through that class's description. A set holds only base pointers, so its
 * operations pass serialisation, id renewal, type collection and checksums on to each child by the
 * child's own type. The getters at the end fill each description on first request and hand out the
 * same one afterwards.
 */
#include "dlg/DlgChild.h"

#include "core/ConsoleGuards.h"
#include "core/ConsoleCategory.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/UIDReflection.h"
#include "meta/TypeRegistry.h"

#include <cinttypes>

namespace {

// A stored type Symbol and count take at least these bytes each.
constexpr uint32_t kSymbolBytes = 12;

// Both signs of failure count, since a stream can hold an error although the operation's result is
// not eOpFailed.
bool StreamOk(int32_t result, MetaStream& stream) { return result != eOpFailed && !stream.HasError(); }

} // namespace

// Answers the base part but also hands out the complete object and its type, because deletion has
// to go through the type that made it. Both outputs are nulled first and set only after a full
// read. A null answer with whole set therefore means that the object was read but has no reachable
// base part, and the caller must free it.
void* ReadDlgPolymorphic(MetaStream& stream, TypeDescription* base, void** whole, TypeDescription** type) {
    *whole = nullptr;
    *type = nullptr;
    Symbol symbol;
    if (!StreamOk(PerformMetaOperation(&symbol, GetTypeDescription<Symbol>(), nullptr, eMetaOpSerialize, &stream),
                  stream))
        return nullptr;
    TypeDescription* found = FindTypeDescription(symbol);
    // The class check comes before New, so a Symbol naming a type outside the base creates
    // nothing. A null from New takes the same error path as an unknown type.
    void* object = found && found->IsDerivedFrom(base) ? found->New() : nullptr;
    if (!object) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryDlgSystem,
                      "\"%s\": stored type 0x%016" PRIX64 " is no dialog-graph class", stream.GetName().c_str(),
                      symbol.mCrc64);
        stream.SetReportedError();
        return nullptr;
    }
    if (!StreamOk(PerformMetaOperation(object, found, nullptr, eMetaOpSerialize, &stream), stream)) {
        // The object is freed here because whole and type are still null, so the caller has no
        // means of doing it.
        found->Delete(object);
        stream.SetError();
        return nullptr;
    }
    *whole = object;
    *type = found;
    // With several base classes the wanted part need not start at the object's own address, hence
    // the cast through the description.
    return found->CastToBase(object, base);
}

// The object must be the address of the complete object, not of a base part, because it is handled
// as an instance of exactly this type.
bool WriteDlgPolymorphic(MetaStream& stream, void* object, TypeDescription* type) {
    Symbol symbol;
    type->GetTypeSymbol(symbol);
    if (!StreamOk(PerformMetaOperation(&symbol, GetTypeDescription<Symbol>(), nullptr, eMetaOpSerialize, &stream),
                  stream))
        return false;
    return StreamOk(PerformMetaOperation(object, type, nullptr, eMetaOpSerialize, &stream), stream);
}

void DlgChild::Initialize(bool newID) {
    if (newID)
        mDlgObjID.GenerateID();
    ApplyAllGroupParents();
}

// A cast from void* adjusts nothing, so object must be the address of the DlgChild part itself and
// userData must point to a DlgObjID.
int32_t DlgChild::MetaGetDlgObjID(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (!object || !userData)
        return eOpFailed;
    *static_cast<DlgObjID*>(userData) = static_cast<DlgChild*>(object)->GetID();
    return eOpDone;
}

DlgChildSet::~DlgChildSet() { ClearChildren(); }

void DlgChildSet::ClearChildren() {
    // Pointers obtained earlier from GetChild, FindChild or GetChildren dangle after this.
    for (DlgChild* child : mChildren)
        delete child;
    mChildren.clear();
}

// Null is not stored, which lets the other methods use each entry without a test. The same child
// must not be added twice, as ClearChildren would then delete it twice.
DlgChild* DlgChildSet::AddChild(DlgChild* child) {
    if (child)
        mChildren.push_back(child);
    return child;
}

// A linear search in stored order. With three children and a match at the second, index gets 1;
// index itself may be null when the position is not wanted.
DlgChild* DlgChildSet::FindChild(const DlgObjID& id, int32_t* index) const {
    for (size_t i = 0; i < mChildren.size(); ++i) {
        if (mChildren[i]->GetID() == id) {
            if (index)
                *index = int32_t(i);
            return mChildren[i];
        }
    }
    if (index)
        *index = -1;
    return nullptr;
}

// One function serves both directions, chosen by the stream's mode. When a read fails part way,
// the children read so far stay in the set, which owns them and deletes them later.
int32_t DlgChildSet::MetaSerialize(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* set = static_cast<DlgChildSet*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!set || !stream)
        return eOpFailed;
    TypeDescription* childBase = GetTypeDescription<DlgChild>();
    if (stream->IsWriting()) {
        uint32_t count = uint32_t(set->mChildren.size());
        stream->SerializeCount(count);
        for (DlgChild* child : set->mChildren) {
            // dynamic_cast<void*> gives the start of the complete object whichever base part the
            // pointer refers to. That is the address the child's own description expects.
            if (!WriteDlgPolymorphic(*stream, dynamic_cast<void*>(child), child->GetTypeDescription()))
                return eOpFailed;
        }
        return stream->HasError() ? eOpFailed : eOpDone;
    }
    uint32_t count = 0;
    if (!stream->SerializeCount(count, kSymbolBytes))
        return eOpFailed;
    for (uint32_t i = 0; i < count; ++i) {
        void* whole = nullptr;
        TypeDescription* type = nullptr;
        auto* child = static_cast<DlgChild*>(ReadDlgPolymorphic(*stream, childBase, &whole, &type));
        if (!child) {
            // Here the object exists but could not be reached as a DlgChild. It is not in the set
            // yet, so it has to be freed through its real type.
            if (whole)
                type->Delete(whole);
            return eOpFailed;
        }
        set->mChildren.push_back(child);
    }
    return eOpDone;
}

int32_t DlgChildSet::MetaRegenerateIDs(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* set = static_cast<DlgChildSet*>(object);
    if (!set)
        return eOpFailed;
    bool ok = true;
    for (DlgChild* child : set->mChildren) {
        TypeDescription* type = child->GetTypeDescription();
        // The operation stands left of &&, so it runs for each child even after one has failed.
        // With ok first, one failure would skip the children after it.
        ok = PerformMetaOperation(dynamic_cast<void*>(child), type, nullptr, eMetaOpNewDlgObjIDs, userData) !=
                 eOpFailed &&
             ok;
    }
    return ok ? eOpDone : eOpFailed;
}

// The results of the children are not looked at, so unlike the id renewal and the checksum this
// answers eOpDone whenever there is a set.
int32_t DlgChildSet::MetaCollectTyped(void* object, TypeDescription* description, MemberDescription* member,
                                      void* userData) {
    auto* set = static_cast<DlgChildSet*>(object);
    if (!set)
        return eOpFailed;
    TypeRegistry::DefaultCollectTyped(object, description, member, userData);
    for (DlgChild* child : set->mChildren)
        PerformMetaOperation(dynamic_cast<void*>(child), child->GetTypeDescription(), nullptr, eMetaOpCollectTyped,
                             userData);
    return eOpDone;
}

// Goes on past a failing child as MetaRegenerateIDs does, and still reports the failure at the
// end.
int32_t DlgChildSet::MetaStateChecksum(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* set = static_cast<DlgChildSet*>(object);
    if (!set)
        return eOpFailed;
    bool ok = true;
    for (DlgChild* child : set->mChildren)
        ok = PerformMetaOperation(dynamic_cast<void*>(child), child->GetTypeDescription(), nullptr,
                                  eMetaOpStateChecksum, userData) != eOpFailed &&
             ok;
    return ok ? eOpDone : eOpFailed;
}

// The leading :: is needed because the member function of the same name hides the global template.
TypeDescription* DlgFolderChild::GetTypeDescription() const { return ::GetTypeDescription<DlgFolderChild>(); }

TypeDescription* DlgFolder::GetChildTypeDescription() const { return ::GetTypeDescription<DlgFolderChild>(); }

// The member descriptions and the operation node are static as well, so they last as long as the
// description built from them. The visibility part is added before the properties, although the
// class lists these two bases the other way round.
TypeDescription* TypeDescriptionGetter<DlgChild>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgChild> builder(sDescription);
    static MemberDescription sHead, sName, sVisibility, sProps;
    QV_META_BASE(builder, sHead, DlgChild, DlgChainHead);
    QV_META_MEMBER(builder, sName, DlgChild, mName);
    QV_META_BASE(builder, sVisibility, DlgChild, DlgVisibilityConditionsOwner);
    QV_META_BASE(builder, sProps, DlgChild, DlgObjectPropsOwner);
    static OperationNode sGetID;
    builder.InstallOperation(sGetID, eMetaOpGetDlgObjID, &DlgChild::MetaGetDlgObjID);
    return builder.Get();
}

// The vector of children is not described as a member. The four operations reach the children
// instead, since each one needs its own class's description.
TypeDescription* TypeDescriptionGetter<DlgChildSet>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgChildSet> builder(sDescription);
    static OperationNode sSerialize, sRegenerate, sCollect, sChecksum;
    builder.InstallOperation(sCollect, eMetaOpCollectTyped, &DlgChildSet::MetaCollectTyped)
        .InstallOperation(sChecksum, eMetaOpStateChecksum, &DlgChildSet::MetaStateChecksum);
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &DlgChildSet::MetaSerialize)
        .InstallOperation(sRegenerate, eMetaOpNewDlgObjIDs, &DlgChildSet::MetaRegenerateIDs);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<DlgFolderChild>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgFolderChild> builder(sDescription);
    static MemberDescription sBase;
    QV_META_BASE(builder, sBase, DlgFolderChild, DlgChild);
    return builder.Get();
}

// The children come in through the DlgChildSet base, next to the folder's own id, task part and
// name.
TypeDescription* TypeDescriptionGetter<DlgFolder>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgFolder> builder(sDescription);
    static MemberDescription sID, sChildren, sTask, sName;
    QV_META_BASE(builder, sID, DlgFolder, DlgObjIDOwner);
    QV_META_BASE(builder, sChildren, DlgFolder, DlgChildSet);
    QV_META_BASE(builder, sTask, DlgFolder, TaskOwner);
    QV_META_MEMBER(builder, sName, DlgFolder, mName);
    return builder.Get();
}
