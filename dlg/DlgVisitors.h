#pragma once
// Visitors that watch a run and the factories that make them: a callback visitor told of every node
// instance, a finder that records every node passing a criteria (and with stop-at-first halts the
// run at the first), a collector of object properties, and a finder that stops at the first node
// of one class. Evaluation queries attach them to a copy of a context. Main thread only.
#include "core/Callbacks/CallbackList.h"
#include "dlg/DlgNode.h"
#include "dlg/DlgNodeCriteria.h"
#include "meta/PropertySet.h"

#include <cstdint>
#include <vector>

class FunctionBase;

class DlgContextVisitorFactory {
public:
    virtual ~DlgContextVisitorFactory() = default;
    virtual Ptr<DlgContextVisitor> Create() const = 0;
};

// The argument of a callback visitor's callbacks.
struct DlgNodeAndInstanceID {
    DlgNode* mpNode = nullptr;
    int32_t mInstanceID = -1;
};

class DlgVisitorNodeCallback : public DlgContextVisitor {
public:
    static const DlgContextVisitorFactory& Factory();

    // Takes ownership.
    void AddCallback(FunctionBase* callback) { mCallbacks.Add(callback); }
    void VisitInstance(DlgInstance* instance) override { ++mVisitCount; }
    void VisitNodeInstance(DlgNodeInstance* instance) override;

    CallbackList mCallbacks;
};

class DlgVisitorNodeFinderCrit : public DlgContextVisitor {
public:
    // Made with stop-at-first.
    static const DlgContextVisitorFactory& Factory();

    void VisitInstance(DlgInstance* instance) override { ++mVisitCount; }
    void VisitNodeInstance(DlgNodeInstance* instance) override;

    DlgNodeCriteria mCriteria;
    std::vector<DlgObjIDAndDlg> mFound;
    bool mbStopAtFirst = true;
};

class DlgVisitorPropCollector : public DlgContextVisitor {
public:
    static const DlgContextVisitorFactory& Factory();

    void VisitInstance(DlgInstance* instance) override { ++mVisitCount; }
    void VisitNodeInstance(DlgNodeInstance* instance) override;
    void VisitChildInstance(DlgChildInstance* instance) override;

    PropertySet mCollected;
    // Keys to let through; none of its own means all.
    PropertySet mFilter;
    int32_t mKind = 1;

private:
    void Collect(DlgObjectPropsOwner* owner);
};

// Halts a run at the first node of class T (made by the caller; no factory needed).
template <class T>
class DlgVisitorNodeFinder : public DlgContextVisitor {
public:
    void VisitInstance(DlgInstance* instance) override { ++mVisitCount; }
    void VisitNodeInstance(DlgNodeInstance* instance) override {
        ++mVisitCount;
        auto* node = instance ? dynamic_cast<T*>(instance->GetNode()) : nullptr;
        if (!node || mpFound)
            return;
        mpFound = node;
        mhDlg = Handle<Dlg>(instance->GetDlg());
        instance->RequestStop();
        instance->QueueCommand(DlgChainCommand::eHalt, DlgChainCommand::kHaltPriority);
    }

    T* mpFound = nullptr;
    Handle<Dlg> mhDlg;
};

QV_TYPE_NAME(DlgNodeAndInstanceID, "DlgNodeAndInstanceID");
QV_DECLARE_TYPE_DESCRIPTION(DlgNodeAndInstanceID);
