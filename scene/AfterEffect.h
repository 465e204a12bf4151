#pragma once
// The after-effect flag of an agent (template "module_after_effect.prop"): its key "Selectable" says
// whether the agent's mesh draws a selection overlay over the region of its extents keys. Object
// data of the root node under the empty name; it dies with the node.
//
// Every record sits on one global list in order of making; nothing walks it but tests. Main thread
// only.
#include "core/LinkedList.h"
#include "core/ListNode.h"
#include "core/Ptr.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"
#include "meta/resource/Handle.h"

class Agent;
class PropertySet;

class AfterEffect : public ListNode<AfterEffect, 0> {
public:
    using List = LinkedList<AfterEffect, 0>;

    // Unbound, flag clear, appended to the list.
    AfterEffect();
    // A copy takes the flag only: it is on no list and has no agent and no key callback.
    AfterEffect(const AfterEffect& other);
    AfterEffect& operator=(const AfterEffect&) = delete;
    // Removes its key callback from the agent's set and leaves the list.
    ~AfterEffect();

    // The module set-up: for an agent whose set is or derives from the template, a record bound to
    // it, hung on its root node under the empty name.
    static void CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate);

    // Binds the agent: registers "Selectable" on its set and takes its current value.
    void SetAgent(Agent* agent);
    void SetSelectable(bool value) { mSelectable = value; }

    Agent* GetAgent() const { return mpAgent.Get(); }
    bool IsSelectable() const { return mSelectable; }

    static List& GetList();

    Ptr<Agent> mpAgent;
    bool mSelectable = false;
};

QV_TYPE_NAME(AfterEffect, "AfterEffect");
QV_DECLARE_TYPE_DESCRIPTION(AfterEffect);
