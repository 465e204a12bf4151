#pragma once
// The roll-over look of an agent (template "module_rollover.prop"): while a cursor is over the
// agent, the cursor takes its look from the set named by "Rollover Cursor Props". Object data of
// the root node under the empty name; it dies with the node. Main thread only.
#include "core/Ptr.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/PropertySet.h"
#include "meta/TypeName.h"
#include "meta/resource/Handle.h"
#include "meta/resource/HandleLock.h"

class Agent;

class Rollover {
public:
    Rollover() = default;
    // A copy takes the agent and the cursor set (with a lock of its own), but no key callback.
    Rollover(const Rollover& other) = default;
    Rollover& operator=(const Rollover&) = delete;
    // Removes its key callback from the agent's set.
    ~Rollover();

    // The module set-up: for an agent whose set is or derives from the template, a record bound to
    // it, hung on its root node under the empty name.
    static void CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate);

    // Binds the agent: registers "Rollover Cursor Props" on its set, takes its current value, then
    // loads the named set.
    void SetAgent(Agent* agent);
    void SetCursorProps(const Handle<PropertySet>& props) { mhCursorProps = props; }

    Agent* GetAgent() const { return mpAgent.Get(); }
    const HandleLock<PropertySet>& GetCursorProps() const { return mhCursorProps; }

    Ptr<Agent> mpAgent;
    HandleLock<PropertySet> mhCursorProps;
};

QV_TYPE_NAME(Rollover, "Rollover");
QV_DECLARE_TYPE_DESCRIPTION(Rollover);
