/*
 * Three kinds of node share one pattern. CreateInstance makes the run-time object and resets it,
 * and each Update then moves mState from eNotStarted towards eDone. Each Update first asks
 * BeginUpdate and FinishAsEvaluation, and if either ends the pass it returns the state unchanged
 * by the code below. CountExecution is reached only from eNotStarted, so a node that stays running
 * over several passes is counted once. The type descriptions at the end expose the stored fields
 * to reflection.
 */
#include "dlg/DlgNodeSteering.h"

#include "dlg/DlgMeta_local.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/TypeDescriptionBuilder.h"
#include "script/ScriptRun.h"

namespace {

// The constructor's initializer list copies this into mbBlocking and so overrides the in-class
// false. Changing it later leaves nodes that already exist as they are.
bool gScriptNodeBlockingDefault = false;

} // namespace

// ---- Wait ------------------------------------------------------------------------------------------

Ptr<DlgNodeInstance> DlgNodeWait::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) {
    Ptr<DlgNodeInstance> instance(new DlgNodeInstanceWait(parent, dlg, this));
    // Reset is virtual and is called on the finished object, so the most derived override runs.
    // Called from a base constructor, it would not reach a derived class.
    instance->Reset();
    return instance;
}

// The node is passed twice because it is both the DlgNode and the DlgConditionSet whose conditions
// this instance evaluates.
DlgNodeInstanceWait::DlgNodeInstanceWait(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, DlgNodeWait* node)
    : DlgNodeInstance(parent, dlg, node), DlgConditionSetInstance(node) {}

void DlgNodeInstanceWait::Accept(DlgContextVisitor* visitor) {
    if (visitor)
        visitor->VisitWait(this);
}

int32_t DlgNodeInstanceWait::Update() {
    if (!BeginUpdate())
        return mState;
    if (FinishAsEvaluation())
        return mState;
    // There is no return after the start, so the conditions are tested in the same pass. A wait
    // whose conditions already hold goes from eNotStarted through eRunning to eDone in one Update.
    if (mState == eNotStarted) {
        CountExecution();
        mState = eRunning;
    }
    if (mState == eRunning && EvaluateAll(Ptr<DlgContext>(this)))
        mState = eDone;
    return mState;
}

// ---- Script ----------------------------------------------------------------------------------------

DlgNodeScript::DlgNodeScript() : mbBlocking(gScriptNodeBlockingDefault) {}

void DlgNodeScript::SetScriptNodeBlockingDefault(bool blocking) { gScriptNodeBlockingDefault = blocking; }
bool DlgNodeScript::GetScriptNodeBlockingDefault() { return gScriptNodeBlockingDefault; }

Ptr<DlgNodeInstance> DlgNodeScript::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) {
    Ptr<DlgNodeInstance> instance(new DlgNodeInstanceScript(parent, dlg, this));
    instance->Reset();
    return instance;
}

DlgNodeInstanceScript::~DlgNodeInstanceScript() { mpScriptThread.Release(); }

void DlgNodeInstanceScript::Accept(DlgContextVisitor* visitor) {
    if (visitor)
        visitor->VisitScript(this);
}

int32_t DlgNodeInstanceScript::Update() {
    if (!BeginUpdate())
        return mState;
    if (FinishAsEvaluation())
        return mState;
    if (mState == eNotStarted) {
        CountExecution();
        // The cast gives null both for a node that no longer exists and for one of another kind.
        // The execution has been counted by then.
        auto* node = dynamic_cast<DlgNodeScript*>(GetNode());
        // A node gone runs nothing.
        if (!node)
            return mState = eDone;
        // Copies: the script may change the graph.
        const String text = node->mScriptText;
        const bool blocking = node->mbBlocking;
        // A thread already held is not started a second time, and empty text starts none. Text
        // meant for retirement is only queued, which leaves mpScriptThread null.
        if (!mpScriptThread && !text.empty()) {
            if (node->mbExecuteOnInstanceRetire)
                AddPostExitScriptCall(text);
            else
                mpScriptThread = RunScriptStringAsThread(text);
        }
        // A blocking node drops into the check below in this same pass. With empty or queued text
        // there is no thread to wait for, so it is done at once; otherwise it stays eRunning while
        // the thread lives.
        mState = blocking ? eRunning : eDone;
    }
    if (mState == eRunning) {
        ScriptObject* thread = mpScriptThread.Get();
        // No reference, no thread data and a dead thread all count as finished. Testing for the
        // dead state alone would leave a node without a thread running for ever.
        if (!thread || !thread->GetThreadData() || thread->IsThreadInState(ThreadData::eDead)) {
            mpScriptThread.Release();
            mState = eDone;
        }
    }
    return mState;
}

// ---- Logic -----------------------------------------------------------------------------------------

Ptr<DlgNodeInstance> DlgNodeLogic::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) {
    Ptr<DlgNodeInstance> instance(new DlgNodeInstanceLogic(parent, dlg, this));
    instance->Reset();
    return instance;
}

void DlgNodeInstanceLogic::Accept(DlgContextVisitor* visitor) {
    if (visitor)
        visitor->VisitLogic(this);
}

int32_t DlgNodeInstanceLogic::Update() {
    if (!BeginUpdate())
        return mState;
    if (FinishAsEvaluation())
        return mState;
    if (mState != eNotStarted)
        return mState;
    CountExecution();
    // The state is set before the rule runs, so an action that leads back into this Update finds
    // eDone and cannot perform the rule twice. It also lets a node that is gone finish without a
    // rule.
    mState = eDone;
    if (auto* node = dynamic_cast<DlgNodeLogic*>(GetNode())) {
        if (node->mRule.Evaluate())
            node->mRule.ExecuteActions();
        else
            node->mRule.ExecuteElse();
    }
    return mState;
}

// ---- Descriptions ----------------------------------------------------------------------------------

TypeDescription* DlgNodeWait::GetTypeDescription() const { return ::GetTypeDescription<DlgNodeWait>(); }
TypeDescription* DlgNodeScript::GetTypeDescription() const { return ::GetTypeDescription<DlgNodeScript>(); }
TypeDescription* DlgNodeLogic::GetTypeDescription() const { return ::GetTypeDescription<DlgNodeLogic>(); }

TypeDescription* TypeDescriptionGetter<DlgNodeWait>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgNodeWait> builder(sDescription);
    builder.SetFunctions(&kDlgNodeFunctions<DlgNodeWait>);
    static MemberDescription sBase, sConditions;
    QV_META_BASE(builder, sBase, DlgNodeWait, DlgNode);
    // The conditions are a second base and not a member, so they need a base entry of their own
    // beside DlgNode.
    QV_META_BASE(builder, sConditions, DlgNodeWait, DlgConditionSet);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<DlgNodeScript>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgNodeScript> builder(sDescription);
    builder.SetFunctions(&kDlgNodeFunctions<DlgNodeScript>);
    // These are static so that they last as long as the description they are registered with. A
    // new stored field needs its own entry here.
    static MemberDescription sBase, sText, sBlocking, sRetire;
    QV_META_BASE(builder, sBase, DlgNodeScript, DlgNode);
    QV_META_MEMBER(builder, sText, DlgNodeScript, mScriptText);
    QV_META_MEMBER(builder, sBlocking, DlgNodeScript, mbBlocking);
    QV_META_MEMBER(builder, sRetire, DlgNodeScript, mbExecuteOnInstanceRetire);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<DlgNodeLogic>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgNodeLogic> builder(sDescription);
    builder.SetFunctions(&kDlgNodeFunctions<DlgNodeLogic>);
    static MemberDescription sBase, sRule;
    QV_META_BASE(builder, sBase, DlgNodeLogic, DlgNode);
    QV_META_MEMBER(builder, sRule, DlgNodeLogic, mRule);
    return builder.Get();
}
