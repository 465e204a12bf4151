#pragma once
// Nodes that steer the game rather than speak: a wait yields until its conditions hold, a script
// node runs its text as a script thread (now or when the run retires, waiting for it or not), and a
// logic node evaluates its rule once and performs its actions or else-actions. In the evaluation
// modes they only count. Main thread only.
#include "core/String.h"
#include "dlg/DlgCondition.h"
#include "dlg/DlgNode.h"
#include "meta/Rule.h"
#include "script/ScriptObject.h"

#include <cstdint>

class DlgNodeWait : public DlgNode, public DlgConditionSet {
public:
    static constexpr int32_t kClassID = 13;
    static constexpr uint32_t kClassFlags = 0x01;

    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) override;
    int32_t GetClassID() const override { return kClassID; }
    uint32_t GetClassFlags() const override { return kClassFlags; }
    const char* GetClassName() const override { return "Wait"; }
    TypeDescription* GetTypeDescription() const override;
};

class DlgNodeInstanceWait : public DlgNodeInstance, public DlgConditionSetInstance {
public:
    DlgNodeInstanceWait(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNodeWait* node);

    void Accept(DlgContextVisitor* visitor) override;
    int32_t Update() override;
    void Pause() override { PauseAll(); }
    void Resume() override { ResumeAll(); }
};

class DlgNodeScript : public DlgNode {
public:
    static constexpr int32_t kClassID = 9;
    static constexpr uint32_t kClassFlags = 0x01;

    // mbBlocking starts at the process-wide default.
    DlgNodeScript();

    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) override;
    int32_t GetClassID() const override { return kClassID; }
    uint32_t GetClassFlags() const override { return kClassFlags; }
    const char* GetClassName() const override { return "Script"; }
    TypeDescription* GetTypeDescription() const override;

    // For nodes made from here on; nodes read from files keep what they stored.
    static void SetScriptNodeBlockingDefault(bool blocking);
    static bool GetScriptNodeBlockingDefault();

    String mScriptText;
    bool mbBlocking = false;
    bool mbExecuteOnInstanceRetire = false;
};

class DlgNodeInstanceScript : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    // The thread goes on; only the reference goes.
    ~DlgNodeInstanceScript() override;

    void Accept(DlgContextVisitor* visitor) override;
    int32_t Update() override;

    Ptr<ScriptObject> mpScriptThread;
};

class DlgNodeLogic : public DlgNode {
public:
    static constexpr int32_t kClassID = 8;
    static constexpr uint32_t kClassFlags = 0x01;

    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) override;
    int32_t GetClassID() const override { return kClassID; }
    uint32_t GetClassFlags() const override { return kClassFlags; }
    const char* GetClassName() const override { return "Logic"; }
    TypeDescription* GetTypeDescription() const override;

    Rule mRule;
};

class DlgNodeInstanceLogic : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;

    void Accept(DlgContextVisitor* visitor) override;
    int32_t Update() override;
};

QV_TYPE_NAME(DlgNodeWait, "DlgNodeWait");
QV_TYPE_NAME(DlgNodeScript, "DlgNodeScript");
QV_TYPE_NAME(DlgNodeLogic, "DlgNodeLogic");
QV_DECLARE_TYPE_DESCRIPTION(DlgNodeWait);
QV_DECLARE_TYPE_DESCRIPTION(DlgNodeScript);
QV_DECLARE_TYPE_DESCRIPTION(DlgNodeLogic);
