#pragma once
// A scene's shadow lights. Once per frame (BeginFrame) the context pairs the scene's shadow-casting
// lights that are turned on with the meshes that cast shadows, aims one shadow camera of each light
// at each of its casters and takes square targets and a depth buffer from the pools; EndFrame gives
// them back. No pass draws shadow maps and no draw reads them: the frame starts the context only at
// effect quality 0 (BeginFrameShadowLights), which the device never uses.
//
// Invariant: mCasters and mLights are the lists the map was last built from; the map is rebuilt only
// when the scene's lists differ from them, so between frames it may name objects that are gone, and
// it is read only after UpdateShadowLights has found the lists equal to the scene's live ones.
// Main thread only.
#include "core/DCArray.h"
#include "core/Sphere.h"
#include "render/K3ShadowLight.h"
#include "scene/SceneRenderInterfaces.h"

#include <cstdint>

class K3ZBuffer;
class Scene;

class K3ShadowLightContext final : public ShadowLightMap {
public:
    static constexpr int32_t kTargetPoolSize = 8;
    static constexpr int32_t kShadowMapSize = 512;
    static constexpr int32_t kTargetKind = 2;

    explicit K3ShadowLightContext(Scene* scene) : mpScene(scene) {}
    K3ShadowLightContext(const K3ShadowLightContext&) = delete;
    K3ShadowLightContext& operator=(const K3ShadowLightContext&) = delete;
    // Gives back anything still held (a scene that dies inside a frame leaves no target in use).
    ~K3ShadowLightContext() override;

    // UpdateShadowLights, AimShadowCameras, AssignTargets, then the depth buffer; false at the
    // first step that fails (what was taken stays held until EndFrame).
    bool BeginFrame();
    // Returns every held target and the depth buffer to their pools. Each light's mTargets keeps its
    // pointers until the next BeginFrame.
    void EndFrame();
    // Never hands out a target: false always; with shadow lights the list is emptied, without them
    // it is left alone.
    bool GetShadowMapTargets(DCArray<K3RenderTarget*>& targets);

    // The steps of BeginFrame.
    bool UpdateShadowLights();
    bool RebuildMap();
    bool AimShadowCameras();
    bool AssignTargets();

    // The caster's world bounding sphere: its object sphere through its transform, the radius
    // scaled by the largest of object scale × axis scale, times 1.3 unless that is exactly 1.
    static Sphere GetCasterBoundingSphere(const K3ShadowCasterValues& caster);

    // ShadowLightMap: the scene's per-frame start and end.
    bool PrepareShadows(Scene* scene) override { return BeginFrame(); }
    void ReleaseShadows(Scene* scene) override { EndFrame(); }

    // Diagnostics and tests.
    int32_t GetRebuildCount() const { return mRebuildCount; }
    bool HoldsDepthBuffer() const { return mpDepthBuffer != nullptr; }

    // The record of that light, or null.
    K3ShadowLight* FindShadowLight(const LightInstance* light);

    // In the order of the scene's light list (oldest light first), so which lights get the shadow
    // targets depends on the scene alone.
    DCArray<K3ShadowLight> mShadowLights;
    DCArray<RenderObject_Mesh*> mCasters;
    DCArray<LightInstance*> mLights;
    DCArray<K3RenderTarget*> mTargetPool; // held for this frame
    K3ZBuffer* mpDepthBuffer = nullptr;   // held for this frame
    int32_t mShadowMapSize = kShadowMapSize;
    Scene* mpScene = nullptr;

private:
    int32_t mRebuildCount = 0;
};

// The frame road's two calls. At the frame's start, the first visible scene prepares its shadow
// lights, only when the effect quality level is 0 and the shadow rendering setting is not 2;
// answers whether shadow lights are active in this frame. At its end every scene gives its shadow
// resources back.
bool BeginFrameShadowLights(int32_t effectQualityLevel);
void EndFrameShadowLights();
