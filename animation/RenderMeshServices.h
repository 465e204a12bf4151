#pragma once
// What the animation manager and playing chores ask of the agent's mesh render object (render
// folder). Least behaviour: there is no mesh, so its values are dropped and a group-filtered mesh
// value is not bound. Objects cross opaquely. Main thread only.
#include "core/ContainersFwd.h"
#include "core/ServiceGroup.h"

class Agent;
class AnimationValueInterfaceBase;
class PlaybackController;
class RenderObject_Mesh;
class String;
class Symbol;

class RenderMeshServices : public ServiceGroup<RenderMeshServices> {
public:
    static constexpr const char* kGroupName = "RenderMeshServices";
    static constexpr const char* kProvider = "render";

    // The agent's mesh render object (never made here), or null.
    virtual RenderObject_Mesh* FindMesh(Agent* agent) { return nullptr; }
    // Builds the mesh's instances once (they bring the mesh's own keys).
    virtual void BuildMeshInstances(RenderObject_Mesh* mesh) {}
    // A texture value (kinds 0x11 to 0x1F) or a vertex value (0x40 to 0x60); false when refused.
    virtual bool AddTextureValue(RenderObject_Mesh* mesh, PlaybackController* controller,
                                 AnimationValueInterfaceBase* value) {
        return false;
    }
    virtual bool AddVertexValue(RenderObject_Mesh* mesh, PlaybackController* controller,
                                AnimationValueInterfaceBase* value) {
        return false;
    }
    virtual void RemoveController(RenderObject_Mesh* mesh, PlaybackController* controller) {}
    // Evaluates the mesh's animated texture and vertex values for the frame.
    virtual void UpdateAnimation(RenderObject_Mesh* mesh) {}
    // When the agent has a mesh render object whose mesh has a vertex animation of that name: true,
    // and sum = over the groups (name, weight w), the animation's membership weight for the group's
    // Symbol (when it has one) × w. False otherwise (the value is then not bound).
    virtual bool SumVertexAnimationGroupWeights(Agent* agent, const Symbol& name, const Map<String, float>& groups,
                                                float& sum) {
        return false;
    }
};
