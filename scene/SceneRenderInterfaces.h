#pragma once
#include "core/ListNode.h"
#include "core/Symbol.h"
#include "core/Vector3.h"

#include <cstdint>
#include <set>
#include <vector>

class Agent;
class Camera;
class K3RenderInst;
class LightGroup;
class LightInstance;
class RenderObject_Mesh;
class Scene;
struct BoundingBox;

// The renderer's four per-frame lists of render instances of a scene or viewport: 0 depth-only and
// pre-pass, 1 opaque, 2 further, 3 transparent. The scene gets its lists from the renderer
// (RenderServices::CreateRenderInstanceLists), resets them after every frame and hands them to the
// render objects while collecting; what they hold belongs to the renderer. These bodies are the
// least behaviour: nothing is taken, nothing drawn.
class RenderInstanceLists {
public:
    enum ListIndex : int32_t {
        eListDepthOnly = 0, // and pre-pass instances
        eListOpaque = 1,
        eListFurther = 2,
        eListTransparent = 3,
    };
    static constexpr int32_t kListCount = 4;

    virtual ~RenderInstanceLists() = default;
    // Files the instance in list 0..3; false when it is not taken.
    virtual bool Add(int32_t list, K3RenderInst* instance) { return false; }
    // Forgets every instance and sorted array.
    virtual void Clear() {}
    // Bit i of the mask selects list i.
    virtual void Sort(uint32_t lists) {}
    virtual void DrawLists(uint32_t lists) {}
    virtual void FinishPass() {}
    // After every frame.
    virtual void Reset() { Clear(); }
    // The two effectless marker instances of a render object of that layer (list 1 and list 3):
    // they draw nothing but take part in the external-screen copy test of list 3.
    virtual void AddLayerMarkers(int32_t renderLayer) {}
};

// What the scene walks of a render object: its layer, dirty flags, one-time preparation and the
// per-frame collection. Render objects join their agent's scene (Scene::AddRenderObject), which
// keeps them ordered by layer.
class RenderObjectInterface : public ListNode<RenderObjectInterface, 0> {
public:
    struct RenderContext {
        RenderInstanceLists* mpLists = nullptr;
        int32_t mPass = 0; // bit i: list i is being collected
        Camera* mpCamera = nullptr;
        bool mbFlag = false; // set by viewports
    };
    // Dirty flags a new object starts with: every rebuild pending.
    static constexpr uint32_t kAllDirty = 0x1F;

    virtual ~RenderObjectInterface() = default;
    virtual RenderObject_Mesh* AsMesh() { return nullptr; }
    virtual void PrepareToRender() {}
    // The base adds the two marker instances of the object's layer to the context's lists.
    virtual void Render(RenderContext& context);
    virtual bool UpdateExtents() { return false; }
    // Kept for the slot order of render objects; does nothing in any of them.
    virtual void ReservedOperation() {}
    virtual void SetAgent(Agent* agent) { mpAgent = agent; }
    // Null: no bounds.
    virtual const BoundingBox* GetBounds() { return nullptr; }
    virtual float GetObjectScale() { return 1.0f; }
    virtual Vector3 GetAxisScale() { return Vector3{1.0f, 1.0f, 1.0f}; }
    // A new layer is stored and, while the object is in its scene's list, the object is taken out
    // and put back so the list stays ordered by layer. The current layer changes nothing.
    virtual void SetRenderLayer(int32_t layer);

    void SetDirtyFlags(uint32_t bits) { mChangeMask |= bits; }
    void ClearDirtyFlags() { mChangeMask = 0; }

    Scene* mpScene = nullptr; // the scene whose list the object joins
    Agent* mpAgent = nullptr;
    int32_t mRenderLayer = 0;
    uint32_t mChangeMask = kAllDirty; // the dirty flags; meaning per subclass
};

// What the scene keeps of a light: its place in the scene's light list and the names of the light
// groups it belongs to (ordered by Symbol). The renderer's LightInstance derives from it.
class LightInstanceBase : public ListNode<LightInstanceBase, 0> {
public:
    virtual ~LightInstanceBase() = default;
    // The renderer's light, or null for a plain base.
    virtual LightInstance* AsLightInstance() { return nullptr; }
    std::set<Symbol> mGroupNames;
};

// What the scene and its lights know of a named light group: its lights, in the order they were
// added (a light added twice is listed twice), and the change notices the lights send. The renderer
// derives the real group (LightGroup: the mesh instances it notifies and the ranking of its lights);
// the scene makes its groups through RenderServices::CreateLightGroup, and without a renderer this
// base serves alone: it keeps the lights and drops the notices.
class LightGroupBase : public ListNode<LightGroupBase, 0> {
public:
    // mFlags bit 0: the renderer's record of the kinds of light present is stale.
    static constexpr uint32_t kFlagKindsStale = 0x1u;

    LightGroupBase() = default;
    LightGroupBase(const LightGroupBase&) = delete;
    LightGroupBase& operator=(const LightGroupBase&) = delete;
    virtual ~LightGroupBase() = default;

    // The renderer's group, or null for a plain base.
    virtual LightGroup* AsLightGroup() { return nullptr; }
    // Appends the light without a duplicate check, then InvalidateLightKinds.
    void AddLight(LightInstanceBase* light);
    // When the light is listed: removes every occurrence, then InvalidateLightKinds; else nothing.
    void RemoveLight(LightInstanceBase* light);
    // NotifyLightChanged(2, light), then the kinds are marked stale.
    void InvalidateLightKinds(LightInstanceBase* light);
    // Reason 1 after a change of colour or strength values, 2 after a change of range, switch,
    // key-light flag or position. The base ignores it.
    virtual void NotifyLightChanged(int32_t reason, LightInstanceBase* light) {}
    bool HasLight(const LightInstanceBase* light) const;

    Symbol mName;
    uint32_t mFlags = 0;
    std::vector<LightInstanceBase*> mLights;
};

// The scene's per-frame shadow state; the renderer makes it (RenderServices::CreateShadowLightMap).
class ShadowLightMap {
public:
    virtual ~ShadowLightMap() = default;
    // Whether shadow lights are active in this frame.
    virtual bool PrepareShadows(Scene* scene) { return false; }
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
