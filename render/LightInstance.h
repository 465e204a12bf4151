#pragma once
// The light module (template "module_light.prop"): an agent's light. Its members follow the agent's
// "Light ..." keys, its position and direction follow the agent's node, and it sits in its scene's
// light list and in the scene's light groups named by "Light Groups". Groups are told of every
// change that alters how the light shades (NotifyLightChanged, reason 1 for colour and strength,
// 2 for range, switch, key flag and position). Main thread only.
#include "core/Color.h"
#include "core/Quaternion.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/TypeDescriptionFwd.h"
#include "core/Vector2.h"
#include "core/Vector3.h"
#include "meta/EnumBase.h"
#include "meta/PropertySet.h"
#include "meta/TypeName.h"
#include "meta/resource/Handle.h"
#include "scene/Node.h"
#include "scene/SceneRenderInterfaces.h"

#include <cstddef>
#include <cstdint>

class Agent;
class Camera;
class K3Texture;

// The kind of a light; its text forms are the names of the values, in value order.
struct LightType : EnumBase {
    enum Value : int32_t {
        eDirectional = 0,
        ePointLight = 1,
        eLocalAmbient = 2,
        eDirectionalShadows = 3,
        ePointShadows = 4,
        eSpotLight = 5,
        eSpotLightMultiply = 6,
        ePointLightSimple = 7,
        eLocalAmbientFalloff = 8,
    };
    int32_t mVal = eDirectional;
};
static_assert(sizeof(LightType) == 4, "the enum is its int");

QV_TYPE_NAME(LightType, "LightType");
QV_DECLARE_TYPE_DESCRIPTION(LightType);

class LightInstance final : public LightInstanceBase, public NodeListener {
public:
    static constexpr int32_t kMaxShadowCameras = 8;
    // A wrap-around below this (or not a number) is stored as this.
    static constexpr float kMinWrapAround = -0.999999f;

    // The module set-up: for an agent with a node whose set derives from the template, a light hung
    // on the node under the empty name; nothing otherwise (or when the node already holds one).
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate);

    // Binds every key, applies the set's current values (joining the named groups), enters the
    // scene's light list and listens to the agent's node.
    explicit LightInstance(Agent* agent);
    LightInstance(const LightInstance&) = delete;
    LightInstance& operator=(const LightInstance&) = delete;
    // Leaves the scene's light list and every group named in mGroupNames, removes every key callback
    // bound to the light and deletes its shadow cameras.
    ~LightInstance() override;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // The shading colour: mColor (each of r, g, b raised to 2.2 when the device is gamma-correct)
    // times mDimmer, times mIntensity unless bit 0 of flags is set; the fourth component is
    // mColorCorrection.
    Color GetColor(int32_t flags) const;
    // Point-like and ambient kinds: the node's position. Directional: that position minus 1000 times
    // the direction. Every other kind: zero.
    Vector3 GetWorldPosition();
    // Directional: +z turned by the node's world rotation. Every other kind: zero.
    Vector3 GetDirection() const;

    // Count 0 or less: the single camera (created when missing). Else min(count, 8) numbered
    // cameras, each created when missing. True when the cameras exist.
    bool EnsureShadowCameras(int32_t count);
    // EnsureShadowCameras, then gives the cameras in use the node's world transform.
    bool SetShadowCameraCount(int32_t count);
    // The numbered camera of the index; null outside 0..7 or when not created.
    Camera* GetShadowCamera(int32_t index) const;
    Camera* GetSingleShadowCamera() const { return mpShadowCamera; }
    int32_t GetShadowCameraCount() const { return mShadowCameraCount; }
    void ResetShadowCameraFlags();
    bool GetShadowCameraFlag(int32_t index) const;

    Agent* GetAgent() const { return mpAgent; }
    LightInstance* AsLightInstance() override { return this; }

    // Key callbacks.
    void SetColor(const Color& color);
    void SetKeyLight(bool on);
    void SetIntensity(float value);
    void SetDiffuseIntensity(float value);
    void SetSpecularIntensity(float value);
    void SetMaxDistance(float value);
    void SetMinDistance(float value);
    void SetDimmer(float value);
    void SetColorCorrection(float value);
    void SetLightType(LightType type);
    void SetGroups(Set<String>& names);
    void SetTurnedOn(bool on);
    void SetWrapAround(float value);
    void SetDynamicOnLightMap(bool on);
    void SetSpotInnerRadius(float value);
    void SetSpotOuterRadius(float value);
    void SetAmbientOcclusion(float value);
    void SetSpotTexture(Handle<K3Texture> texture);
    void SetSpotTextureTranslate(Vector2 value) { mSpotTextureTranslate = value; }
    void SetSpotTextureScale(Vector2 value) { mSpotTextureScale = value; }
    void SetSpotTextureShear(Vector2 value) { mSpotTextureShear = value; }
    void SetSpotTextureShearOrigin(Vector2 value) { mSpotTextureShearOrigin = value; }
    void SetSpotTextureRotate(float value) { mSpotTextureRotate = value; }
    void SetSpotTextureRotateOrigin(Vector2 value) { mSpotTextureRotateOrigin = value; }
    void SetStatic(bool on);

    // The node moved: the cached transform is stale and the groups are told (reason 2).
    void NodeInvalidated() override;

    Quaternion mCachedRotation;
    Vector3 mCachedPosition;
    LightType mLightType;
    float mIntensity = 1.0f;
    float mDimmer = 0.0f;
    float mColorCorrection = 0.0f;
    float mDiffuseIntensity = 1.0f;
    float mSpecularIntensity = 1.0f;
    float mAmbientOcclusion = 0.0f;
    float mSpotInnerRadius = 0.2f;
    float mSpotOuterRadius = 0.9f;
    Handle<K3Texture> mhSpotTexture;
    Vector2 mSpotTextureTranslate;
    Vector2 mSpotTextureScale;
    Vector2 mSpotTextureShear;
    Vector2 mSpotTextureShearOrigin;
    float mSpotTextureRotate = 0.0f;
    Vector2 mSpotTextureRotateOrigin;
    bool mbTurnedOn = false;
    bool mbDynamicOnLightMap = false;
    bool mbKeyLight = false;
    bool mbTransformDirty = true;
    bool mbStatic = false;
    Color mColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mMaxDistance = 2.0f;
    float mMinDistance = 1.0f;
    float mWrapAround = 0.0f;

private:
    void NotifyGroups(int32_t reason);
    void RefreshTransform();
    // Stores the value and tells the groups when it differs from the member.
    void ChangeFloat(float& member, float value, int32_t reason);
    void ChangeBool(bool& member, bool value, int32_t reason);

    Agent* mpAgent = nullptr;
    Camera* mpShadowCamera = nullptr;
    Camera* mShadowCameras[kMaxShadowCameras] = {};
    bool mShadowCameraFlags[kMaxShadowCameras] = {};
    int32_t mShadowCameraCount = 0;
};

QV_TYPE_NAME(LightInstance, "LightInstance");
QV_DECLARE_TYPE_DESCRIPTION(LightInstance);
