#pragma once
// The records of the shadow lights: one per shadow-casting light that reaches casters, and the
// values the shadow code reads of a caster.
#include "core/DCArray.h"
#include "core/Map.h"
#include "core/Sphere.h"
#include "core/Symbol.h"
#include "core/Transform.h"
#include "core/Vector3.h"

#include <cstdint>

class Agent;
class K3RenderTarget;
class LightInstance;
class RenderObject_Mesh;

// One shadow-casting light: its casters in the order of the context's caster list (a caster once
// per time the light is in the caster's group), and this frame's targets, one per caster while
// the context's pool lasts. The pointers are not owned.
struct K3ShadowLight {
    LightInstance* mpLight = nullptr;
    DCArray<RenderObject_Mesh*> mCasters;
    DCArray<K3RenderTarget*> mTargets;
};

// What the shadow code reads of a caster, taken from the mesh render object in one place
// (ReadShadowCasterValues) so that the shadow code does not depend on the object's inside.
struct K3ShadowCasterValues {
    Agent* mpAgent = nullptr;
    bool mbCastShadows = false;
    float mAlphaStreamValue = -1.0f; // "Render Constant Alpha"; −1 means none
    float mObjectScale = 1.0f;
    Vector3 mAxisScale{1.0f, 1.0f, 1.0f};
    Sphere mBoundingSphere; // object space
    Transform mTransform;   // object space to world: the agent's, after a skeleton root's pose
};

// The caster's values; false (values untouched) for an object without an agent node.
bool ReadShadowCasterValues(RenderObject_Mesh& mesh, K3ShadowCasterValues& values);
// The caster's "Render Lighting Groups" (texture name -> light group name), copied.
void CopyShadowCasterLightGroups(RenderObject_Mesh& mesh, Map<Symbol, Symbol>& groups);
