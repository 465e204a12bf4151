#pragma once
// A parallel node runs the chains of all its elements at once, each in an executor of its own: the
// elements are tested once when the node instance is made (those hidden take no part), every chain
// starts on the first update, which yields whatever the chains did, and the node is done once all
// executors are empty. Main thread only.
#include "dlg/DlgInstance.h"
#include "dlg/DlgNode.h"
#include "dlg/DlgNodeCriteria.h"

#include <cstdint>
#include <vector>

class DlgNodeParallel : public DlgNode {
public:
    static constexpr int32_t kClassID = 16;
    static constexpr uint32_t kClassFlags = 0x62;

    class PElement : public DlgChild {
    public:
        static constexpr int32_t kClassID = 107;
        static constexpr int32_t kOwnerClassID = 16;

        TypeDescription* GetTypeDescription() const override;
        int32_t GetClassID() const override { return kClassID; }
        DlgChildClassInfo* GetClassInfo() const override;
        Ptr<DlgChildInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNode* node,
                                             const DlgObjID& childID) override;
        String GetLabel() const override { return String("Element:"); }
    };

    class DlgChildSetElement : public DlgChildSet {
    public:
        TypeDescription* GetChildTypeDescription() const override;
    };

    DlgNodeParallel();

    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) override;
    int32_t GetClassID() const override { return kClassID; }
    uint32_t GetClassFlags() const override { return kClassFlags; }
    const char* GetClassName() const override { return "Parallel"; }
    TypeDescription* GetTypeDescription() const override;
    int32_t GetChildSets(std::vector<DlgChildSet*>& sets) override;
    DlgChildSet* GetDefaultChildSet() override { return &mPElements; }

    DlgChildSetElement mPElements;
    // Stored with the node; the running node does not consult it.
    DlgNodeCriteria mElemUseCriteria;
};

class DlgNodeInstanceParallel : public DlgNodeInstance {
public:
    struct ElemInstanceData {
        DlgObjID mElemID;
    };

    class ElemInstance : public DlgChildInstance {
    public:
        ElemInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNode* node, const DlgObjID& elemID);

        ElemInstanceData mData;
    };

    using DlgNodeInstance::DlgNodeInstance;
    ~DlgNodeInstanceParallel() override;

    void Accept(DlgContextVisitor* visitor) override;
    // The accepted elements and their executors, anew.
    void Reset() override;
    int32_t Update() override;
    Ptr<DlgChildInstance> CreateChildInstance(const DlgObjID& childID) override;
    // Every element's inner runs stopped, then Cleanup.
    void Stop() override;
    // The first element's instance while exactly one runs there.
    Ptr<DlgInstance> GetInnerInstance() override;
    bool IsVisible(DlgStatePropKeyOwner* owner, DlgContext* context) { return EvaluateVisibility(owner, context); }
    // From each accepted element's chain, else from the node's next.
    bool EvaluateDownstream() override;

    int32_t GetElementCount() const { return int32_t(mElemInstances.size()); }
    DlgExecutor* GetElementExecutor(int32_t index) const { return mElemExecutors[size_t(index)]; }

private:
    void ReleaseElements();

    std::vector<Ptr<DlgChildInstance>> mElemInstances;
    std::vector<DlgExecutor*> mElemExecutors; // owned, one per element instance
};

QV_TYPE_NAME(DlgNodeParallel, "DlgNodeParallel");
QV_TYPE_NAME(DlgNodeParallel::PElement, "DlgNodeParallel::PElement");
QV_TYPE_NAME(DlgNodeParallel::DlgChildSetElement, "DlgNodeParallel::DlgChildSetElement");
QV_TYPE_NAME(DlgNodeInstanceParallel::ElemInstanceData, "DlgNodeInstanceParallel::ElemInstanceData");
QV_DECLARE_TYPE_DESCRIPTION(DlgNodeParallel);
QV_DECLARE_TYPE_DESCRIPTION(DlgNodeParallel::PElement);
QV_DECLARE_TYPE_DESCRIPTION(DlgNodeParallel::DlgChildSetElement);
QV_DECLARE_TYPE_DESCRIPTION(DlgNodeInstanceParallel::ElemInstanceData);
