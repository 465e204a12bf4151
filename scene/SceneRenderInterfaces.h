#pragma once
#include "core/ListNode.h"
#include "core/Symbol.h"

#include <cstdint>
#include <set>

class Agent;
class Camera;
class Scene;

// The renderer's per-scene list of render instances. The scene resets it after every frame and
// hands it to the render objects while collecting; what it holds belongs to the renderer.
class RenderInstanceLists {
public:
    virtual ~RenderInstanceLists() = default;
    virtual void FinishPass() {}
    virtual void Reset() {}
};

// What the scene walks of a render object: its layer, change mask, one-time preparation and the
// per-frame collection. Render objects join their agent's scene (Scene::AddRenderObject).
class RenderObjectInterface : public ListNode<RenderObjectInterface, 0> {
public:
    struct RenderContext {
        RenderInstanceLists* mpLists = nullptr;
        int32_t mPass = 0;
        Camera* mpCamera = nullptr;
        bool mbFlag = false;
    };

    virtual ~RenderObjectInterface() = default;
    virtual void PrepareToRender() {}
    virtual void Render(RenderContext& context) {}

    Agent* mpAgent = nullptr;
    int32_t mRenderLayer = 0;
    uint32_t mChangeMask = 0;
};

// A light of the scene, with the names of the light groups it belongs to.
class LightInstance : public ListNode<LightInstance, 0> {
public:
    virtual ~LightInstance() = default;
    std::set<Symbol> mGroupNames;
};

// A named group of the scene's lights.
class LightGroup : public ListNode<LightGroup, 0> {
public:
    virtual ~LightGroup() = default;
    virtual void RemoveLight(LightInstance* light) { mLights.erase(light); }
    Symbol mName;
    std::set<LightInstance*> mLights;
};

// The scene's per-frame shadow state.
class ShadowLightMap {
public:
    virtual ~ShadowLightMap() = default;
    virtual void PrepareShadows(Scene* scene) {}
    virtual void ReleaseShadows(Scene* scene) {}
};

// A viewport render object of the scene, with its own per-frame collection.
class ViewportInterface : public ListNode<ViewportInterface, 0> {
public:
    virtual ~ViewportInterface() = default;
    virtual void CollectRenderInstances(int32_t pass) {}
    virtual void EndFrame() {}
    Agent* mpAgent = nullptr;
};

// What the scene publishes to the renderer while collecting: the 2D-shadow intensities and the
// after-effect parameters.
struct SceneAfterEffectSettings {
    float m2DShadowBIntensity = 0.0f;
    float m2DShadowCIntensity = 0.0f;
    bool mbPublished = false;
    float mFXColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float mFXColorOpacity = 0.0f;
    float mLevelsBlack = 0.0f, mLevelsWhite = 0.0f, mLevelsIntensity = 0.0f;
    float mSaturation[4] = {};
    float mRadialBlurIntensity = 0.0f, mRadialBlurInner = 0.0f, mRadialBlurOuter = 1.0f;
    float mRadialBlurTint[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float mRadialBlurTintIntensity = 0.0f, mRadialBlurScale = 0.5f;
    float mMotionBlur = 0.0f;
    bool mbCartoon = false;
};
SceneAfterEffectSettings& GetSceneAfterEffectSettings();
