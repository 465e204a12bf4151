/*
 * Lets a property key of an agent drive a flag held in a small record. CreateForAgent makes the
 * record, binds it through SetAgent and hangs it on the agent's root node; from then on the key
 * callback writes the flag. The destructor undoes the binding and leaves the shared list.
 */
#include "scene/AfterEffect.h"

#include "core/Callbacks/MethodOptimizedImpl.h"
#include "core/Symbol.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"

namespace {

AfterEffect::List& AfterEffectList() {
    static AfterEffect::List sList;
    return sList;
}

} // namespace

AfterEffect::AfterEffect() { AfterEffectList().PushBack(this); }

AfterEffect::AfterEffect(const AfterEffect& other) : ListNode<AfterEffect, 0>(other), mSelectable(other.mSelectable) {}

AfterEffect::~AfterEffect() {
    // Agent::Destroy deletes the node's object data before it lets go of the agent set, so the set
    // can still be reached here.
    if (Agent* agent = mpAgent.Get()) {
        if (PropertySet* set = agent->GetProps())
            set->RemoveAllCallbacks(this);
    }
    AfterEffectList().Remove(this);
    mpAgent = nullptr;
}

AfterEffect::List& AfterEffect::GetList() { return AfterEffectList(); }

void AfterEffect::CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    // Without a root node there would be nothing to own the record, so none is made.
    if (!agent || !agent->GetNode() || !AgentDerivesFromTemplate(agent, moduleTemplate))
        return;
    AfterEffect* record = new AfterEffect();
    record->SetAgent(agent);
    agent->GetNode()->AddObjData<AfterEffect>(record, Symbol());
}

void AfterEffect::SetAgent(Agent* agent) {
    mpAgent = agent;
    PropertySet* set = agent ? agent->GetProps() : nullptr;
    if (!set)
        return;
    set->AddKeyCallback(Symbol("Selectable"),
                        new MethodOptimizedImpl<AfterEffect, void(bool)>(this, &AfterEffect::SetSelectable));
    // Runs the callbacks registered under this record, so the flag takes the key's present value
    // instead of waiting for a change.
    set->CallAllCallbacks(this);
}

TypeDescription* TypeDescriptionGetter<AfterEffect>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<AfterEffect> builder(sDescription);
    static MemberDescription sSelectable;
    QV_META_MEMBER(builder, sSelectable, AfterEffect, mSelectable);
    return builder.Get();
}
