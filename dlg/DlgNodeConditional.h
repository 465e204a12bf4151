#pragma once
// A conditional node runs the chain of its first case whose conditions (the case's visibility
// conditions) pass, as an inner run, and is done when that run ends; with no passing case it is done
// at once. The case is chosen once, at the first update. Main thread only.
#include "dlg/DlgInstance.h"
#include "dlg/DlgNode.h"

#include <cstdint>
#include <map>
#include <vector>

class DlgConditionalCase : public DlgChild {
public:
    static constexpr int32_t kClassID = 104;

    TypeDescription* GetTypeDescription() const override;
    int32_t GetClassID() const override { return kClassID; }
    DlgChildClassInfo* GetClassInfo() const override;
    Ptr<DlgChildInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNode* node,
                                         const DlgObjID& childID) override;
    String GetLabel() const override { return String("Case:"); }
};

class DlgChildSetConditionalCase : public DlgChildSet {
public:
    TypeDescription* GetChildTypeDescription() const override;
};

class DlgNodeConditional : public DlgNode {
public:
    static constexpr int32_t kClassID = 2;
    static constexpr uint32_t kClassFlags = 0x62;

    DlgNodeConditional();
    ~DlgNodeConditional() override;

    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) override;
    int32_t GetClassID() const override { return kClassID; }
    uint32_t GetClassFlags() const override { return kClassFlags; }
    const char* GetClassName() const override { return "Conditional"; }
    TypeDescription* GetTypeDescription() const override;
    int32_t GetChildSets(std::vector<DlgChildSet*>& sets) override;
    DlgChildSet* GetDefaultChildSet() override { return &mCases; }

    DlgChildSetConditionalCase mCases;
};

class DlgConditionalCaseInstance : public DlgChildInstance {
public:
    using DlgChildInstance::DlgChildInstance;
};

class DlgNodeInstanceConditional : public DlgNodeInstance, public DlgNodeInstanceOrganizer {
public:
    using DlgNodeInstance::DlgNodeInstance;
    ~DlgNodeInstanceConditional() override;

    void Accept(DlgContextVisitor* visitor) override;
    // One case instance per case, anew.
    void Reset() override;
    int32_t Update() override;
    Ptr<DlgNodeInstance> GetActiveNodeInstance() override;
    Ptr<DlgChildInstance> CreateChildInstance(const DlgObjID& childID) override;
    void Stop() override;
    Ptr<DlgInstance> GetInnerInstance() override;
    bool GetActiveChildID(DlgObjID& out) override;

    // The first passing case's chain start (null for none); the case's id into caseID.
    DlgObjID ChooseCase(int32_t mode, DlgObjID& caseID, bool visit, bool execute, Handle<Dlg>* dlg);
    DlgObjID ChooseChild(int32_t mode, DlgObjID& childID, bool visit, bool execute, Handle<Dlg>& dlg) override {
        return ChooseCase(mode, childID, visit, execute, &dlg);
    }

private:
    std::map<uint64_t, Ptr<DlgChildInstance>> mCaseInstances;
};

QV_TYPE_NAME(DlgConditionalCase, "DlgConditionalCase");
QV_TYPE_NAME(DlgChildSetConditionalCase, "DlgChildSetConditionalCase");
QV_TYPE_NAME(DlgNodeConditional, "DlgNodeConditional");
QV_DECLARE_TYPE_DESCRIPTION(DlgConditionalCase);
QV_DECLARE_TYPE_DESCRIPTION(DlgChildSetConditionalCase);
QV_DECLARE_TYPE_DESCRIPTION(DlgNodeConditional);
