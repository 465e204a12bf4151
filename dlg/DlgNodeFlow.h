#pragma once
// Nodes that steer a run without showing anything. A start passes on; an exit queues the run's
// exit and waits for it to be carried out (an evaluation stops there, a counting evaluation runs
// past it); a jump queues a jump to a node found by name (or the node owning its chain), a return,
// or runs the target chain in an executor of its own and comes back. Notes and markers pass on.
// Main thread only.
#include "dlg/DlgInstance.h"
#include "dlg/DlgNode.h"

#include <cstdint>

// Kinds whose node has no members of its own beyond the kind's constants.
template <int32_t ClassID, uint32_t ClassFlags>
class DlgNodeSimple : public DlgNode {
public:
    static constexpr int32_t kClassID = ClassID;
    static constexpr uint32_t kClassFlags = ClassFlags;

    int32_t GetClassID() const override { return kClassID; }
    uint32_t GetClassFlags() const override { return kClassFlags; }
};

class DlgNodeStart : public DlgNodeSimple<11, 0x42> {
public:
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) override;
    const char* GetClassName() const override { return "Start"; }
    TypeDescription* GetTypeDescription() const override;

    // Stored and kept; nothing reads it.
    int32_t m_outputIndex = 10000;
};

class DlgNodeExit : public DlgNodeSimple<5, 0x01> {
public:
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) override;
    const char* GetClassName() const override { return "Exit"; }
    TypeDescription* GetTypeDescription() const override;
};

class DlgNodeNotes : public DlgNodeSimple<14, 0x48> {
public:
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) override;
    const char* GetClassName() const override { return "Notes"; }
    TypeDescription* GetTypeDescription() const override;

    String mNoteText;
};

class DlgNodeMarker : public DlgNodeSimple<17, 0x01> {
public:
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) override;
    const char* GetClassName() const override { return "Marker"; }
    TypeDescription* GetTypeDescription() const override;
};

class DlgNodeJump : public DlgNodeSimple<7, 0x02> {
public:
    enum TargetClass : int32_t { eToName = 1, eToParent = 2 };
    enum Behavior : int32_t { eJumpAndExecute = 1, eJumpExecuteAndReturn = 2, eReturn = 3 };
    // The third value acts as eIgnoreVisibility.
    enum VisibilityBehavior : int32_t { eIgnoreVisibility = 1, eObeyVisibility = 2, eVisibilityReturn = 3 };

    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) override;
    const char* GetClassName() const override { return "Jump"; }
    TypeDescription* GetTypeDescription() const override;

    // Stored and kept; the target is found by name or by the chain's owner.
    DlgNodeLink mJumpToLink;
    Symbol mJumpToName;
    int32_t mJumpTargetClass = eToName;
    int32_t mJumpBehavior = eJumpAndExecute;
    int32_t mVisibilityBehavior = eIgnoreVisibility;
    int32_t mChoiceTransparency = 0;
    Handle<Dlg> mhJumpToDlg;
};

class DlgNodeInstanceStart : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    void Accept(DlgContextVisitor* visitor) override;
    int32_t Update() override;
};

class DlgNodeInstanceExit : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    void Accept(DlgContextVisitor* visitor) override;
    int32_t Update() override;
};

class DlgNodeInstanceNotes : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    void Accept(DlgContextVisitor* visitor) override;
    int32_t Update() override;
};

class DlgNodeInstanceMarker : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    void Accept(DlgContextVisitor* visitor) override;
    int32_t Update() override;
};

class DlgNodeInstanceJump : public DlgNodeInstance, public DlgNodeInstanceOrganizer {
public:
    // The inner executor carries out jumps and returns, not exits.
    DlgNodeInstanceJump(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNode* node);

    void Accept(DlgContextVisitor* visitor) override;
    int32_t Update() override;
    void Stop() override;
    // The inner run's active node while exactly one inner instance runs; else null.
    Ptr<DlgNodeInstance> GetActiveNodeInstance() override;
    DlgObjID ChooseChild(int32_t mode, DlgObjID& childID, bool visit, bool execute, Handle<Dlg>& dlg) override;

    // The target by name in the target dialog, or the node owning the jump's chain; null (with a
    // level-0 line for an empty name or no owner) when none.
    DlgObjID ResolveTarget();
    // mhJumpToDlg when it names a dialog that loads, else the running one.
    Handle<Dlg> GetTargetDlg();
    // The target is a node of the dialog (and, with visibility, visible from a fresh instance).
    bool CheckTarget(const Handle<Dlg>& dlg, const DlgObjID& target, bool withVisibility);
};

QV_TYPE_NAME(DlgNodeStart, "DlgNodeStart");
QV_TYPE_NAME(DlgNodeExit, "DlgNodeExit");
QV_TYPE_NAME(DlgNodeNotes, "DlgNodeNotes");
QV_TYPE_NAME(DlgNodeMarker, "DlgNodeMarker");
QV_TYPE_NAME(DlgNodeJump, "DlgNodeJump");
QV_DECLARE_TYPE_DESCRIPTION(DlgNodeStart);
QV_DECLARE_TYPE_DESCRIPTION(DlgNodeExit);
QV_DECLARE_TYPE_DESCRIPTION(DlgNodeNotes);
QV_DECLARE_TYPE_DESCRIPTION(DlgNodeMarker);
QV_DECLARE_TYPE_DESCRIPTION(DlgNodeJump);
