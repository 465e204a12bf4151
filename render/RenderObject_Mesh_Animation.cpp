// Animated values of a mesh render object: the animation manager hands texture values (kinds 17 to
// 31) and vertex-animation values to the object, which keeps one mixer per animated field; every
// frame ApplyTextureAnimation moves the texture instances' fields toward the mixed values.
#include "render/RenderObject_Mesh.h"

#include "animation/AnimationMixer.h"
#include "animation/K3VertexSampleData.h"
#include "core/String.h"
#include "core/FloatToInt.h"
#include "core/Rect.h"
#include "render/D3DMesh.h"
#include "render/Draw2D.h"
#include "render/RenderDevice.h"
#include "scene/AfterEffect.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "render/K3Texture.h"

#include <algorithm>
#include <new>

using Mesh = RenderObject_Mesh;
using Values = RenderObjectMeshTextureAnimatedValues;

namespace {

using PositionSample = K3VertexBufferSample<K3PositionSampleData, K3HeapAllocator>;
using NormalSample = K3VertexBufferSample<K3NormalSampleData, K3HeapAllocator>;

// These two value kinds go to a vertex animation's mixers. Texture values use kinds 17 to 31
// instead, so the two groups never overlap.
constexpr int32_t kPositionsKind = 65;
constexpr int32_t kNormalsKind = 66;

// The slot of a texture value kind, or -1.
int32_t SlotOfKind(int32_t kind) {
    // Indexed by kind minus 17, and the order is that of the kinds, not of the Slot enum. For
    // example, kind 21 reads entry 4 and gives eRotate, which is slot 10, while kind 22 gives
    // eTextureName, slot 13. A change to the enum order is harmless here, but a changed kind
    // number must move its entry.
    static const int32_t kSlots[] = {
        Values::eMoveU,         Values::eMoveV,        Values::eScaleU,       Values::eScaleV,
        Values::eRotate,        Values::eTextureName,  Values::eVisibility,   Values::eShearU,
        Values::eShearV,        Values::eShearOriginU, Values::eShearOriginV, Values::eRotateOriginU,
        Values::eRotateOriginV, Values::eScaleOriginU, Values::eScaleOriginV,
    };
    // The range test must come before the subtraction is used as an index, since the table has
    // exactly 15 entries.
    return kind >= 17 && kind <= 31 ? kSlots[kind - 17] : -1;
}

// The field of each float slot, in slot order.
float RenderObjectMeshTextureInstance::*const kFloatFields[Values::kFloatSlotCount] = {
    &RenderObjectMeshTextureInstance::mMoveU,         &RenderObjectMeshTextureInstance::mMoveV,
    &RenderObjectMeshTextureInstance::mScaleU,        &RenderObjectMeshTextureInstance::mScaleV,
    &RenderObjectMeshTextureInstance::mScaleOriginU,  &RenderObjectMeshTextureInstance::mScaleOriginV,
    &RenderObjectMeshTextureInstance::mShearU,        &RenderObjectMeshTextureInstance::mShearV,
    &RenderObjectMeshTextureInstance::mShearOriginU,  &RenderObjectMeshTextureInstance::mShearOriginV,
    &RenderObjectMeshTextureInstance::mRotate,        &RenderObjectMeshTextureInstance::mRotateOriginU,
    &RenderObjectMeshTextureInstance::mRotateOriginV,
};

} // namespace

// Files one value under the texture instance that its name selects and the slot that its kind
// selects. False means that no mixer took the value: it was null or unnamed, its texture or kind
// is unknown, or memory ran out.
bool Mesh::AddTextureAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value) {
    if (!value || value->mName.IsEmpty())
        return false;
    TextureInstance* instance = FindTextureInstanceByName(value->mName);
    if (!instance)
        return false;
    const int32_t slot = SlotOfKind(value->GetValueKind());
    if (slot < 0)
        return false;
    // The record is made with the first animated value, so an instance that is never animated
    // keeps a null pointer, which ApplyTextureAnimation and RemoveAnimatedValues skip. The
    // instance owns the record and frees it in its destructor.
    if (!instance->mpAnimatedValues) {
        instance->mpAnimatedValues = new (std::nothrow) Values();
        if (!instance->mpAnimatedValues)
            return false;
    }
    Ptr<AnimationMixerBase>& mixer = instance->mpAnimatedValues->mpMixers[slot];
    // The first value to reach a slot decides the mixer's type through its description. Later
    // values for the same slot join that mixer and are blended with it.
    if (!mixer)
        mixer = CreateAnimationMixer(value->GetValueDescription());
    return mixer && mixer->AddEntry(controller, value);
}

// Hands one value to the vertex animation of the same name in each mesh instance that has one. The
// result tells whether the name was found, not whether a mixer took the value: a kind other than
// 65 or 66 on a matching name still gives true.
bool Mesh::AddVertexAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value) {
    if (!value)
        return false;
    PrepareToRender();
    bool found = false;
    ForEachMeshInstance([&](MeshInstance& instance) {
        D3DMesh* mesh = instance.mhD3DMesh.Get();
        if (!mesh)
            return;
        // Entry i of the mesh's animations belongs to entry i of the instance's array. The smaller
        // size bounds the walk, so an instance whose array is still empty is passed over.
        const int32_t count = std::min(mesh->mVertexAnimations.GetSize(), instance.mVertexAnimationInstances.GetSize());
        for (int32_t i = 0; i < count; ++i) {
            // The first animation with the name ends the search in this mesh. The return below
            // leaves only the lambda, so the remaining mesh instances are still visited and one
            // value can feed several meshes.
            if (!(mesh->mVertexAnimations[i].mName == value->mName))
                continue;
            found = true;
            VertexAnimationInstance& animation = instance.mVertexAnimationInstances[i];
            const int32_t kind = value->GetValueKind();
            // The sample type of the mixer has to agree with the kind, because AddEntry goes
            // through the untyped base and the mixer is made only once.
            if (kind == kPositionsKind) {
                if (!animation.mpPositionMixer)
                    animation.mpPositionMixer = new AnimationMixer<PositionSample>();
                if (animation.mpPositionMixer)
                    animation.mpPositionMixer->AddEntry(controller, value);
            } else if (kind == kNormalsKind) {
                if (!animation.mpNormalMixer)
                    animation.mpNormalMixer = new AnimationMixer<NormalSample>();
                if (animation.mpNormalMixer)
                    animation.mpNormalMixer->AddEntry(controller, value);
            }
            return;
        }
    });
    return found;
}

// Mixes each animated field of the diffuse instances and writes the result into the instance
// itself, where the batch code reads it when it refills its blocks.
void Mesh::ApplyTextureAnimation() {
    bool changed = false;
    for (TextureInstance& instance : mTextureInstances[eMeshTextureDiffuse]) {
        Values* values = instance.mpAnimatedValues;
        if (!values)
            continue;
        for (int32_t slot = 0; slot < Values::kFloatSlotCount; ++slot) {
            AnimationMixerBase* mixer = values->mpMixers[slot];
            if (!mixer)
                continue;
            ComputedValue<float> out;
            mixer->Compute(&out);
            float& field = instance.*kFloatFields[slot];
            // Moves the field toward the mixed value by the contribution, then adds the additive
            // part. With a field of 2, a value of 4, a contribution of 0.5 and an additive value
            // of 0.25 the result is 2 + 1 + 0.25 = 3.25. A contribution of 1 replaces the old
            // field entirely.
            field = field + (out.mValue - field) * out.mContribution + out.mAdditiveValue;
            changed = true;
        }
        if (AnimationMixerBase* mixer = values->mpMixers[Values::eTextureName]) {
            ComputedValue<String> out;
            mixer->Compute(&out);
            const String& current = instance.mhTexture.GetObjectName();
            // Names cannot be blended, so the mixed name wins from half contribution up and the
            // current one stays below that.
            const String name = out.mContribution >= 0.5f ? out.mValue : current;
            // An unchanged name, compared without regard to case, ends here, so the handle lookup
            // is not repeated every frame.
            if (!name.empty() && !name.EqualsIgnoreCase(current)) {
                Handle<K3Texture> texture(name);
                // A name without a texture object keeps the current texture. SetTexture is used
                // rather than SetOverrideTexture, so animation does not mark the instance
                // overridden.
                if (texture.HasObject())
                    instance.SetTexture(texture);
            }
        }
        if (AnimationMixerBase* mixer = values->mpMixers[Values::eVisibility]) {
            ComputedValue<bool> out;
            mixer->Compute(&out);
            const bool visible = out.mContribution >= 0.5f ? out.mValue : !instance.mbHidden;
            // The two flags have opposite senses, so being equal means that the state must change.
            // The field is written directly because SetHidden would also mark the instance
            // overridden. No dirty bit is needed, as ReadDiffuseValues tests mbHidden for every
            // batch it reads.
            if (visible == instance.mbHidden)
                instance.mbHidden = !visible;
        }
    }
    // Only the float fields set this flag. They feed the texture transforms, which are rebuilt
    // only when the textures bit is set.
    if (changed)
        mChangeMask |= kDirtyTextures;
}

// Takes one controller's entries out of every mixer, in all texture kinds and all vertex
// animations. The mixers and their records stay, ready for values of other controllers.
void Mesh::RemoveAnimatedValues(PlaybackController* controller) {
    for (DCArray<TextureInstance>& instances : mTextureInstances) {
        for (TextureInstance& instance : instances) {
            if (!instance.mpAnimatedValues)
                continue;
            for (Ptr<AnimationMixerBase>& mixer : instance.mpAnimatedValues->mpMixers)
                if (mixer)
                    mixer->RemoveValues(controller);
        }
    }
    ForEachMeshInstance([controller](MeshInstance& instance) {
        for (VertexAnimationInstance& animation : instance.mVertexAnimationInstances) {
            if (animation.mpPositionMixer)
                animation.mpPositionMixer->RemoveValues(controller);
            if (animation.mpNormalMixer)
                animation.mpNormalMixer->RemoveValues(controller);
        }
    });
}

// A selectable agent with "Extents Min"/"Extents Max" gets the dim overlay over the screen
// rectangle of that box; nothing when a corner is behind the camera or the rectangle is under a
// pixel.
bool Mesh::UpdateExtents() {
    static const Symbol kExtentsMin("Extents Min");
    static const Symbol kExtentsMax("Extents Max");
    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    PropertySet* props = mpAgent ? mpAgent->GetProps() : nullptr;
    AfterEffect* effect = node ? node->GetObjData<AfterEffect>(Symbol(), false) : nullptr;
    if (!effect || !effect->IsSelectable() || !props || !props->ExistKey(kExtentsMin, true) ||
        !props->ExistKey(kExtentsMax, true))
        return false;
    Vector3 low{0.0f, 0.0f, 0.0f}, high{0.0f, 0.0f, 0.0f};
    props->GetKeyValue(kExtentsMin, low, true);
    props->GetKeyValue(kExtentsMax, high, true);
    Scene* scene = mpAgent->GetScene();
    Camera* camera = scene ? scene->GetCamera() : nullptr;
    if (!camera)
        return false;
    const Transform& world = node->GetGlobalTransform();
    // The bounds start inside out, so the first projected corner replaces all four.
    float minX = 9999.0f, minY = 9999.0f, maxX = -9999.0f, maxY = -9999.0f;
    // Each bit of the counter picks the low or high end of one axis. Corner 5 is binary 101 and
    // gives high x, low y and high z.
    for (int32_t corner = 0; corner < 8; ++corner) {
        const Vector3 local{(corner & 1) ? high.x : low.x, (corner & 2) ? high.y : low.y,
                            (corner & 4) ? high.z : low.z};
        const Vector3 screen = camera->WorldToScreen(TransformPoint(world, local));
        // Written as a negated comparison so that a NaN depth is refused too. One corner behind
        // the camera rejects the whole box, because its projection would not bound the box on
        // screen.
        if (!(screen.z > 0.0f))
            return false;
        minX = std::min(minX, screen.x);
        minY = std::min(minY, screen.y);
        maxX = std::max(maxX, screen.x);
        maxY = std::max(maxY, screen.y);
    }
    const Rect bounds = RenderDevice::GetViewportBounds();
    const float width = float(bounds.right - bounds.left);
    const float height = float(bounds.bottom - bounds.top);
    // The projected corners are fractions of the viewport, so a minimum x of 0.25 in a viewport
    // 1280 wide becomes pixel 320. The saturating conversion keeps huge values defined.
    const int32_t x0 = SaturatingTruncToInt32(minX * width), y0 = SaturatingTruncToInt32(minY * height);
    const int32_t x1 = SaturatingTruncToInt32(maxX * width), y1 = SaturatingTruncToInt32(maxY * height);
    // In 64 bits: a box far off screen saturates both ends.
    const int64_t w = int64_t(x1) - x0, h = int64_t(y1) - y0;
    // The upper limit makes the narrowing below lossless. Ends saturated in opposite directions
    // give a width of 4294967295, which is refused, and ends saturated in the same direction give
    // 0, which is refused as well.
    if (w < 1 || h < 1 || w > INT32_MAX || h > INT32_MAX)
        return false;
    DrawDimOverlay(x0, y0, int32_t(w), int32_t(h));
    return true;
}
