#pragma once
// The trigger module of an agent (template "module_trigger.prop"): once per frame it tests the
// agent's selection volume (its Selectable's box under the root node's world transform) against
// the volumes of the other agents of its scene, or of the one agent named by its target, and calls
// script functions when an agent enters or leaves. Object data of the root node under the empty
// name; it dies with the node, without exit notices for what is still inside.
//
// Every trigger sits on one global list, in order of construction. The inside list holds the
// selectables now inside, in the order they entered; its entries are compared, never read, so a
// selectable forgotten late is never touched. Main thread only.
#include "core/LinkedList.h"
#include "core/List.h"
#include "core/ListNode.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/TypeDescriptionFwd.h"
#include "core/WeakPointerID.h"
#include "meta/TypeName.h"
#include "meta/resource/Handle.h"

#include <cstdint>
#include <vector>

class Agent;
class PropertySet;
class Selectable;
struct Transform;

class Trigger : public WeakPointerID, public ListNode<Trigger, 0> {
public:
    using List = LinkedList<Trigger, 0>;

    // Enabled, no callbacks, no target, nothing inside, appended to the list.
    Trigger();
    // A copy takes the settings only (callback names, target, enabled flag): it is on no list, has
    // no agent, no key callbacks and nothing inside, and is followed through a weak-pointer slot of
    // its own.
    Trigger(const Trigger& other);
    Trigger& operator=(const Trigger&) = delete;
    // Removes its key callbacks from the agent's set and leaves the list. No exit notices.
    ~Trigger() override;

    // The module set-up: for an agent whose set is or derives from the template, a trigger bound to
    // it, hung on its root node under the empty name.
    static void CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate);

    // Binds the agent: registers "Trigger Entered Callback", "Trigger Exited Callback", "Trigger
    // Target Name" and "Trigger Enabled" on its set and takes their current values.
    void SetAgent(Agent* agent);

    // One test of the volume; nothing while disabled. The changes of the whole walk are made first,
    // then the script notices are called in the order they arose, each only while the trigger and
    // both agents live. The trigger may be gone when this returns.
    void Update();
    // Update of every trigger on the list as it stands at the call, in list order; a trigger that a
    // script destroys meanwhile is skipped.
    static void UpdateAll();
    // Every trigger of another agent drops the agent's selectable (all occurrences), silently.
    static void ForgetSelectableOfAgent(Agent* agent);
    // Every trigger empties its inside list, silently.
    static void ForgetAll();

    static List& GetList();

    void SetEnteredCallback(const String& name) { mEnteredCallback = name; }
    void SetExitedCallback(const String& name) { mExitedCallback = name; }
    void SetTargetName(const String& name) { mTargetName = name; }
    void SetEnabled(const bool& enabled) { mbEnabled = enabled; }

    Agent* GetAgent() const { return mpAgent.Get(); }
    bool IsInside(const Selectable* selectable) const;
    int32_t GetInsideCount() const { return int32_t(mInside.size()); }

    Ptr<Agent> mpAgent;
    String mEnteredCallback;
    String mExitedCallback;
    String mTargetName;
    bool mbEnabled = true;

private:
    struct Notice;

    void CollectChanges(std::vector<Notice>& notices);
    void Test(const Selectable* own, const Transform& ownXform, Selectable* other, std::vector<Notice>& notices);
    void Notify(Agent* other, bool entered);

    ::List<Selectable*> mInside;
};

QV_TYPE_NAME(Trigger, "Trigger");
QV_DECLARE_TYPE_DESCRIPTION(Trigger);
