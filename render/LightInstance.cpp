/*
 * Turns the light properties of a scene agent into a live light and tells the light groups when it
 * changes. The constructor binds a setter to each property key and runs the setters for the
 * starting values; later edits enter the same way. ChangeFloat and ChangeBool store a value that
 * differs and report it through NotifyGroups, which looks the groups up by name in the scene each
 * time, so the light holds names and no group pointers. A move of the node marks the cached
 * transform dirty, and the next position query reads it again. Shadow cameras are made on demand
 * and owned by the light.
 */
#include "render/LightInstance.h"

#include "core/PoolTable.h"
#include "core/FixedSizePool.h"
#include "core/Transform.h"
#include "meta/ContainerReflection.h"
#include "meta/EnumReflection.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertyKeyBinding.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/ValueTypeReflection.h"
#include "render/K3Texture.h"
#include "render/RenderDevice.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

#include <cmath>

namespace {

constexpr float kShadowCameraFieldOfView = 180.0f;
constexpr float kDirectionalDistance = 1000.0f;

// Reasons sent with a change notice. The first goes with colour, intensities, wrap and spot radii;
// the second with distances, the on, key and static flags, and moves of the node.
constexpr int32_t kReasonColor = 1;
constexpr int32_t kReasonRange = 2;

Camera* MakeShadowCamera() {
    Camera* camera = new Camera();
    camera->SetFieldOfView(kShadowCameraFieldOfView);
    return camera;
}

} // namespace

void LightInstance::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    if (!agent || !agent->GetNode() || !AgentDerivesFromTemplate(agent, moduleTemplate))
        return;
    Node* node = agent->GetNode();
    // The lookup uses the same default Symbol as AddObjData below, so setting up an agent twice
    // adds no second light.
    if (node->GetObjData<LightInstance>(Symbol(), false))
        return;
    // The class's operator new is noexcept, so a null block skips the constructor and the test
    // below sees null. Otherwise the light has already registered with the scene before the node
    // gets it.
    LightInstance* light = new LightInstance(agent);
    if (light)
        node->AddObjData<LightInstance>(light, Symbol());
}

// mpAgent is set before any callback runs, because the setters reach the scene and its groups
// through it.
LightInstance::LightInstance(Agent* agent) : mpAgent(agent) {
    PropertySet* set = agent ? agent->GetProps() : nullptr;
    if (set) {
        BindKeyCallback(*set, Symbol("Light Color"), this, &LightInstance::SetColor);
        BindKeyCallback(*set, Symbol("Light Key Light"), this, &LightInstance::SetKeyLight);
        BindKeyCallback(*set, Symbol("Light Intensity"), this, &LightInstance::SetIntensity);
        BindKeyCallback(*set, Symbol("Light Intensity Diffuse"), this, &LightInstance::SetDiffuseIntensity);
        BindKeyCallback(*set, Symbol("Light Intensity Specular"), this, &LightInstance::SetSpecularIntensity);
        BindKeyCallback(*set, Symbol("Light Max Distance"), this, &LightInstance::SetMaxDistance);
        BindKeyCallback(*set, Symbol("Light Min Distance"), this, &LightInstance::SetMinDistance);
        BindKeyCallback(*set, Symbol("Light Dimmer"), this, &LightInstance::SetDimmer);
        BindKeyCallback(*set, Symbol("Light Color Correction"), this, &LightInstance::SetColorCorrection);
        BindKeyCallback(*set, Symbol("Light Type"), this, &LightInstance::SetLightType);
        BindKeyCallback(*set, Symbol("Light Groups"), this, &LightInstance::SetGroups);
        BindKeyCallback(*set, Symbol("Light Turned On"), this, &LightInstance::SetTurnedOn);
        BindKeyCallback(*set, Symbol("Light Wrap Around"), this, &LightInstance::SetWrapAround);
        BindKeyCallback(*set, Symbol("Dynamic on LightMap"), this, &LightInstance::SetDynamicOnLightMap);
        BindKeyCallback(*set, Symbol("Light Spot Inner Radius"), this, &LightInstance::SetSpotInnerRadius);
        BindKeyCallback(*set, Symbol("Light Spot Outer Radius"), this, &LightInstance::SetSpotOuterRadius);
        BindKeyCallback(*set, Symbol("Light Ambient Occlusion"), this, &LightInstance::SetAmbientOcclusion);
        BindKeyCallback(*set, Symbol("Light Spot Texture"), this, &LightInstance::SetSpotTexture);
        BindKeyCallback(*set, Symbol("Light Spot Texture Translate"), this, &LightInstance::SetSpotTextureTranslate);
        BindKeyCallback(*set, Symbol("Light Spot Texture Scale"), this, &LightInstance::SetSpotTextureScale);
        BindKeyCallback(*set, Symbol("Light Spot Texture Shear"), this, &LightInstance::SetSpotTextureShear);
        BindKeyCallback(*set, Symbol("Light Spot Texture Shear Origin"), this,
                        &LightInstance::SetSpotTextureShearOrigin);
        BindKeyCallback(*set, Symbol("Light Spot Texture Rotate"), this, &LightInstance::SetSpotTextureRotate);
        BindKeyCallback(*set, Symbol("Light Spot Texture Rotate Origin"), this,
                        &LightInstance::SetSpotTextureRotateOrigin);
        BindKeyCallback(*set, Symbol("Light Static"), this, &LightInstance::SetStatic);
        // Has to follow the bindings, since it is what brings the set's present values into the
        // light. Setters that run before SetGroups has filled mGroupNames notify nobody.
        set->CallAllCallbacks(this);
    }
    // The light enters the scene with its properties already applied, and does so even when the
    // agent has no property set.
    if (Scene* scene = agent ? agent->GetScene() : nullptr)
        scene->AddLight(this);
    if (Node* node = agent ? agent->GetNode() : nullptr)
        node->AddListener(this);
}

LightInstance::~LightInstance() {
    if (mpAgent) {
        if (Scene* scene = mpAgent->GetScene())
            scene->RemoveLight(this);
        // The bindings hold this light's address, so a property edited after its death would call
        // into freed memory if they stayed.
        if (PropertySet* set = mpAgent->GetProps())
            set->RemoveAllCallbacks(this);
    }
    // The loop covers the whole array and not just mShadowCameraCount, because cameras above a
    // lowered count are kept and still belong to the light.
    for (Camera*& camera : mShadowCameras) {
        delete camera;
        camera = nullptr;
    }
    delete mpShadowCamera;
    mpShadowCamera = nullptr;
    mGroupNames.clear();
    mpAgent = nullptr;
}

void* LightInstance::operator new(size_t size) noexcept {
    // Growing the class past the pool's element size stops the build here instead of overrunning a
    // block at run time.
    static_assert(sizeof(LightInstance) <= kPoolElementSizeLightInstance, "pool element size");
    return PoolTable::Get(ePoolLightInstance).Alloc(size, "LightInstance");
}

void LightInstance::operator delete(void* block) noexcept {
    // A light destroyed after the pool table has gone leaves its block alone, as there is no pool
    // left to take it back.
    if (block && PoolTable::IsAlive())
        PoolTable::Get(ePoolLightInstance).Free(block);
}

// ---- Queries ---------------------------------------------------------------------------------------

Color LightInstance::GetColor(int32_t flags) const {
    Color color = mColor;
    // The channels are brought to linear light before scaling: a red of 0.5 becomes about 0.218.
    // With dimmer 0.5 and intensity 2 the scale is 1 and red stays 0.218; with bit 0 of flags set
    // the intensity is left out, the scale is 0.5 and red ends at about 0.109.
    if (RenderDevice::IsGammaCorrect()) {
        color.r = std::pow(color.r, 2.2f);
        color.g = std::pow(color.g, 2.2f);
        color.b = std::pow(color.b, 2.2f);
    }
    const float scale = (flags & 0x1) ? mDimmer : mDimmer * mIntensity;
    // The fourth component carries the colour correction, unscaled, and is not an opacity.
    return Color{color.r * scale, color.g * scale, color.b * scale, mColorCorrection};
}

void LightInstance::RefreshTransform() {
    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    // Without a node the dirty flag stays set, so the transform is still read once a node is
    // there; until then the cached values stand.
    if (!mbTransformDirty || !node)
        return;
    const Transform& world = node->GetGlobalTransform();
    mCachedRotation = world.mRot;
    mCachedPosition = world.mTrans;
    mbTransformDirty = false;
}

Vector3 LightInstance::GetWorldPosition() {
    switch (mLightType.mVal) {
    case LightType::ePointLight:
    case LightType::eLocalAmbient:
    case LightType::ePointLightSimple:
    case LightType::eLocalAmbientFalloff:
        RefreshTransform();
        return mCachedPosition;
    case LightType::eDirectional:
        RefreshTransform();
        // A directional light has no position that matters, so a point 1000 units against its
        // direction stands in: a node at the origin shining along +Z gives (0, 0, -1000).
        return mCachedPosition - GetDirection() * kDirectionalDistance;
    default:
        return Vector3{};
    }
}

Vector3 LightInstance::GetDirection() const {
    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    // Types other than eDirectional, the shadow-casting one included, get a default vector, so a
    // caller has to know the type before using the result.
    if (mLightType.mVal != LightType::eDirectional || !node)
        return Vector3{};
    // The light shines along its node's local +Z axis, turned here into world space.
    return Vector3::Rotate(Vector3{0.0f, 0.0f, 1.0f}, node->GetGlobalTransform().mRot);
}

// ---- Shadow cameras ----------------------------------------------------------------------------------

bool LightInstance::EnsureShadowCameras(int32_t count) {
    // A count of zero or less selects the single mpShadowCamera in place of the array.
    if (count <= 0) {
        mShadowCameraCount = 0;
        if (!mpShadowCamera)
            mpShadowCamera = MakeShadowCamera();
        return mpShadowCamera != nullptr;
    }
    mShadowCameraCount = count < kMaxShadowCameras ? count : kMaxShadowCameras;
    // Existing cameras are reused, and those above a lowered count stay allocated for a later
    // rise.
    for (int32_t i = 0; i < mShadowCameraCount; ++i) {
        if (!mShadowCameras[i])
            mShadowCameras[i] = MakeShadowCamera();
    }
    return true;
}

bool LightInstance::SetShadowCameraCount(int32_t count) {
    // EnsureShadowCameras clamps only its own copy of the count; without this clamp the loop below
    // would index past the array.
    if (count > kMaxShadowCameras)
        count = kMaxShadowCameras;
    if (!EnsureShadowCameras(count))
        return false;
    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    // Each camera in use gets this same world transform; without a node it is the default one.
    const Transform world = node ? node->GetGlobalTransform() : Transform{};
    if (count <= 0) {
        if (!mpShadowCamera)
            return false;
        mpShadowCamera->SetWorldTransform(world);
        return true;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (!mShadowCameras[i])
            return false;
        mShadowCameras[i]->SetWorldTransform(world);
    }
    return true;
}

Camera* LightInstance::GetShadowCamera(int32_t index) const {
    // Checked against the array size and not mShadowCameraCount, so a camera kept from a larger
    // count can still be returned.
    return index >= 0 && index < kMaxShadowCameras ? mShadowCameras[index] : nullptr;
}

void LightInstance::ResetShadowCameraFlags() {
    // Reset here means raised: each flag becomes true.
    for (bool& flag : mShadowCameraFlags)
        flag = true;
}

bool LightInstance::GetShadowCameraFlag(int32_t index) const {
    return index >= 0 && index < kMaxShadowCameras && mShadowCameraFlags[index];
}

// ---- Key callbacks -------------------------------------------------------------------------------------

void LightInstance::NotifyGroups(int32_t reason) {
    Scene* scene = mpAgent ? mpAgent->GetScene() : nullptr;
    if (!scene)
        return;
    for (const Symbol& name : mGroupNames) {
        // Create is false because a notice must not bring a group into being; a name without a
        // group is passed over.
        if (LightGroupBase* group = scene->GetLightGroup(name, false))
            group->NotifyLightChanged(reason, this);
    }
}

void LightInstance::ChangeFloat(float& member, float value, int32_t reason) {
    // Setting an equal value has to stay silent: a notice makes the instances bound to the group
    // request an update and restart this light's bake countdown.
    if (member == value)
        return;
    member = value;
    NotifyGroups(reason);
}

void LightInstance::ChangeBool(bool& member, bool value, int32_t reason) {
    if (member == value)
        return;
    member = value;
    NotifyGroups(reason);
}

void LightInstance::SetColor(const Color& color) {
    if (mColor == color)
        return;
    mColor = color;
    NotifyGroups(kReasonColor);
}

void LightInstance::SetKeyLight(bool on) { ChangeBool(mbKeyLight, on, kReasonRange); }
void LightInstance::SetIntensity(float value) { ChangeFloat(mIntensity, value, kReasonColor); }
void LightInstance::SetDiffuseIntensity(float value) { ChangeFloat(mDiffuseIntensity, value, kReasonColor); }
void LightInstance::SetSpecularIntensity(float value) { ChangeFloat(mSpecularIntensity, value, kReasonColor); }
void LightInstance::SetMaxDistance(float value) { ChangeFloat(mMaxDistance, value, kReasonRange); }
void LightInstance::SetMinDistance(float value) { ChangeFloat(mMinDistance, value, kReasonRange); }
void LightInstance::SetDimmer(float value) { ChangeFloat(mDimmer, value, kReasonColor); }
void LightInstance::SetColorCorrection(float value) { ChangeFloat(mColorCorrection, value, kReasonColor); }
void LightInstance::SetTurnedOn(bool on) { ChangeBool(mbTurnedOn, on, kReasonRange); }
void LightInstance::SetDynamicOnLightMap(bool on) { ChangeBool(mbDynamicOnLightMap, on, kReasonColor); }
void LightInstance::SetSpotInnerRadius(float value) { ChangeFloat(mSpotInnerRadius, value, kReasonColor); }
void LightInstance::SetSpotOuterRadius(float value) { ChangeFloat(mSpotOuterRadius, value, kReasonColor); }
void LightInstance::SetAmbientOcclusion(float value) { ChangeFloat(mAmbientOcclusion, value, kReasonColor); }
void LightInstance::SetStatic(bool on) { ChangeBool(mbStatic, on, kReasonRange); }

void LightInstance::SetWrapAround(float value) {
    // Not-a-number fails the comparison and is clamped too.
    if (!(value >= kMinWrapAround))
        value = kMinWrapAround;
    // The clamp comes before the comparison, so two different values below the minimum both count
    // as the minimum and the second sends no notice.
    ChangeFloat(mWrapAround, value, kReasonColor);
}

void LightInstance::SetLightType(LightType type) {
    if (mLightType.mVal == type.mVal)
        return;
    mLightType = type;
    Scene* scene = mpAgent ? mpAgent->GetScene() : nullptr;
    if (!scene)
        return;
    for (const Symbol& name : mGroupNames) {
        // A group derives its kind bits from the types of its lights, hence this call in place of
        // NotifyLightChanged.
        if (LightGroupBase* group = scene->GetLightGroup(name, false))
            group->InvalidateLightKinds(this);
    }
}

// Always applied in full: the light leaves every old group (those still existing), then joins the
// group of each new name, created when absent.
void LightInstance::SetGroups(Set<String>& names) {
    Scene* scene = mpAgent ? mpAgent->GetScene() : nullptr;
    if (scene) {
        // mGroupNames is the light's only record of the groups it joined, so it has to leave them
        // before the names are cleared.
        for (const Symbol& name : mGroupNames) {
            if (LightGroupBase* group = scene->GetLightGroup(name, false))
                group->RemoveLight(this);
        }
    }
    mGroupNames.clear();
    for (const String& text : names) {
        const Symbol name(text.c_str());
        // Without a scene no group is joined, but the name is still recorded below.
        if (LightGroupBase* group = scene ? scene->GetLightGroup(name, true) : nullptr)
            group->AddLight(this);
        mGroupNames.insert(name);
    }
}

// Stored without a notice to the groups, unlike the spot radii.
void LightInstance::SetSpotTexture(Handle<K3Texture> texture) { mhSpotTexture = texture; }

void LightInstance::NodeInvalidated() {
    // Marked dirty before the notice, so a position asked for while the groups handle it comes
    // from the moved node.
    mbTransformDirty = true;
    NotifyGroups(kReasonRange);
}

// ---- Type descriptions ----------------------------------------------------------------------------------

namespace {

// A new LightType value needs a line here too, or its type description will not know the name.
constexpr EnumName kLightTypes[] = {
    {"Directional", LightType::eDirectional},
    {"Point Light", LightType::ePointLight},
    {"Local Ambient Light", LightType::eLocalAmbient},
    {"Directional casting shadows", LightType::eDirectionalShadows},
    {"Point casting shadows", LightType::ePointShadows},
    {"Spot Light", LightType::eSpotLight},
    {"Spot Light Multiply", LightType::eSpotLightMultiply},
    {"Point Light Simple", LightType::ePointLightSimple},
    {"Local Ambient Falloff", LightType::eLocalAmbientFalloff},
};

// Lights are made only by their module set-up: the description creates none and copies nothing.
void DeleteLight(void* object) { delete static_cast<LightInstance*>(object); }
// Ends the light but keeps its block, whereas DeleteLight also hands the block back to the pool.
void DestroyLight(void* object) { static_cast<LightInstance*>(object)->~LightInstance(); }
// Code that creates objects through the description gets null for a light and has to cope with it.
void* NewNothing() { return nullptr; }
void ConstructNothing(void*) {}
void CopyNothing(void*, const void*) {}

constexpr TypeFunctionTable kLightFunctions = {&NewNothing,  &DeleteLight,  &ConstructNothing,
                                               &CopyNothing, &DestroyLight, nullptr};

} // namespace

TypeDescription* TypeDescriptionGetter<LightType>::Get() {
    static TypeDescription sDescription;
    return sDescription.IsInitialized() ? &sDescription : DescribeEnum<LightType>(sDescription, kLightTypes);
}

TypeDescription* TypeDescriptionGetter<LightInstance>::Get() {
    static TypeDescription sDescription;
    // The builder runs on the first call only; later calls return the finished description.
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<LightInstance> builder(sDescription);
    builder.SetFunctions(&kLightFunctions);
    static MemberDescription sColor, sIntensity, sDiffuse, sSpecular, sMaxDistance, sDimmer, sCorrection, sType,
        sDynamic;
    // Nine members are described. Others, such as mMinDistance and the group names, are set
    // through their property keys alone.
    QV_META_MEMBER(builder, sColor, LightInstance, mColor);
    QV_META_MEMBER(builder, sIntensity, LightInstance, mIntensity);
    QV_META_MEMBER(builder, sDiffuse, LightInstance, mDiffuseIntensity);
    QV_META_MEMBER(builder, sSpecular, LightInstance, mSpecularIntensity);
    QV_META_MEMBER(builder, sMaxDistance, LightInstance, mMaxDistance);
    QV_META_MEMBER(builder, sDimmer, LightInstance, mDimmer);
    QV_META_MEMBER(builder, sCorrection, LightInstance, mColorCorrection);
    QV_META_MEMBER(builder, sType, LightInstance, mLightType);
    QV_META_MEMBER(builder, sDynamic, LightInstance, mbDynamicOnLightMap);
    return builder.Get();
}
