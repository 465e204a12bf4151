#pragma once
// The renderer's light group: a named set of a scene's lights (LightGroupBase) together with the
// mesh render objects that draw with it and the light-group instances bound to it. It passes every
// change notice of its lights on to those instances, keeps the kinds of light it holds, and ranks
// its lights for one bounding sphere (GatherLights). The scene makes groups on demand through the
// render services and owns them; blocks come from the "LightGroup" pool. Main thread only.
#include "core/DCArray.h"
#include "core/LinkedList.h"
#include "core/Set.h"
#include "core/Symbol.h"
#include "core/Vector3.h"
#include "core/WeakPointerID.h"
#include "render/LightGroupInstance.h"
#include "scene/SceneRenderInterfaces.h"

#include <cstddef>
#include <cstdint>

class LightInstance;
class RenderObject_Mesh;
class Scene;

// One ranked light of GatherLights.
struct LightCandidate {
    LightInstance* mpLight = nullptr;
    float mScore = 0.0f;
    uint8_t mbKeyLight = 0;
};

class LightGroup : public LightGroupBase, public WeakPointerID {
public:
    // Kind bits of mFlags (bit 0, kFlagKindsStale, marks them stale).
    static constexpr uint32_t kKindPoint = 0x2u;       // point, simple point, ambient falloff
    static constexpr uint32_t kKindDirectional = 0x4u; // directional
    static constexpr uint32_t kKindAmbient = 0x8u;     // local ambient
    static constexpr uint32_t kKindShadow = 0x10u;     // directional or point casting shadows
    // Lights kept per list with the device's "Legacy Light Limits".
    static constexpr int32_t kLegacyPointLimit = 3;
    static constexpr int32_t kLegacyDirectionalLimit = 1;

    LightGroup() = default;
    // Detaches every bound instance (they keep no group and no lights), forgets the lights and
    // the meshes.
    ~LightGroup() override;

    // From the "LightGroup" pool; null when it is exhausted.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // The renderer's group of that name in the scene (made when missing and create is set); null
    // without a scene, without such a group, or when the scene's group is not the renderer's.
    static LightGroup* Find(Scene* scene, const Symbol& name, bool create);

    LightGroup* AsLightGroup() override { return this; }
    // Passes the notice to every bound instance, first to last.
    void NotifyLightChanged(int32_t reason, LightInstanceBase* light) override;

    // A member is not inserted twice; erasing a non-member does nothing.
    void AddMesh(RenderObject_Mesh* mesh);
    void RemoveMesh(RenderObject_Mesh* mesh);
    // Links the instance at the end of mInstances. Use LightGroupInstance::SetLightGroup to bind.
    void AddInstance(LightGroupInstance* instance);
    // Unlinks it; false when it is not linked.
    bool RemoveInstance(LightGroupInstance* instance);

    // Brings the kind bits up to date; true when a point-like light is listed.
    bool HasPointLights();
    // The kind bit a light type contributes (0 for spot lights and unknown types).
    static uint32_t KindBitOf(int32_t lightType);

    // Ranks the lights that are on and shine for a sphere (centre, radius) seen from the viewer:
    // directional lights by strength, point lights within reach by a score of strength, wrap,
    // specular, distance attenuation and facing (times 10 for currentSlot0), simple point lights
    // and ambient-falloff lights within reach by strength. Each list is ordered key lights first,
    // then by falling score; ties keep the group's order. The candidates are appended to the three
    // arrays (all of them, or with "Legacy Light Limits" the best 3 point lights, the best
    // directional light and no simple light). The nearest local ambient light (the first of equal
    // distances), or null, goes to nearestAmbient when it is given. The instance is not used.
    void GatherLights(LightGroupInstance* instance, const Vector3& centre, const Vector3& viewer,
                      LightInstance* currentSlot0, DCArray<LightCandidate>& pointLights,
                      DCArray<LightCandidate>& directionalLights, DCArray<LightCandidate>& simpleLights, float radius,
                      LightInstance** nearestAmbient);

    Set<RenderObject_Mesh*> mMeshes; // not owned; ordered by address
    LinkedList<LightGroupInstance, 0> mInstances;
};
