#pragma once
// What agents ask of their skeletons (scene folder below animation): the skeleton module's set-up
// and the skeleton's node lookup by name. The scene folder owns and calls the group; the animation
// folder, which owns skeleton instances, provides it. Least behaviour: no agent gets a skeleton and
// no skeleton node is found. Main thread only.
#include "core/ServiceGroup.h"

class Agent;
class Node;
class PropertySet;
class Symbol;
template <class T>
class Handle;

class AnimationSkeletonServices : public ServiceGroup<AnimationSkeletonServices> {
public:
    static constexpr const char* kGroupName = "AnimationSkeletonServices";
    static constexpr const char* kProvider = "animation";

    // The module set-up of "module_skeleton.prop": makes the agent's skeleton instance when its set
    // derives from the template and names a skeleton that loads.
    virtual void SetUpSkeletonModule(Agent* agent, const Handle<PropertySet>& moduleTemplate) {}
    // The node of that name of the skeleton instance on the agent's node (joint nodes, then added
    // nodes); null when the agent has no skeleton or the skeleton no such node.
    virtual Node* FindSkeletonNode(Agent* agent, const Symbol& name) { return nullptr; }
};
