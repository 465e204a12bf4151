/*
 * Reports to scripts when agents enter or leave a trigger agent's box. An update runs in two
 * phases: a walk compares each tested overlap with the list of selectables already inside,
 * corrects that list and records the differences; then the recorded notices are sent. Scripts run
 * only in the second phase, since they may destroy triggers and agents, so everything kept across
 * a call is a weak pointer. The boxes come from the agents' selectables, so an agent without one
 * neither triggers nor is noticed. The inside list is the only memory between updates, and
 * clearing entries from it makes a continuing overlap count as a new entry.
 */
#include "scene/Trigger.h"

#include "core/BoundingBox.h"
#include "core/Geometry.h"
#include "core/Symbol.h"
#include "core/Transform.h"
#include "core/WeakPtr.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertyKeyBinding.h"
#include "meta/PropertySet.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"
#include "scene/Selectable.h"
#include "script/ScriptCalls.h"
#include "script/ScriptObject.h"

#include <algorithm>

// A change found by the walk, told to the scripts once the walk is over.
struct Trigger::Notice {
    // Weak, because a script called for an earlier notice may destroy this agent before its turn
    // comes.
    WeakPtr<Agent> mOther;
    bool mbEntered = false;
};

namespace {

Selectable* SelectableOf(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    // The empty name is the one under which Selectable::CreateForAgent hangs the object on the
    // root node.
    return node ? node->GetObjData<Selectable>(Symbol(), false) : nullptr;
}

// Alive and not half-way through its destruction.
bool IsLive(Agent* agent) { return agent && !agent->IsBeingDestroyed(); }

} // namespace

Trigger::Trigger() { GetList().PushBack(this); }

Trigger::Trigger(const Trigger& other)
    : WeakPointerID(other), ListNode<Trigger, 0>(other), mEnteredCallback(other.mEnteredCallback),
      mExitedCallback(other.mExitedCallback), mTargetName(other.mTargetName), mbEnabled(other.mbEnabled) {}

Trigger::~Trigger() {
    // The property set may outlive the trigger, and its callbacks would then call into a dead
    // object.
    if (Agent* agent = mpAgent.Get()) {
        if (PropertySet* set = agent->GetProps())
            set->RemoveAllCallbacks(this);
    }
    GetList().Remove(this);
}

Trigger::List& Trigger::GetList() {
    static List sList;
    return sList;
}

void Trigger::CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    if (!AgentDerivesFromTemplate(agent, moduleTemplate) || !agent->GetNode())
        return;
    Trigger* trigger = new Trigger();
    trigger->SetAgent(agent);
    agent->GetNode()->AddObjData<Trigger>(trigger, Symbol());
}

void Trigger::SetAgent(Agent* agent) {
    // Without this, changes in the former agent's set would still alter this trigger, and binding
    // the same agent again would register each callback twice.
    if (Agent* previous = mpAgent.Get()) {
        if (PropertySet* set = previous->GetProps())
            set->RemoveAllCallbacks(this);
    }
    mpAgent = agent;
    PropertySet* set = agent ? agent->GetProps() : nullptr;
    if (!set)
        return;
    BindKeyCallback(*set, Symbol("Trigger Entered Callback"), this, &Trigger::SetEnteredCallback);
    BindKeyCallback(*set, Symbol("Trigger Exited Callback"), this, &Trigger::SetExitedCallback);
    BindKeyCallback(*set, Symbol("Trigger Target Name"), this, &Trigger::SetTargetName);
    BindKeyCallback(*set, Symbol("Trigger Enabled"), this, &Trigger::SetEnabled);
    // Takes over the values already in the set; the bindings above must exist by then.
    set->CallAllCallbacks(this);
}

bool Trigger::IsInside(const Selectable* selectable) const {
    return std::find(mInside.begin(), mInside.end(), selectable) != mInside.end();
}

// ---- The update ------------------------------------------------------------------------------------

void Trigger::UpdateAll() {
    // Scripts run from inside the loop may destroy any trigger, so the loop holds weak pointers.
    std::vector<WeakPtr<Trigger>> triggers;
    // The list is copied before any update, so a trigger created by a script during the loop waits
    // for the next call.
    triggers.reserve(size_t(GetList().GetCount()));
    for (Trigger* trigger = GetList().GetFirst(); trigger; trigger = List::GetNext(trigger))
        triggers.emplace_back(trigger);
    for (const WeakPtr<Trigger>& weak : triggers) {
        if (Trigger* trigger = weak.Get())
            trigger->Update();
    }
}

void Trigger::Update() {
    // The inside list is left as it stands. If an agent walks out while the trigger is disabled,
    // its exit is reported by the first update after enabling.
    if (!mbEnabled)
        return;
    std::vector<Notice> notices;
    CollectChanges(notices);
    if (notices.empty())
        return;
    // From here on a script may destroy this trigger or either agent.
    WeakPtr<Trigger> self(this);
    for (const Notice& notice : notices) {
        // Looked up again for each notice, since the previous call may have destroyed the trigger.
        // Notices dropped here or below are not raised later, because the inside list already
        // reflects them. Disabling the trigger from a script does not stop the remaining ones.
        Trigger* trigger = self.Get();
        if (!trigger || !IsLive(trigger->mpAgent.Get()))
            return;
        Agent* other = notice.mOther.Get();
        if (IsLive(other))
            trigger->Notify(other, notice.mbEntered);
    }
}

// No script runs here: the walk only reads the lists and moves entries of the inside list.
void Trigger::CollectChanges(std::vector<Notice>& notices) {
    Agent* agent = mpAgent.Get();
    Selectable* own = SelectableOf(agent);
    Scene* scene = agent ? agent->GetScene() : nullptr;
    if (!own || !scene)
        return;
    const Transform ownXform = agent->GetNode()->GetGlobalTransform();
    // A target narrows the walk to one agent, looked up by name in the trigger's own scene on each
    // update, so it may appear or be replaced at any time. While it cannot be found, nothing is
    // tested and no notice arises.
    if (!mTargetName.empty()) {
        Scene::AgentInfo* info = scene->FindAgent(Symbol(mTargetName.c_str()));
        Selectable* target = info ? SelectableOf(info->mpAgent.Get()) : nullptr;
        if (target)
            Test(own, ownXform, target, notices);
        return;
    }
    Selectable::List& list = Selectable::GetList();
    // The game-selectable flag is not consulted, but it shapes the order of notices: they follow
    // the selectable list, where game-selectable entries come first.
    for (Selectable* other = list.GetFirst(); other; other = Selectable::List::GetNext(other)) {
        Agent* otherAgent = other->GetAgent();
        if (other != own && otherAgent && otherAgent->GetScene() == scene)
            Test(own, ownXform, other, notices);
    }
}

void Trigger::Test(const Selectable* own, const Transform& ownXform, Selectable* other, std::vector<Notice>& notices) {
    Agent* otherAgent = other->GetAgent();
    Node* otherNode = otherAgent ? otherAgent->GetNode() : nullptr;
    const bool present = IsInside(other);
    // Stays false for a hidden agent or one without a node, so an agent that hides while inside is
    // reported as leaving and one that shows itself again as entering.
    bool overlap = false;
    if (otherNode && !otherAgent->IsHidden())
        overlap =
            OrientedBoxesIntersect(own->mBoundingBox, ownXform, other->mBoundingBox, otherNode->GetGlobalTransform());
    // Only a difference goes further: outside to overlapping adds the entry, inside to not
    // overlapping removes it. An entry is added only when absent, so the list holds no duplicates.
    if (overlap == present)
        return;
    if (overlap)
        mInside.push_back(other);
    else
        mInside.remove(other);
    notices.push_back(Notice{WeakPtr<Agent>(otherAgent), overlap});
}

// With a callback name: (other, trigger agent), or (trigger agent) alone when a target is set.
// Without one: the function "<other>Entered<trigger agent>" (or "Exited") with no arguments.
// A function that does not exist is skipped.
void Trigger::Notify(Agent* other, bool entered) {
    // Not tested for null: Update calls this only after finding both agents live.
    Agent* agent = mpAgent.Get();
    // Copies: the call may destroy this trigger.
    const String callback = entered ? mEnteredCallback : mExitedCallback;
    if (callback.empty()) {
        // For an agent "Ball" and a trigger agent "Door" this gives "BallEnteredDoor" or
        // "BallExitedDoor". The form is the same whether or not a target is set.
        String name = other->GetName();
        name += entered ? "Entered" : "Exited";
        name += agent->GetName();
        if (ScriptFunctionExists(name))
            CallScriptFunction(name);
        return;
    }
    if (!ScriptFunctionExists(callback))
        return;
    Ptr<ScriptObject> self = ScriptObject::GetOrCreate(agent, GetTypeDescription<Agent>());
    if (!mTargetName.empty()) {
        // The script already knows the other agent by the target name, so the trigger agent takes
        // the first place and the second stays empty.
        CallScriptFunctionWithObjects(callback, self.Get(), nullptr);
        return;
    }
    Ptr<ScriptObject> otherObject = ScriptObject::GetOrCreate(other, GetTypeDescription<Agent>());
    CallScriptFunctionWithObjects(callback, otherObject.Get(), self.Get());
}

// ---- Forgetting ------------------------------------------------------------------------------------

void Trigger::ForgetSelectableOfAgent(Agent* agent) {
    // Finds the selectable through the agent's root node, so it has to be called while the
    // selectable still hangs there; afterwards it does nothing.
    Selectable* selectable = SelectableOf(agent);
    if (!selectable)
        return;
    for (Trigger* trigger = GetList().GetFirst(); trigger; trigger = List::GetNext(trigger)) {
        // The agent's own trigger is passed over, as its walk over the scene leaves out its own
        // selectable.
        if (trigger->mpAgent.Get() != agent)
            trigger->mInside.remove(selectable);
    }
}

void Trigger::ForgetAll() {
    // Agents still overlapping are reported as entering again at the next update of an enabled
    // trigger.
    for (Trigger* trigger = GetList().GetFirst(); trigger; trigger = List::GetNext(trigger))
        trigger->mInside.clear();
}

TypeDescription* TypeDescriptionGetter<Trigger>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Trigger> builder(sDescription);
    static MemberDescription sEntered, sExited, sTarget, sEnabled;
    // Covers the same four settings that a copy takes; the agent and the inside list are run-time
    // state and are not described.
    QV_META_MEMBER(builder, sEntered, Trigger, mEnteredCallback);
    QV_META_MEMBER(builder, sExited, Trigger, mExitedCallback);
    QV_META_MEMBER(builder, sTarget, Trigger, mTargetName);
    QV_META_MEMBER(builder, sEnabled, Trigger, mbEnabled);
    return builder.Get();
}
