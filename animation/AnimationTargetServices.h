#pragma once
// What the animation manager asks of the targets that live in folders above it: the agent's mover
// (walk folder) and its mesh render object (render folder). The animation folder owns and calls the
// groups; those folders provide them. Least behaviour: there is no such target, so its values are
// dropped. Objects cross the groups opaquely. Main thread only.
#include "core/ServiceGroup.h"

class Agent;
class AnimationValueInterfaceBase;
class PlaybackController;
class RenderObject_Mesh;

class AnimationMoverServices : public ServiceGroup<AnimationMoverServices> {
public:
    static constexpr const char* kGroupName = "AnimationMoverServices";
    static constexpr const char* kProvider = "walk";

    // The agent's mover, made when absent, bound to the agent and, given one, holding the controller
    // until it ends. False when there is no mover to be had.
    virtual bool AttachMover(Agent* agent, PlaybackController* controller) { return false; }
    // A mover-transform value for the agent's mover (the mover keeps only those it can mix).
    virtual void AddMoverValue(Agent* agent, PlaybackController* controller, AnimationValueInterfaceBase* value) {}
    // Writes the agent's mover layers into its node now (the frame's step aside).
    virtual void UpdateMover(Agent* agent) {}
};

class AnimationMeshServices : public ServiceGroup<AnimationMeshServices> {
public:
    static constexpr const char* kGroupName = "AnimationMeshServices";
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
};
