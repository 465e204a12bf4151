/*
 * Makes the runtime instances of the steering nodes and advances them through their Update
 * methods, each of which answers the instance's new state. Start, notes and marker instances only
 * pass through, while an exit or a queued jump leaves a command behind and stays eRunning instead
 * of moving the run itself. A jump works out its dialog in GetTargetDlg and its node in
 * ResolveTarget; Update puts both into the command, and ChooseChild hands both out for a jump that
 * runs its target and comes back. The first update does the one-time work, so mState decides what
 * a later call may still do. The type descriptions at the end list the members that are stored for
 * each node.
 */
#include "dlg/DlgNodeFlow.h"

#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "dlg/Dlg.h"
#include "dlg/DlgMeta_local.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescriptionBuilder.h"

namespace {

// Parameter keys of a queued jump command, set in DlgNodeInstanceJump::Update. Whatever carries
// the command out has to look the values up under the same texts.
const Symbol kJumpToNodeID("jump to node id");
const Symbol kJumpToNodeDlg("jump to node dlg");

// Shared by the CreateInstance methods, which differ only in the instance type they name. The
// instance is held by a Ptr before Reset runs and is handed out already reset. The node comes
// first here but last in the instance constructors.
template <class Instance>
Ptr<DlgNodeInstance> MakeInstance(DlgNode* node, const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) {
    Ptr<DlgNodeInstance> instance(new Instance(parent, dlg, node));
    instance->Reset();
    return instance;
}

// For messages only: the pointer leads into the dialog's own name, so it is good no longer than
// that dialog and should not be kept. A dialog that cannot be had gives "?" so that a report still
// comes out.
const char* DlgName(const DlgContext& context) {
    Dlg* dlg = context.GetDlg().Get();
    return dlg ? dlg->mName.c_str() : "?";
}

} // namespace

Ptr<DlgNodeInstance> DlgNodeStart::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) {
    return MakeInstance<DlgNodeInstanceStart>(this, parent, dlg);
}
Ptr<DlgNodeInstance> DlgNodeExit::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) {
    return MakeInstance<DlgNodeInstanceExit>(this, parent, dlg);
}
Ptr<DlgNodeInstance> DlgNodeNotes::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) {
    return MakeInstance<DlgNodeInstanceNotes>(this, parent, dlg);
}
Ptr<DlgNodeInstance> DlgNodeMarker::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) {
    return MakeInstance<DlgNodeInstanceMarker>(this, parent, dlg);
}
Ptr<DlgNodeInstance> DlgNodeJump::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) {
    return MakeInstance<DlgNodeInstanceJump>(this, parent, dlg);
}

// ---- Start, notes, marker ------------------------------------------------------------------------

void DlgNodeInstanceStart::Accept(DlgContextVisitor* visitor) {
    if (visitor)
        visitor->VisitStart(this);
}
int32_t DlgNodeInstanceStart::Update() { return PassThrough(); }

void DlgNodeInstanceNotes::Accept(DlgContextVisitor* visitor) {
    if (visitor)
        visitor->VisitNotes(this);
}
int32_t DlgNodeInstanceNotes::Update() { return PassThrough(); }

void DlgNodeInstanceMarker::Accept(DlgContextVisitor* visitor) {
    if (visitor)
        visitor->VisitMarker(this);
}
int32_t DlgNodeInstanceMarker::Update() { return PassThrough(); }

// ---- Exit ------------------------------------------------------------------------------------------

void DlgNodeInstanceExit::Accept(DlgContextVisitor* visitor) {
    if (visitor)
        visitor->VisitExit(this);
}

int32_t DlgNodeInstanceExit::Update() {
    if (!BeginUpdate())
        return mState;
    // An evaluation stops at an exit; a variant runs on past it.
    if (GetMode() == eModeEvaluate)
        return mState = eRunning;
    // Comes after the eModeEvaluate test, which has already held a plain evaluation at the exit;
    // turning the two round could let it finish here and run on.
    if (FinishAsEvaluation())
        return mState;
    // Lets the counting and queueing below happen once. Without it, each further update of a
    // waiting exit would count another execution and queue another exit command.
    if (mState != eNotStarted)
        return mState;
    CountExecution();
    QueueExitCommand(DlgChainCommand::kExitPriority);
    // Nothing in this method moves a real run's exit on to eDone; it stays running while the
    // queued command waits to be carried out.
    return mState = eRunning;
}

// ---- Jump ------------------------------------------------------------------------------------------

DlgNodeInstanceJump::DlgNodeInstanceJump(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNode* node)
    : DlgNodeInstance(parent, dlg, node) {
    mExecutor.mModeFlags |= DlgExecutor::kModeFlagsEvaluating;
}

void DlgNodeInstanceJump::Accept(DlgContextVisitor* visitor) {
    if (visitor)
        visitor->VisitJump(this);
}

// The inner runs are stopped before this instance cleans up, as they were started on its behalf.
void DlgNodeInstanceJump::Stop() {
    mExecutor.StopAll();
    Cleanup();
}

// The count is tested before front(), which needs a non-empty list; with several inner runs there
// would be no single answer. The call on the current instance repeats the question, so a jump
// inside a jump yields the innermost active node. The local Ptr keeps the inner run alive while
// the reference to its current instance is in use.
Ptr<DlgNodeInstance> DlgNodeInstanceJump::GetActiveNodeInstance() {
    if (mExecutor.GetInstanceCount() != 1)
        return Ptr<DlgNodeInstance>();
    Ptr<DlgInstance> inner = mExecutor.GetInstances().front();
    const Ptr<DlgNodeInstance>& current = inner->GetCurrentNodeInstance();
    return current ? current->GetActiveNodeInstance() : Ptr<DlgNodeInstance>();
}

// Gives the jump's target as the node to run, with its dialog in dlg. The target is not one of
// this node's children, so childID is null, and the mode and the visit and execute flags make no
// difference.
DlgObjID DlgNodeInstanceJump::ChooseChild(int32_t, DlgObjID& childID, bool, bool, Handle<Dlg>& dlg) {
    childID = DlgObjID::kNull;
    dlg = GetTargetDlg();
    return ResolveTarget();
}

Handle<Dlg> DlgNodeInstanceJump::GetTargetDlg() {
    auto* jump = dynamic_cast<DlgNodeJump*>(mpNode.Get());
    if (jump && !jump->mhJumpToDlg.IsNull() && jump->mhJumpToDlg.Get())
        return jump->mhJumpToDlg;
    return Handle<Dlg>(GetDlg());
}

DlgObjID DlgNodeInstanceJump::ResolveTarget() {
    auto* jump = dynamic_cast<DlgNodeJump*>(mpNode.Get());
    if (!jump)
        return DlgObjID::kNull;
    if (jump->mJumpTargetClass == DlgNodeJump::eToParent) {
        Dlg* dlg = GetDlg().Get();
        if (!dlg)
            return DlgObjID::kNull;
        // Up the chain to its head; a chain that loops back ends after as many steps as there are nodes.
        DlgObjID id = jump->GetID();
        // A chain of three nodes with the jump last takes rounds 0, 1 and 2 to reach its head, and
        // a node count of at least three allows round 3 as well. A sound chain therefore always
        // ends inside the loop, and only one that loops back runs out of rounds and reaches the
        // report below.
        for (int32_t steps = 0; steps <= dlg->GetNodeCount(); ++steps) {
            DlgNode* node = dlg->FindNode(id);
            // An id without a node ends the walk just as a head does; the owner is then looked up
            // for that id, and a null owner is reported and returned.
            if (!node || node->mPrev.GetID().IsNull()) {
                const DlgObjID owner = dlg->FindOwningNodeID(id);
                if (owner.IsNull())
                    ConsoleReport(kConsoleLevelError, nullptr, "dialog %s: jump %s has no owning node", DlgName(*this),
                                  jump->GetID().ToScriptText().c_str());
                return owner;
            }
            id = node->mPrev.GetID();
        }
        ConsoleReport(kConsoleLevelError, nullptr, "dialog %s: jump %s: chain without a head", DlgName(*this),
                      jump->GetID().ToScriptText().c_str());
        return DlgObjID::kNull;
    }
    if (jump->mJumpTargetClass == DlgNodeJump::eToName) {
        if (jump->mJumpToName == Symbol()) {
            ConsoleReport(kConsoleLevelError, nullptr, "dialog %s: jump %s names no target", DlgName(*this),
                          jump->GetID().ToScriptText().c_str());
            return DlgObjID::kNull;
        }
        Handle<Dlg> target = GetTargetDlg();
        Dlg* dlg = target.Get();
        // A name that matches no node, or a dialog that is not there, gives null without a report
        // here, unlike the empty name above. Callers have to handle the null; Update reports it
        // for eJumpAndExecute.
        DlgNode* node = dlg ? dlg->FindNode(jump->mJumpToName) : nullptr;
        return node ? node->GetID() : DlgObjID::kNull;
    }
    return DlgObjID::kNull;
}

bool DlgNodeInstanceJump::CheckTarget(const Handle<Dlg>& dlg, const DlgObjID& target, bool withVisibility) {
    Dlg* graph = dlg.Get();
    DlgNode* node = graph ? graph->FindNode(target) : nullptr;
    if (!node)
        return false;
    if (!withVisibility)
        return true;
    // Visibility is a question for an instance, so a temporary one is made with this jump as its
    // parent and dropped on return. A node that yields no instance counts as visible.
    Ptr<DlgNodeInstance> probe = node->CreateInstance(Ptr<DlgContext>(this), dlg);
    return !probe || probe->IsNodeVisible(this);
}

// The execute-and-return behaviour is handled first and leaves early, so the counting and command
// queueing further down concern the other behaviours only. For those, the first update does the
// work and later ones just report the state, except that a return waits for its command.
int32_t DlgNodeInstanceJump::Update() {
    if (!BeginUpdate())
        return mState;
    auto* jump = dynamic_cast<DlgNodeJump*>(mpNode.Get());
    if (!jump)
        return mState = eDone;
    const bool obeyVisibility = jump->mVisibilityBehavior == DlgNodeJump::eObeyVisibility;
    if (jump->mJumpBehavior == DlgNodeJump::eJumpExecuteAndReturn) {
        if (mState == eNotStarted) {
            // Asked at the start only, so a target that turns invisible while its chain runs is
            // not cut off. A null target is not ended here but goes on to Execute.
            const DlgObjID target = ResolveTarget();
            if (!target.IsNull() && obeyVisibility && !CheckTarget(GetTargetDlg(), target, true))
                return mState = eDone;
        }
        return Execute(*this, mState);
    }
    if (mState == eNotStarted) {
        // Evaluations in mode 2 look ahead without playing: they count nothing.
        if (GetMode() != eModeEvaluate)
            CountExecution();
        // Three cases follow from the two mode tests: eModeExecute both counts and marks,
        // eModeEvaluate does neither, and any other mode counts without marking.
        if (GetMode() == eModeExecute)
            MarkDiedOff(jump, this);
        if (jump->mJumpBehavior == DlgNodeJump::eJumpAndExecute) {
            const DlgObjID target = ResolveTarget();
            if (target.IsNull()) {
                // Nothing to jump to: the jump waits until the run is stopped.
                ConsoleReport(kConsoleLevelError, kConsoleCategoryDlgSystem,
                              "dialog %s: jump %s has no target; waiting", DlgName(*this),
                              jump->GetID().ToScriptText().c_str());
            } else {
                const Handle<Dlg> dlg = GetTargetDlg();
                // The target must be a node of that dialog in either case; obeyVisibility only
                // adds the visibility test. A target that fails ends the jump as eDone with no
                // command queued, though the execution has already been counted.
                if (!CheckTarget(dlg, target, obeyVisibility))
                    return mState = eDone;
                // Both values are needed: the node id alone does not tell which dialog to look in,
                // and the target may lie in another one than the running dialog.
                DlgChainCommand* command = QueueCommand(DlgChainCommand::eJump, DlgChainCommand::kJumpPriority);
                command->mpParameters->SetKeyValue(kJumpToNodeID, target);
                command->mpParameters->SetKeyValue(kJumpToNodeDlg, dlg);
            }
        } else if (jump->mJumpBehavior == DlgNodeJump::eReturn) {
            QueueCommand(DlgChainCommand::eReturn, DlgChainCommand::kReturnPriority);
        } else {
            ConsoleReport(kConsoleLevelError, kConsoleCategoryDlgSystem,
                          "dialog %s: jump %s has unknown behaviour %d; waiting", DlgName(*this),
                          jump->GetID().ToScriptText().c_str(), int(jump->mJumpBehavior));
        }
        // Shared by a queued jump, a queued return and the two reported cases. Of these, only a
        // return is taken further by a later update; the others keep answering eRunning.
        return mState = eRunning;
    }
    if (mState == eRunning && jump->mJumpBehavior == DlgNodeJump::eReturn) {
        // Looks only at the front of the queue, so any other command there keeps the return
        // waiting. The test is by kind, not by who queued it: whichever eReturn command is in
        // front is consumed and finishes this jump.
        const DlgChainCommand* front = GetFrontCommand();
        if (front && front->mKind == DlgChainCommand::eReturn) {
            PopFrontCommand();
            mState = eDone;
        }
    }
    return mState;
}

// ---- Descriptions ----------------------------------------------------------------------------------

TypeDescription* DlgNodeStart::GetTypeDescription() const { return ::GetTypeDescription<DlgNodeStart>(); }
TypeDescription* DlgNodeExit::GetTypeDescription() const { return ::GetTypeDescription<DlgNodeExit>(); }
TypeDescription* DlgNodeNotes::GetTypeDescription() const { return ::GetTypeDescription<DlgNodeNotes>(); }
TypeDescription* DlgNodeMarker::GetTypeDescription() const { return ::GetTypeDescription<DlgNodeMarker>(); }
TypeDescription* DlgNodeJump::GetTypeDescription() const { return ::GetTypeDescription<DlgNodeJump>(); }

// Built on the first call and shared by later ones. The node descriptions below follow the same
// pattern, each with the DlgNode base registered first.
TypeDescription* TypeDescriptionGetter<DlgNodeStart>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgNodeStart> builder(sDescription);
    builder.SetFunctions(&kDlgNodeFunctions<DlgNodeStart>);
    static MemberDescription sBase, sOutput;
    QV_META_BASE(builder, sBase, DlgNodeStart, DlgNode);
    // Described so that the value survives reading and writing, even though no run depends on it.
    QV_META_MEMBER(builder, sOutput, DlgNodeStart, m_outputIndex);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<DlgNodeExit>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgNodeExit> builder(sDescription);
    builder.SetFunctions(&kDlgNodeFunctions<DlgNodeExit>);
    static MemberDescription sBase;
    QV_META_BASE(builder, sBase, DlgNodeExit, DlgNode);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<DlgNodeNotes>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgNodeNotes> builder(sDescription);
    builder.SetFunctions(&kDlgNodeFunctions<DlgNodeNotes>);
    static MemberDescription sBase, sText;
    QV_META_BASE(builder, sBase, DlgNodeNotes, DlgNode);
    QV_META_MEMBER(builder, sText, DlgNodeNotes, mNoteText);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<DlgNodeMarker>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgNodeMarker> builder(sDescription);
    builder.SetFunctions(&kDlgNodeFunctions<DlgNodeMarker>);
    static MemberDescription sBase;
    QV_META_BASE(builder, sBase, DlgNodeMarker, DlgNode);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<DlgNodeJump>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgNodeJump> builder(sDescription);
    builder.SetFunctions(&kDlgNodeFunctions<DlgNodeJump>);
    static MemberDescription sBase, sLink, sName, sTarget, sBehavior, sTransparency, sVisibility, sDlg;
    QV_META_BASE(builder, sBase, DlgNodeJump, DlgNode);
    QV_META_MEMBER(builder, sLink, DlgNodeJump, mJumpToLink);
    QV_META_MEMBER(builder, sName, DlgNodeJump, mJumpToName);
    // Enum members are plain int32_t fields; the names added below give their values a text form.
    // These texts belong to the described type and need not match the C++ names.
    MemberDescription& target = QV_META_MEMBER(builder, sTarget, DlgNodeJump, mJumpTargetClass, kMemberEnum);
    static EnumDescription sToName, sToParent;
    target.AddEnumValue(sToName, "eToName", DlgNodeJump::eToName);
    target.AddEnumValue(sToParent, "eToParent", DlgNodeJump::eToParent);
    MemberDescription& behavior = QV_META_MEMBER(builder, sBehavior, DlgNodeJump, mJumpBehavior, kMemberEnum);
    static EnumDescription sExecute, sExecuteReturn, sReturn;
    behavior.AddEnumValue(sExecute, "eJumpAndExecute", DlgNodeJump::eJumpAndExecute);
    behavior.AddEnumValue(sExecuteReturn, "eJumpExecuteAndReturn", DlgNodeJump::eJumpExecuteAndReturn);
    behavior.AddEnumValue(sReturn, "eReturn", DlgNodeJump::eReturn);
    QV_META_MEMBER(builder, sTransparency, DlgNodeJump, mChoiceTransparency);
    MemberDescription& visibility = QV_META_MEMBER(builder, sVisibility, DlgNodeJump, mVisibilityBehavior, kMemberEnum);
    static EnumDescription sIgnore, sObey, sVisReturn;
    visibility.AddEnumValue(sIgnore, "eIgnoreVisibility", DlgNodeJump::eIgnoreVisibility);
    visibility.AddEnumValue(sObey, "eObeyVisibility", DlgNodeJump::eObeyVisibility);
    // Registered as "eReturn" like the jump behaviour above, which does not clash because each
    // name belongs to its own member. The C++ constant needs a different name, since both unscoped
    // enums put their values into the scope of DlgNodeJump.
    visibility.AddEnumValue(sVisReturn, "eReturn", DlgNodeJump::eVisibilityReturn);
    QV_META_MEMBER(builder, sDlg, DlgNodeJump, mhJumpToDlg);
    return builder.Get();
}
