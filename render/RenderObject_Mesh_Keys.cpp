// The mesh render object's property keys: attaching to the agent registers one callback per key
// (in the table's order) and applies each once; each callback copies its value and ORs the dirty
// bits of what the drawing must rebuild. Texture and mesh instances register their own keys when
// they are built (RenderObject_Mesh_Build.cpp); their setters are here too.
#include "render/RenderObject_Mesh.h"

#include "core/ConsoleGuards.h"
#include "meta/ContainerReflection.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertyKeyBinding.h"
#include "meta/SymbolReflection.h"
#include "meta/ValueTypeReflection.h"
#include "render/D3DMesh.h"
#include "render/EffectManager.h"
#include "render/K3Texture.h"
#include "scene/Agent.h"
#include "scene/Scene.h"

using Mesh = RenderObject_Mesh;
using TextureInstance = RenderObjectMeshTextureInstance;

namespace {

// Shorthand for the dirty bits. They serve as template arguments in the bind tables below, so they
// have to stay compile-time constants. Bits gather in mChangeMask by OR until Render reaches
// ClearDirtyFlags.
constexpr uint32_t kMaterial = Mesh::kDirtyMaterial;
constexpr uint32_t kTextures = Mesh::kDirtyTextures;
constexpr uint32_t kLights = Mesh::kDirtyLights;
constexpr uint32_t kRenderState = Mesh::kDirtyRenderState;
constexpr uint32_t kEffect = Mesh::kDirtyEffect;

bool SameColor(const Color& a, const Color& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }
// Leaves alpha out, for colours whose fourth component belongs to another key (see
// SetEmissionColor).
bool SameRGB(const Color& a, const Color& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

} // namespace

namespace mesh_attach_keys {

// The Symbols of the keys SetAgent binds, hashed on the first attach: the binds run in the same
// order with the same texts every time, and hashing 45 names per agent was a good part of opening
// a scene. A text met at another place than before is hashed again.
class AttachKeySymbols {
public:
    // The returned reference points into the table, or at mSpare for an index of 64 and up. The
    // next call past the table overwrites mSpare, so use the symbol before asking for another.
    const Symbol& Get(size_t index, const char* text) {
        if (index >= kMax)
            return mSpare = Symbol(text);
        Entry& entry = mEntries[index];
        // Compares addresses, not characters. That is enough because the binds pass string
        // literals, which stay in place and unchanged for the whole run. The same text at another
        // address only costs a second hash.
        if (entry.mpText != text) {
            entry.mpText = text;
            entry.mSymbol = Symbol(text);
        }
        return entry.mSymbol;
    }

private:
    struct Entry {
        // Null matches no literal, so the first Get of a slot hashes its text.
        const char* mpText = nullptr;
        Symbol mSymbol;
    };
    static constexpr size_t kMax = 64;
    Entry mEntries[kMax];
    Symbol mSpare;
};

} // namespace mesh_attach_keys

// ---- Generic setters -----------------------------------------------------------------------------------

template <bool Mesh::*Field>
void Mesh::StoreBool(bool value) {
    // Raises no dirty bit. That suits flags read afresh while drawing, such as mbCulling and
    // mbFXCartoon in Render or mbZ3DAlpha in UsesAlphaPrepass. A flag that cached state is built
    // from needs SetChangedBool instead.
    this->*Field = value;
}

template <bool Mesh::*Field, uint32_t Dirty>
void Mesh::SetChangedBool(bool value) {
    // An unchanged value leaves the mask alone, so applying the same properties again causes no
    // rebuild.
    if (this->*Field == value)
        return;
    this->*Field = value;
    mChangeMask |= Dirty;
}

template <float Mesh::*Field, uint32_t Dirty>
void Mesh::SetChangedFloat(float value) {
    // The comparison is exact: the smallest change marks the object, and a NaN, equal to nothing,
    // marks it on every call.
    if (this->*Field == value)
        return;
    this->*Field = value;
    mChangeMask |= Dirty;
}

template <float Mesh::*Field>
void Mesh::StoreFloat(float value) {
    this->*Field = value;
}

template <float TextureInstance::*Field, uint32_t Dirty>
void TextureInstance::SetChangedFloat(float value) {
    if (this->*Field == value)
        return;
    this->*Field = value;
    // The instance has no mask of its own here; the bits go to the render object that owns it.
    AddOwnerDirty(Dirty);
}

// ---- Attaching -----------------------------------------------------------------------------------------

void Mesh::SetAgent(Agent* agent) {
    // A null agent is stored and nothing else happens. Render returns at once while mpAgent is
    // null.
    mpAgent = agent;
    if (!agent)
        return;
    // Render compares this with the current level and raises kDirtyEffect when they differ.
    // Recording it now means only a later quality change does so.
    mEffectQuality = EffectManager::GetQualityLevel();
    // The starting point for NoteMovementForLights, which measures turns and shifts from here to
    // decide whether the lights must gather again.
    mLastWorldTransform = agent->GetWorldTransform();
    if (mpScene)
        mpScene->AddRenderObject(this);
    if (Node* node = agent->GetNode())
        node->AddListener(this);
    PropertySet* set = agent->GetProps();
    if (!set)
        return;
    // One table shared by all mesh objects, filled by the first attach and only compared against
    // by later ones.
    static mesh_attach_keys::AttachKeySymbols sKeys; // main thread only, as attaching is
    size_t next = 0;
    // The running index is the key's slot in sKeys. Keep the binds unconditional: a skipped one
    // would shift all later keys to other slots, and they would be hashed again on each attach
    // that differs.
    auto bind = [set, this, &next](const char* key, auto method) {
        BindKeyCallback(*set, sKeys.Get(next++, key), this, method);
    };
    bind("D3D Mesh", &Mesh::SetMesh);
    bind("D3D Mesh List", &Mesh::SetMeshList);
    bind("Camera Facing", &Mesh::StoreBool<&Mesh::mbCameraFacing>);
    bind("Camera Facing Type", &Mesh::SetCamFacingType);
    bind("Render Global Scale", &Mesh::SetGlobalScale);
    bind("Render Axis Scale", &Mesh::SetAxisScale);
    bind("Render Layer", &Mesh::SetRenderLayerKey);
    bind("Render Depth Test", &Mesh::SetChangedBool<&Mesh::mbZTest, kRenderState>);
    bind("Render Depth Write", &Mesh::SetChangedBool<&Mesh::mbZWrite, kRenderState>);
    bind("Render Depth Write Alpha", &Mesh::StoreBool<&Mesh::mbZWriteAlpha>);
    bind("Render 3D Alpha", &Mesh::StoreBool<&Mesh::mbZ3DAlpha>);
    bind("Render Texture Overrides", &Mesh::SetTextureOverrides);
    bind("Render LightMap Overrides", &Mesh::SetLightMapOverrides);
    bind("Render Lighting Groups", &Mesh::SetLightingGroups);
    bind("Render Constant Alpha", &Mesh::SetConstantAlpha);
    bind("Render Constant Alpha Multiply", &Mesh::SetChangedFloat<&Mesh::mAlphaMultiply, kMaterial | kRenderState>);
    bind("Render Color Write", &Mesh::SetChangedBool<&Mesh::mbColorWrite, kRenderState>);
    bind("Render Force As Alpha", &Mesh::SetForceAsAlpha);
    bind("Render Depth Test Function", &Mesh::SetZFunc);
    bind("Render Share Skeleton With Agent", &Mesh::SetSharedSkeletonAgentName);
    bind("Render Cull", &Mesh::StoreBool<&Mesh::mbCulling>);
    bind("Cast Shadow", &Mesh::StoreBool<&Mesh::mbCastShadows>);
    bind("High Quality Shadow", &Mesh::StoreBool<&Mesh::mbHighQualityShadow>);
    bind("Receive Shadows", &Mesh::StoreBool<&Mesh::mbReceiveShadowsNew>);
    bind("Receive Shadow Intensity", &Mesh::SetChangedFloat<&Mesh::mRecShadowsIntensity, kMaterial>);
    bind("Motion Blur Enabled", &Mesh::StoreBool<&Mesh::mbMotionBlur>);
    bind("Cast 2D Shadow", &Mesh::StoreBool<&Mesh::mbCast2DShadows>);
    bind("Fog Override settings", &Mesh::SetChangedBool<&Mesh::mbFogOverride, kMaterial>);
    bind("Fog Mesh Enabled", &Mesh::SetChangedBool<&Mesh::mbFogEnabled, kMaterial>);
    bind("Fog Mesh Color", &Mesh::SetFogColor);
    bind("Fog Mesh Near Plane", &Mesh::SetChangedFloat<&Mesh::mFogNearPlane, kMaterial>);
    bind("Fog Mesh Far Plane", &Mesh::SetChangedFloat<&Mesh::mFogFarPlane, kMaterial>);
    bind("Render FX Cartoon", &Mesh::StoreBool<&Mesh::mbFXCartoon>);
    bind("Render Sorted Alpha", &Mesh::SetChangedBool<&Mesh::mbSortedAlpha, kRenderState>);
    bind("Render Sorted Alpha Ref", &Mesh::SetChangedFloat<&Mesh::mSortedAlphaRef, kMaterial | kRenderState>);
    bind("Render Specular Fresnel", &Mesh::SetChangedFloat<&Mesh::mSpecularFresnel, kMaterial>);
    bind("Render FX Color Enabled", &Mesh::SetChangedBool<&Mesh::mbFXColorActive, kEffect>);
    bind("Render Emission Color", &Mesh::SetEmissionColor);
    bind("Render Color Correction", &Mesh::SetColorCorrection);
    bind("Render Ambient Occlusion", &Mesh::SetChangedFloat<&Mesh::mAmbientOcclusion, kMaterial>);
    bind("Render Ambient Occlusion Lightmap", &Mesh::SetChangedFloat<&Mesh::mAmbientOcclusionLightmap, kMaterial>);
    bind("Render Ambient Occlusion Falloff", &Mesh::SetChangedFloat<&Mesh::mAmbientOcclusionFalloff, kMaterial>);
    bind("Render Diffuse Color", &Mesh::SetDiffuseColor);
    bind("Render Static", &Mesh::StoreBool<&Mesh::mbStatic>);
    // Runs after the last bind, so the values already in the set reach the fields through the same
    // setters as later changes. Values equal to the current ones fall out at the setters'
    // comparisons.
    set->CallAllCallbacks(this);
}

// ---- Object keys ---------------------------------------------------------------------------------------

void Mesh::SetMesh(Handle<D3DMesh> mesh) {
    if (mBaseMeshInstance.mhD3DMesh.Equals(mesh))
        return;
    // Release comes before the assignment, while the instance still holds the handle it was built
    // for.
    ReleaseMeshInstance(mBaseMeshInstance);
    mBaseMeshInstance.mhD3DMesh = mesh;
    UpdateBounds();
    // Sends the object through preparation again. Until then ApplyOverrides does nothing.
    mbPreparedToDraw = false;
}

void Mesh::SetMeshList(DCArray<Handle<D3DMesh>>& meshes) {
    // A handle counts when its object is loaded or can be found without loading it. Null handles
    // and missing meshes get no instance.
    auto exists = [](const Handle<D3DMesh>& h) {
        HandleObjectInfo* info = h.GetHandleObjectInfo();
        return info && (h.IsLoaded() || info->CheckExists());
    };
    int32_t count = 0;
    for (const Handle<D3DMesh>& mesh : meshes)
        count += exists(mesh) ? 1 : 0;
    // Same number of usable meshes and each current one still listed: the built instances stay.
    // Order does not matter, so going from [A, B] to [B, A] keeps them, while [A, C] releases both
    // and starts again.
    if (count == mMeshInstanceList.GetSize()) {
        bool same = true;
        for (const MeshInstance& instance : mMeshInstanceList) {
            bool found = false;
            for (const Handle<D3DMesh>& mesh : meshes)
                found = found || instance.mhD3DMesh.Equals(mesh);
            same = same && found;
        }
        if (same)
            return;
    }
    // Must run before ClearElements, which destroys the instances that are to be released.
    for (MeshInstance& instance : mMeshInstanceList)
        ReleaseMeshInstance(instance);
    mMeshInstanceList.ClearElements();
    if (count > 0)
        mMeshInstanceList.Resize(count);
    int32_t next = 0;
    for (const Handle<D3DMesh>& mesh : meshes) {
        // Existence is asked a second time and may answer differently than during the count, so
        // the index check keeps the write inside the array. An instance left without a mesh is
        // skipped by DrawMeshInstance.
        if (next < mMeshInstanceList.GetSize() && exists(mesh))
            mMeshInstanceList[next++].mhD3DMesh = mesh;
    }
    UpdateBounds();
    mbPreparedToDraw = false;
}

// IsCulled tests the bounding sphere without scaling it, so an enlarged object could be culled
// while still in view; this flag makes it use only the scaled box. With an axis scale of (1, 2,
// 1), an object scale of 0.6 gives 1.2 on y and sets the flag; 0.5 gives exactly 1 and does not.
// Call it after either scale changes.
void Mesh::UpdateScaledUp() {
    const float s = mObjectScale;
    mbScaledUp = mAxisScale.x * s > 1.0f || mAxisScale.y * s > 1.0f || mAxisScale.z * s > 1.0f;
}

void Mesh::SetGlobalScale(float scale) {
    if (scale == mObjectScale)
        return;
    mObjectScale = scale;
    UpdateScaledUp();
    mChangeMask |= kRenderState;
}

void Mesh::SetAxisScale(const Vector3& scale) {
    const Vector3 d = scale - mAxisScale;
    // Shifts shorter than 0.0001 are ignored. The distance is taken from the last accepted scale,
    // so slow drift still gets through: steps of 0.00005 on x are dropped at first, but by the
    // third the sum is 0.00015, its square 2.25e-8, and the scale is taken.
    if (d.x * d.x + d.y * d.y + d.z * d.z < 1e-8f)
        return;
    mAxisScale = scale;
    UpdateScaledUp();
    mChangeMask |= kRenderState;
}

void Mesh::SetLightingGroups(const Map<Symbol, Symbol>& groups) {
    // The sizes must be compared first: this form of std::equal reads as many elements from the
    // second map as the first one has.
    if (groups.size() == mLightGroups.size() && std::equal(groups.begin(), groups.end(), mLightGroups.begin()))
        return;
    mLightGroups = groups;
    mbPreparedToDraw = false;
}

void Mesh::SetConstantAlpha(float alpha) {
    // All negative values mean no constant alpha and collapse to -1, so going from -0.25 to -3 is
    // no change. Zero is a real alpha and keeps the feature on.
    if (alpha < 0.0f)
        alpha = -1.0f;
    if (alpha == mAlphaStreamValue)
        return;
    mAlphaStreamValue = alpha;
    mbConstantAlpha = alpha >= 0.0f;
    // Constant alpha brings depth writes with it, overriding an earlier "Render Depth Write" of
    // false.
    if (mbConstantAlpha && !mbZWrite) {
        mbZWrite = true;
        mChangeMask |= kRenderState;
    }
    mChangeMask |= kMaterial | kRenderState;
}

void Mesh::SetForceAsAlpha(bool force) {
    mbForceAsAlpha = force;
    if (force && !mbZWrite) {
        mbZWrite = true;
        mChangeMask |= kRenderState;
    }
}

void Mesh::SetZFunc(ZTestFunction function) {
    const int32_t value = function.mZTestType;
    // A value outside the enum's range is reported and the previous comparison stays in force. The
    // agent may be null here, hence the check before its name is used.
    QV_GUARD_VOID_CAT(value >= ZTestFunction::eZTestNever && value <= ZTestFunction::eZTestAlways, kConsoleLevelError,
                      kConsoleCategoryRender,
                      "agent \"%s\": \"Render Depth Test Function\" %d is not a depth comparison (1 to 8)",
                      mpAgent ? mpAgent->GetName().c_str() : "", value);
    if (mZFunc == function)
        return;
    mZFunc = function;
    mChangeMask |= kRenderState;
}

void Mesh::SetFogColor(const Color& color) {
    if (SameColor(color, mFogColor))
        return;
    mFogColor = color;
    mChangeMask |= kMaterial;
}

void Mesh::SetEmissionColor(const Color& color) {
    // mConstantEmission serves two keys: its r, g and b come from here, its a from
    // SetColorCorrection. Comparing or copying alpha here would mix the two.
    if (SameRGB(color, mConstantEmission))
        return;
    mConstantEmission.r = color.r;
    mConstantEmission.g = color.g;
    mConstantEmission.b = color.b;
    mChangeMask |= kLights;
}

void Mesh::SetColorCorrection(float value) {
    if (value == mConstantEmission.a)
        return;
    mConstantEmission.a = value;
    // kDirtyLights makes UpdateFrameLights gather the lights of each group again, which is how a
    // new value gets into the lighting.
    mChangeMask |= kLights;
}

void Mesh::SetDiffuseColor(const Color& color) {
    if (SameColor(color, mDiffuseColor))
        return;
    mDiffuseColor.r = color.r;
    mDiffuseColor.g = color.g;
    mDiffuseColor.b = color.b;
    mChangeMask |= kLights;
}

// ---- Texture overrides ---------------------------------------------------------------------------------

void Mesh::SetTextureOverrides(const Map<String, String>& overrides) { ApplyOverrides(overrides, eMeshTextureDiffuse); }

void Mesh::SetLightMapOverrides(const Map<String, String>& overrides) {
    ApplyOverrides(overrides, eMeshTextureLightMap);
}

void Mesh::ApplyOverrides(const Map<String, String>& overrides, MeshTextureSlot kind) {
    // The texture instances come from the build, so before preparation there is nothing reliable
    // to match the keys against.
    if (!mbPreparedToDraw)
        return;
    DCArray<TextureInstance>& instances = mTextureInstances[kind];
    // First pass: instances not marked mbOverridden go back to their own texture and become
    // visible, which undoes entries no longer in the map. It also has to precede the light map
    // lookup, which goes by current texture name: with "a" replaced by "b", applying the same map
    // again would otherwise find no "a".
    for (TextureInstance& instance : instances) {
        if (instance.mbOverridden)
            continue;
        instance.SetTexture(instance.mhOwnTexture);
        instance.mbHidden = false;
    }
    for (const auto& [key, value] : overrides) {
        TextureInstance* instance = nullptr;
        if (kind == eMeshTextureDiffuse) {
            instance = FindTextureInstanceByName(Symbol::FromString(key));
        } else {
            // Light maps match the current texture's name whatever the letter case.
            for (TextureInstance& candidate : instances) {
                // The first match wins; further instances showing the same light map are left as
                // they are.
                if (key.EqualsIgnoreCase(candidate.mhTexture.GetObjectName())) {
                    instance = &candidate;
                    break;
                }
            }
        }
        if (!instance)
            continue;
        // An empty value hides the instance. Clearing mbOverridden here and below lets the next
        // call's first pass undo this entry.
        if (value.empty()) {
            instance->mbHidden = true;
            instance->mbOverridden = false;
            continue;
        }
        Handle<K3Texture> texture(value);
        // A texture that cannot be found changes nothing, so the instance keeps what the first
        // pass left it with.
        if (texture.HasObject()) {
            instance->SetTexture(texture);
            instance->mbOverridden = false;
        }
    }
}

// ---- Texture-instance keys -----------------------------------------------------------------------------

void TextureInstance::SetBlendModeKey(BlendMode mode) {
    if (mode.mVal == mBlendMode.mVal)
        return;
    mBlendMode = mode;
    AddOwnerDirty(kRenderState);
}

void TextureInstance::SetLightColorDiffuseKey(const Color& color) {
    if (SameColor(color, mLightColorDiffuse))
        return;
    mLightColorDiffuse.r = color.r;
    mLightColorDiffuse.g = color.g;
    mLightColorDiffuse.b = color.b;
    AddOwnerDirty(kLights);
}

// Needs no dirty bit for TouchTextures, which reads mbHidden on each Render.
void TextureInstance::SetVisibleKey(bool visible) { mbHidden = !visible; }

// The keys of a texture instance of that kind, in registration order; bound to the instance.
void RegisterTextureInstanceKeys(PropertySet& set, TextureInstance& instance, int32_t kind) {
    // Light maps get no keys of their own; their replacement goes through SetLightMapOverrides.
    if (kind == eMeshTextureLightMap)
        return;
    auto bind = [&set, &instance](const char* suffix, auto method) {
        // Works on a copy because Concat changes the symbol in place; on mKeyName itself each bind
        // would add to the previous key. The result is the key name, " - " and the suffix, as in
        // "... - Move U".
        Symbol key = instance.mKeyName;
        key.Concat(" - ").Concat(suffix);
        BindKeyCallback(set, key, &instance, method);
    };
    using T = TextureInstance;
    bind("Texture", &T::SetTextureKey);
    // Placement keys only mark kDirtyTextures, while alpha is a material value. A detail texture
    // ends up with 15 keys: "Texture" and these 14.
    if (kind == eMeshTextureDiffuse || kind == eMeshTextureDetail) {
        bind("Alpha", &T::SetChangedFloat<&T::mAlpha, kMaterial>);
        bind("Move U", &T::SetChangedFloat<&T::mMoveU, kTextures>);
        bind("Move V", &T::SetChangedFloat<&T::mMoveV, kTextures>);
        bind("Scale U", &T::SetChangedFloat<&T::mScaleU, kTextures>);
        bind("Scale V", &T::SetChangedFloat<&T::mScaleV, kTextures>);
        bind("Scale Origin U", &T::SetChangedFloat<&T::mScaleOriginU, kTextures>);
        bind("Scale Origin V", &T::SetChangedFloat<&T::mScaleOriginV, kTextures>);
        bind("Shear U", &T::SetChangedFloat<&T::mShearU, kTextures>);
        bind("Shear V", &T::SetChangedFloat<&T::mShearV, kTextures>);
        bind("Shear Origin U", &T::SetChangedFloat<&T::mShearOriginU, kTextures>);
        bind("Shear Origin V", &T::SetChangedFloat<&T::mShearOriginV, kTextures>);
        bind("Rotate Origin U", &T::SetChangedFloat<&T::mRotateOriginU, kTextures>);
        bind("Rotate Origin V", &T::SetChangedFloat<&T::mRotateOriginV, kTextures>);
        bind("Rotate", &T::SetChangedFloat<&T::mRotate, kTextures>);
    }
    // Diffuse textures add 8 more, 23 in all. "Alpha Ref" raises two bits because both the
    // material and the render state depend on it.
    if (kind == eMeshTextureDiffuse) {
        bind("Alpha Mode", &T::SetBlendModeKey);
        bind("Alpha Ref", &T::SetChangedFloat<&T::mAlphaRef, kMaterial | kRenderState>);
        bind("Glow Intensity", &T::SetChangedFloat<&T::mGlowIntensity, kMaterial>);
        bind("Light Intensity", &T::SetChangedFloat<&T::mLightIntensity, kLights>);
        bind("Light Intensity Diffuse", &T::SetChangedFloat<&T::mLightIntensityDiffuse, kLights>);
        bind("Light Intensity Specular", &T::SetChangedFloat<&T::mLightIntensitySpecular, kLights>);
        bind("Light Color Diffuse", &T::SetLightColorDiffuseKey);
        bind("Visible", &T::SetVisibleKey);
    }
    // Both bump kinds have just two keys, "Texture" and this one.
    if (kind == eMeshTextureBump || kind == eMeshTextureDetailBump)
        bind("Bump Scale", &T::SetChangedFloat<&T::mBumpScale, kMaterial>);
}
