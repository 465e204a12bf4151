/*
 * Binds a record on an agent's root node to the agent's property set. CreateForAgent makes the
 * record, SetAgent registers a callback that feeds SetCursorProps, and the destructor takes it off
 * again. The callback holds the record's raw address, so the registration must not outlive the
 * record.
 */
#include "scene/Rollover.h"

#include "core/Callbacks/MethodOptimizedImpl.h"
#include "core/Symbol.h"
#include "meta/HandleReflection.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"

Rollover::~Rollover() {
    if (Agent* agent = mpAgent.Get()) {
        if (PropertySet* set = agent->GetProps())
            set->RemoveAllCallbacks(this);
    }
}

void Rollover::CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    if (!agent || !agent->GetNode() || !AgentDerivesFromTemplate(agent, moduleTemplate))
        return;
    Rollover* record = new Rollover();
    record->SetAgent(agent);
    agent->GetNode()->AddObjData<Rollover>(record, Symbol());
}

void Rollover::SetAgent(Agent* agent) {
    mpAgent = agent;
    PropertySet* set = agent ? agent->GetProps() : nullptr;
    if (!set)
        return;
    set->AddKeyCallback(
        Symbol("Rollover Cursor Props"),
        new MethodOptimizedImpl<Rollover, void(const Handle<PropertySet>&)>(this, &Rollover::SetCursorProps));
    // Must follow the registration: this passes the value already in the set to SetCursorProps, so
    // that the load below has the named set to fetch.
    set->CallAllCallbacks(this);
    (void)mhCursorProps.Get(); // a named set loads now rather than at the first roll-over
}

TypeDescription* TypeDescriptionGetter<Rollover>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Rollover> builder(sDescription);
    return builder.Get();
}
