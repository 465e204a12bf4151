/*
 * Carries out what the visitors do when a run hands them a node or child instance: call callbacks,
 * record a match or gather properties. A factory makes a visitor with its default settings, its
 * user fills in callbacks, criteria or filter, and the results stay in the visitor's fields
 * afterwards. A visit is counted first, even when the instance has no node.
 */
#include "dlg/DlgVisitors.h"

#include "dlg/DlgInstance.h"
#include "meta/IntrinsicTypes.h"
#include "meta/TypeDescriptionBuilder.h"

namespace {

template <class T>
class FactoryOf : public DlgContextVisitorFactory {
public:
    Ptr<DlgContextVisitor> Create() const override { return Ptr<DlgContextVisitor>(new T()); }
};

} // namespace

const DlgContextVisitorFactory& DlgVisitorNodeCallback::Factory() {
    // Built on first use and shared from then on, so the returned reference stays good until
    // program exit.
    static const FactoryOf<DlgVisitorNodeCallback> sFactory;
    return sFactory;
}

const DlgContextVisitorFactory& DlgVisitorNodeFinderCrit::Factory() {
    static const FactoryOf<DlgVisitorNodeFinderCrit> sFactory;
    return sFactory;
}

const DlgContextVisitorFactory& DlgVisitorPropCollector::Factory() {
    static const FactoryOf<DlgVisitorPropCollector> sFactory;
    return sFactory;
}

void DlgVisitorNodeCallback::VisitNodeInstance(DlgNodeInstance* instance) {
    ++mVisitCount;
    DlgNode* node = instance ? instance->GetNode() : nullptr;
    if (!node)
        return;
    // The argument lives on this stack frame, so a callback that needs the id later must copy it
    // out.
    DlgNodeAndInstanceID argument;
    argument.mpNode = node;
    argument.mInstanceID = instance->GetUniqueID();
    mCallbacks.Call(&argument, GetTypeDescription<DlgNodeAndInstanceID>());
}

void DlgVisitorNodeFinderCrit::VisitNodeInstance(DlgNodeInstance* instance) {
    ++mVisitCount;
    DlgNode* node = instance ? instance->GetNode() : nullptr;
    if (!node || !mCriteria.Test(node))
        return;
    mFound.push_back({node->GetID(), Handle<Dlg>(instance->GetDlg())});
    if (mbStopAtFirst) {
        // The match is recorded before the halt, so mFound already holds it when the run stops.
        instance->RequestStop();
        instance->QueueCommand(DlgChainCommand::eHalt, DlgChainCommand::kHaltPriority);
    }
}

void DlgVisitorPropCollector::Collect(DlgObjectPropsOwner* owner) {
    PropertySet* props = owner ? owner->mDlgObjectProps.GetProps(mKind) : nullptr;
    if (!props)
        return;
    if (mFilter.GetNumKeys(false) == 0) {
        mCollected.CopyKeysFrom(props, false, true, Handle<PropertySet>());
        return;
    }
    // Only the keys the filter (or its parents) holds; the set's parents are offered all the same.
    PropertySet passing;
    passing.CopyKeysFrom(props, false, false, Handle<PropertySet>());
    // The keys are listed in a separate set first, so removing from passing does not disturb the
    // loop. With keys A and B in passing and B alone in the filter, A is removed and B goes on to
    // mCollected.
    Set<Symbol> keys;
    passing.GetKeys(keys, false);
    for (const Symbol& key : keys) {
        if (!mFilter.ExistKey(key, true))
            passing.RemoveKey(key, true);
    }
    mCollected.CopyKeysFrom(&passing, false, false, Handle<PropertySet>());
    for (const Handle<PropertySet>& parent : props->GetParentList())
        mCollected.AddParent(parent, false);
}

void DlgVisitorPropCollector::VisitNodeInstance(DlgNodeInstance* instance) {
    ++mVisitCount;
    Collect(instance ? instance->GetNode() : nullptr);
}

void DlgVisitorPropCollector::VisitChildInstance(DlgChildInstance* instance) {
    ++mVisitCount;
    Collect(instance ? instance->GetChild() : nullptr);
}

TypeDescription* TypeDescriptionGetter<DlgNodeAndInstanceID>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgNodeAndInstanceID> builder(sDescription);
    // mInstanceID is the one member described; mpNode is not, so code that walks the description
    // sees no node.
    static MemberDescription sID;
    QV_META_MEMBER(builder, sID, DlgNodeAndInstanceID, mInstanceID);
    return builder.Get();
}
