/*
 * Keeps a node record whose plain fields follow five property keys of an agent's set.
 * AttachToAgent makes the record for an agent that has a node and derives from the template, and
 * SetAgent binds one setter per key, then runs them so the fields take the current values. Later
 * key changes come in through the same setters. The destructor undoes the binding, since the set
 * holds callbacks aimed at this record.
 */
#include "walk/PathTo.h"

#include "meta/IntrinsicTypes.h"
#include "meta/MemberDescription.h"
#include "meta/PropertyKeyBinding.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/ValueTypeReflection.h"
#include "meta/resource/Handle.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Node.h"

// A function-local static builds the symbol on first use, so static code in other files can ask
// for the key at any time.
const Symbol& PathTo::EnablePathingKey() {
    static const Symbol sKey("Enable Pathing");
    return sKey;
}
const Symbol& PathTo::DistanceTraveledKey() {
    static const Symbol sKey("Distance Traveled");
    return sKey;
}
const Symbol& PathTo::MaxPathLengthKey() {
    static const Symbol sKey("Max Path Length");
    return sKey;
}
const Symbol& PathTo::WalkRadiusKey() {
    static const Symbol sKey("Walk Radius");
    return sKey;
}
const Symbol& PathTo::UseDirectionKey() {
    static const Symbol sKey("Use Direction");
    return sKey;
}

PathTo::PathTo(const PathTo& other)
    : WeakPointerID(other), mEnablePathing(other.mEnablePathing), mDistanceTraveled(other.mDistanceTraveled),
      mMaxPathLength(other.mMaxPathLength), mRadius(other.mRadius), mUseDir(other.mUseDir), mpAgent(other.mpAgent) {}

PathTo::~PathTo() {
    // The agent or its set may be missing here; then there is nothing to unbind.
    if (Agent* agent = mpAgent.Get()) {
        if (PropertySet* set = agent->GetProps())
            set->RemoveAllCallbacks(this);
    }
    mpAgent = nullptr;
}

void PathTo::AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    if (!agent || !agent->GetNode() || !AgentDerivesFromTemplate(agent, moduleTemplate))
        return;
    PathTo* record = new PathTo();
    // Binding comes before the hand-over to the node, so a record found through GetForAgent
    // already carries the set's values.
    record->SetAgent(agent);
    agent->GetNode()->AddObjData<PathTo>(record, Symbol());
}

PathTo* PathTo::GetForAgent(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<PathTo>(Symbol(), false) : nullptr;
}

void PathTo::SetAgent(Agent* agent) {
    mpAgent = agent;
    PropertySet* set = agent ? agent->GetProps() : nullptr;
    // Without a set the agent is still stored and the fields keep their starting values.
    if (!set)
        return;
    BindKeyCallback(*set, EnablePathingKey(), this, &PathTo::SetEnablePathing);
    BindKeyCallback(*set, DistanceTraveledKey(), this, &PathTo::SetDistanceTraveled);
    BindKeyCallback(*set, MaxPathLengthKey(), this, &PathTo::SetMaxPathLength);
    BindKeyCallback(*set, WalkRadiusKey(), this, &PathTo::SetRadius);
    BindKeyCallback(*set, UseDirectionKey(), this, &PathTo::SetUseDir);
    set->CallAllCallbacks(this);
}

TypeDescription* TypeDescriptionGetter<PathTo>::Get() {
    static TypeDescription sDescription;
    // Later calls return the description filled by the first one.
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<PathTo> builder(sDescription);
    static MemberDescription sEnable, sDistance, sMaxLength, sRadius, sUseDir;
    QV_META_MEMBER(builder, sEnable, PathTo, mEnablePathing);
    QV_META_MEMBER(builder, sDistance, PathTo, mDistanceTraveled);
    QV_META_MEMBER(builder, sMaxLength, PathTo, mMaxPathLength);
    QV_META_MEMBER(builder, sRadius, PathTo, mRadius);
    QV_META_MEMBER(builder, sUseDir, PathTo, mUseDir);
    return builder.Get();
}
