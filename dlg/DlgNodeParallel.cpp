/*
 * Builds and drives the instance side of a node that runs several element chains side by side.
 * CreateInstance makes the node instance and calls Reset, which fills two vectors matched by
 * index: the element instances that passed their visibility test, and one executor for each. The
 * first Update hands every element's linked node to its executor, and later ones pump the
 * executors until their instance counts add up to zero. Reset and the destructor both free the
 * pairs through ReleaseElements. The functions at the end describe the types to the reflection
 * system.
 */
#include "dlg/DlgNodeParallel.h"

#include "dlg/DlgClassRegistry.h"
#include "dlg/DlgMeta_local.h"
#include "meta/ContainerReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/TypeDescriptionBuilder.h"

namespace {
const Symbol kElementsSetName("pelements");
} // namespace

// ---- Node ------------------------------------------------------------------------------------------

DlgNodeParallel::DlgNodeParallel() { AddChildSet(kElementsSetName, &mPElements); }

// The instance is held by a Ptr before Reset runs, because Reset creates element instances that
// take a Ptr to it as their parent.
Ptr<DlgNodeInstance> DlgNodeParallel::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) {
    Ptr<DlgNodeInstance> instance(new DlgNodeInstanceParallel(parent, dlg, this));
    instance->Reset();
    return instance;
}

// Appends to the caller's vector and returns its whole size, so sets that were already in it are
// counted too.
int32_t DlgNodeParallel::GetChildSets(std::vector<DlgChildSet*>& sets) {
    sets.push_back(&mPElements);
    return int32_t(sets.size());
}

DlgChildClassInfo* DlgNodeParallel::PElement::GetClassInfo() const {
    return DlgClassRegistry::GetChildClassInfo(kClassID);
}

Ptr<DlgChildInstance> DlgNodeParallel::PElement::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
                                                                DlgNode* node, const DlgObjID& childID) {
    return Ptr<DlgChildInstance>(new DlgNodeInstanceParallel::ElemInstance(parent, dlg, node, childID));
}

TypeDescription* DlgNodeParallel::DlgChildSetElement::GetChildTypeDescription() const {
    return ::GetTypeDescription<DlgNodeParallel::PElement>();
}

// ---- Instance --------------------------------------------------------------------------------------

DlgNodeInstanceParallel::ElemInstance::ElemInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
                                                    DlgNode* node, const DlgObjID& elemID)
    : DlgChildInstance(parent, dlg, node, elemID) {
    mData.mElemID = elemID;
}

DlgNodeInstanceParallel::~DlgNodeInstanceParallel() { ReleaseElements(); }

void DlgNodeInstanceParallel::ReleaseElements() {
    // The executors go first: their instances are the element instances' runs.
    std::vector<DlgExecutor*> executors;
    // The member list is emptied before the first delete, so code that reaches this instance while
    // an executor is being destroyed finds no executors rather than dangling pointers.
    executors.swap(mElemExecutors);
    for (DlgExecutor* executor : executors)
        delete executor;
    mElemInstances.clear();
}

void DlgNodeInstanceParallel::Accept(DlgContextVisitor* visitor) {
    if (visitor)
        visitor->VisitParallel(this);
}

// Yields a null Ptr when the node is gone, and Reset skips such an element. The new instance has
// this node instance as its parent.
Ptr<DlgChildInstance> DlgNodeInstanceParallel::CreateChildInstance(const DlgObjID& childID) {
    DlgNode* node = mpNode.Get();
    if (!node)
        return Ptr<DlgChildInstance>();
    Ptr<DlgChildInstance> instance(new ElemInstance(Ptr<DlgContext>(this), Handle<Dlg>(), node, childID));
    instance->RegisterDiedOffKey();
    return instance;
}

// Old executors are freed before new ones are made, so a repeated Reset does not leak. If the node
// is gone or of another class, both lists stay empty: the first Update then returns eRunning and
// the second eDone.
void DlgNodeInstanceParallel::Reset() {
    DlgNodeInstance::Reset();
    mState = eNotStarted;
    ReleaseElements();
    auto* node = dynamic_cast<DlgNodeParallel*>(mpNode.Get());
    if (!node)
        return;
    // A copy: element tests run scripts.
    const std::vector<DlgChild*> elements = node->mPElements.GetChildren();
    for (DlgChild* element : elements) {
        // The element is tested with its own instance as the context. A hidden element's instance
        // is dropped here, and no executor is made for it.
        Ptr<DlgChildInstance> instance = CreateChildInstance(element->GetID());
        if (!instance || !instance->IsChildVisible(instance.Get()))
            continue;
        // The two pushes belong together: Update uses one index for both lists.
        mElemInstances.push_back(instance);
        mElemExecutors.push_back(new DlgExecutor());
    }
}

int32_t DlgNodeInstanceParallel::Update() {
    DlgNode* node = mpNode.Get();
    // An instance whose node is gone is still visited; a node that exists has to be visible.
    if (!node || IsVisible(node, this))
        VisitOnce();
    // The state is tested right after the stop check, so a dropped node neither starts nor updates
    // an executor.
    CheckStopRequest();
    if (mState == eDropped)
        return mState;
    if (mState == eNotStarted) {
        if (GetMode() != eModeEvaluate)
            CountExecution();
        // This update only starts the chains; their executors are first updated on the next call.
        // The Ptr copy keeps the element instance alive while its chain starts. An element whose
        // child is gone leaves its executor empty, which counts as zero below.
        for (size_t i = 0; i < mElemInstances.size(); ++i) {
            Ptr<DlgChildInstance> element = mElemInstances[i];
            DlgChild* child = element->GetChild();
            if (child)
                mElemExecutors[i]->RunInstance(Ptr<DlgContext>(element.Get()), child->mLink.GetID(), true);
        }
        return mState = eRunning;
    }
    int32_t running = 0;
    // Counts are taken after each executor's own update, so a chain that ends now no longer
    // counts. With counts of 1, 0 and 2 the sum is 3 and the node keeps running; with all at 0 it
    // is done in this same update.
    for (size_t i = 0; i < mElemExecutors.size(); ++i) {
        mElemExecutors[i]->Update();
        running += mElemExecutors[i]->GetInstanceCount();
    }
    if (running == 0)
        mState = eDone;
    return mState;
}

// Stops the runs but keeps both lists; the executors are deleted by the next Reset or by the
// destructor.
void DlgNodeInstanceParallel::Stop() {
    for (DlgExecutor* executor : mElemExecutors)
        executor->StopAll();
    Cleanup();
}

// Looks at the first accepted element alone, which need not be the node's first, as hidden ones
// were left out. None or several instances there give null.
Ptr<DlgInstance> DlgNodeInstanceParallel::GetInnerInstance() {
    if (mElemExecutors.empty() || mElemExecutors.front()->GetInstanceCount() != 1)
        return Ptr<DlgInstance>();
    return mElemExecutors.front()->GetInstances().front();
}

// ---- Descriptions ----------------------------------------------------------------------------------

TypeDescription* DlgNodeParallel::GetTypeDescription() const { return ::GetTypeDescription<DlgNodeParallel>(); }
TypeDescription* DlgNodeParallel::PElement::GetTypeDescription() const {
    return ::GetTypeDescription<DlgNodeParallel::PElement>();
}

// Built on the first call; later calls return the same object. The member descriptions are static
// too, so they last as long as the description they are added to.
TypeDescription* TypeDescriptionGetter<DlgNodeParallel>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgNodeParallel> builder(sDescription);
    builder.SetFunctions(&kDlgNodeFunctions<DlgNodeParallel>);
    static MemberDescription sBase, sElements, sCriteria;
    QV_META_BASE(builder, sBase, DlgNodeParallel, DlgNode);
    QV_META_MEMBER(builder, sElements, DlgNodeParallel, mPElements);
    QV_META_MEMBER(builder, sCriteria, DlgNodeParallel, mElemUseCriteria);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<DlgNodeParallel::PElement>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgNodeParallel::PElement> builder(sDescription);
    static MemberDescription sBase;
    QV_META_BASE(builder, sBase, DlgNodeParallel::PElement, DlgChild);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<DlgNodeParallel::DlgChildSetElement>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgNodeParallel::DlgChildSetElement> builder(sDescription);
    static MemberDescription sBase;
    QV_META_BASE(builder, sBase, DlgNodeParallel::DlgChildSetElement, DlgChildSet);
    return builder.Get();
}

// A plain struct with no base to describe, so its one member is the whole description.
TypeDescription* TypeDescriptionGetter<DlgNodeInstanceParallel::ElemInstanceData>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgNodeInstanceParallel::ElemInstanceData> builder(sDescription);
    static MemberDescription sID;
    QV_META_MEMBER(builder, sID, DlgNodeInstanceParallel::ElemInstanceData, mElemID);
    return builder.Get();
}
