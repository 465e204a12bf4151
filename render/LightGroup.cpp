/*
 * Keeps the lights, meshes and instances of a light group and picks the lights that matter for one
 * object. Light changes are passed on to every instance. GatherLights filters the group's lights,
 * scores them into the caller's candidate lists, and then ranks what it added. The helpers before
 * it do the scoring, ordering and trimming. The kinds of light present are worked out only when
 * HasPointLights finds them stale.
 */
#include "render/LightGroup.h"

#include "core/FixedSizePool.h"
#include "core/PoolTable.h"
#include "render/LightInstance.h"
#include "render/RenderDevice.h"
#include "scene/Scene.h"

#include <cmath>
#include <limits>

LightGroup::~LightGroup() {
    // Instances are detached, not deleted. Each pass removes the head, which is what ends the
    // loop.
    while (LightGroupInstance* instance = mInstances.GetFirst()) {
        instance->DetachFromGroup();
        mInstances.Remove(instance);
    }
    mLights.clear();
    mMeshes.clear();
}

// A derived group larger than a pool block is refused.
void* LightGroup::operator new(size_t size) noexcept {
    static_assert(sizeof(LightGroup) <= kPoolElementSizeLightGroup, "pool element size");
    // Because this operator is noexcept, returning null makes the new-expression yield null
    // without running a constructor.
    if (size > size_t(kPoolElementSizeLightGroup))
        return nullptr;
    return PoolTable::Get(ePoolLightGroup).Alloc(size, "LightGroup");
}

void LightGroup::operator delete(void* block) noexcept {
    // Once the pool table is gone there is no pool to return the block to.
    if (block && PoolTable::IsAlive())
        PoolTable::Get(ePoolLightGroup).Free(block);
}

LightGroup* LightGroup::Find(Scene* scene, const Symbol& name, bool create) {
    LightGroupBase* group = scene ? scene->GetLightGroup(name, create) : nullptr;
    // Null for a missing scene, an unknown name that is not to be created, or a group that is not
    // a LightGroup.
    return group ? group->AsLightGroup() : nullptr;
}

void LightGroup::NotifyLightChanged(int32_t reason, LightInstanceBase* light) {
    // A light that is not a LightInstance is still reported, but as null.
    LightInstance* lightInstance = light ? light->AsLightInstance() : nullptr;
    for (LightGroupInstance* instance = mInstances.GetFirst(); instance; instance = mInstances.GetNext(instance))
        instance->NotifyLightChanged(reason, lightInstance);
}

void LightGroup::AddMesh(RenderObject_Mesh* mesh) {
    if (mesh)
        mMeshes.insert(mesh);
}

void LightGroup::RemoveMesh(RenderObject_Mesh* mesh) {
    if (mesh)
        mMeshes.erase(mesh);
}

void LightGroup::AddInstance(LightGroupInstance* instance) {
    if (instance)
        mInstances.PushBack(instance);
}

bool LightGroup::RemoveInstance(LightGroupInstance* instance) { return instance && mInstances.Remove(instance); }

// Falloff ambients count as points because they too have a position and a reach; types without a
// case add no bit.
uint32_t LightGroup::KindBitOf(int32_t lightType) {
    switch (lightType) {
    case LightType::eDirectional:
        return kKindDirectional;
    case LightType::ePointLight:
    case LightType::ePointLightSimple:
    case LightType::eLocalAmbientFalloff:
        return kKindPoint;
    case LightType::eLocalAmbient:
        return kKindAmbient;
    case LightType::eDirectionalShadows:
    case LightType::ePointShadows:
        return kKindShadow;
    default:
        return 0;
    }
}

bool LightGroup::HasPointLights() {
    if (mFlags & kFlagKindsStale) {
        // Clears the stale mark together with the old kind bits, so mFlags cannot hold other state
        // across a rebuild.
        mFlags = 0;
        for (LightInstanceBase* light : mLights) {
            if (LightInstance* instance = light ? light->AsLightInstance() : nullptr)
                mFlags |= KindBitOf(instance->mLightType.mVal);
        }
    }
    return (mFlags & kKindPoint) != 0;
}

namespace {

constexpr float kNormalizeMinSquared = 1e-20f;
constexpr float kMinDistanceRange = 0.001f;
// Replaces 1 / range when the range is tiny, zero or negative, which avoids a division by zero.
constexpr float kNarrowInverseRange = 999.99994f;

// Vectors shorter than about 1e-10 come back unchanged, so a zero vector does not turn into NaN.
Vector3 NormalizedOrSame(const Vector3& v) {
    const float squared = LengthSquared(v);
    return squared >= kNormalizeMinSquared ? v * (1.0f / std::sqrt(squared)) : v;
}

float Luminance(const Color& c) { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }

// Whether the light gives any light at all: colour correction, or intensity, dimmer and a colour
// other than opaque black.
bool Shines(const LightInstance& light) {
    // Colour correction alone is enough, even at zero intensity; such a light can reach the lists
    // with a strength of 0.
    if (light.mColorCorrection > 0.0f)
        return true;
    return light.mIntensity > 0.0f && light.mDimmer > 0.0f && !(light.mColor == Color{0.0f, 0.0f, 0.0f, 1.0f});
}

// Key lights first, then by falling score; not-a-number ranks last of its flag.
bool Outranks(const LightCandidate& a, const LightCandidate& b) {
    if ((a.mbKeyLight != 0) != (b.mbKeyLight != 0))
        return a.mbKeyLight != 0;
    // Comparisons with NaN are false, which would make the order depend on the input sequence; as
    // minus infinity it has a fixed place. Equal scores return false, and that keeps RankFrom
    // stable.
    const float lowest = -std::numeric_limits<float>::infinity();
    const float sa = std::isnan(a.mScore) ? lowest : a.mScore;
    const float sb = std::isnan(b.mScore) ? lowest : b.mScore;
    return sa > sb;
}

// Stable and allocation-free: insertion sort over the candidates appended from `first` on.
void RankFrom(DCArray<LightCandidate>& list, int32_t first) {
    for (int32_t i = first + 1; i < list.GetSize(); ++i) {
        // Copied out because the shifting below overwrites its slot. Scores 2, 5, 3 become 5, 2, 3
        // and then 5, 3, 2.
        const LightCandidate moving = list[i];
        int32_t j = i;
        while (j > first && Outranks(moving, list[j - 1])) {
            list[j] = list[j - 1];
            --j;
        }
        list[j] = moving;
    }
}

void KeepAtMost(DCArray<LightCandidate>& list, int32_t first, int32_t count) {
    // Entries before `first` are kept: with first = 2 and count = 0 the list shrinks to 2.
    while (list.GetSize() > first + count)
        list.RemoveLast();
}

float PointScore(LightInstance& light, float strength, float distance, const Vector3& toLight, const Vector3& view,
                 float radius) {
    const float m = light.mMinDistance;
    const float range = light.mMaxDistance - m;
    const float k = range <= kMinDistanceRange ? kNarrowInverseRange : 1.0f / range;
    // Attenuation is averaged over the near and far side of the object. With distances 2 to 10,
    // distance 6 and radius 4, a1 = 1 - 2/8 = 0.75 and a2 = 1 - 6/8 = 0.25, giving (0.5625 +
    // 0.0625) / 2 = 0.3125.
    const float a1 = std::max(1.0f - std::max(distance - radius * 0.5f - m, 0.0f) * k, 0.0f);
    const float a2 = std::max(1.0f - std::max(distance + radius * 0.5f - m, 0.0f) * k, 0.0f);
    const float attenuation = (a1 * a1 + a2 * a2) * 0.5f;
    // A negative wrap-around brings the whole score to 0, yet the light remains a candidate.
    const float wrap = light.mWrapAround < 0.0f ? 0.0f : strength + light.mWrapAround;
    const float specular = light.mSpecularIntensity * 0.5f + 0.5f;
    // Ranges from 0.25 to 1, so a light on the viewer's side of the object can count four times as
    // much as one behind it.
    const float facing = std::max(Dot(NormalizedOrSame(toLight), view), 0.0f) * 0.75f + 0.25f;
    return facing * ((wrap * specular) * attenuation);
}

} // namespace

// Appends to the three lists without clearing them; earlier entries are neither reordered nor
// trimmed. Pass null for `nearestAmbient` if it is not wanted.
void LightGroup::GatherLights(LightGroupInstance* /*instance*/, const Vector3& centre, const Vector3& viewer,
                              LightInstance* currentSlot0, DCArray<LightCandidate>& pointLights,
                              DCArray<LightCandidate>& directionalLights, DCArray<LightCandidate>& simpleLights,
                              float radius, LightInstance** nearestAmbient) {
    const int32_t pointFirst = pointLights.GetSize();
    const int32_t directionalFirst = directionalLights.GetSize();
    const int32_t simpleFirst = simpleLights.GetSize();
    const Vector3 view = NormalizedOrSame(viewer - centre);
    LightInstance* ambient = nullptr;
    float ambientDistanceSquared = 0.0f;

    for (LightInstanceBase* base : mLights) {
        LightInstance* light = base ? base->AsLightInstance() : nullptr;
        if (!light || !light->mbTurnedOn || !Shines(*light))
            continue;
        const int32_t type = light->mLightType.mVal;
        const float strength = light->mDimmer * (light->mIntensity * Luminance(light->mColor));
        const uint8_t key = light->mbKeyLight ? 1 : 0;
        switch (type) {
        case LightType::eDirectional:
            directionalLights.Add(LightCandidate{light, strength, key});
            break;
        case LightType::ePointLight:
        case LightType::ePointLightSimple:
        case LightType::eLocalAmbientFalloff: {
            const Vector3 position = light->GetWorldPosition();
            const float distance = Length(centre - position);
            // Dropped only when the whole sphere is out of reach: at distance 12 with radius 3 and
            // a reach of 10, 9 is within it and the light stays.
            if (distance - radius > light->mMaxDistance)
                break;
            // Simple points and falloff ambients are ranked by strength alone, without distance or
            // facing.
            if (type != LightType::ePointLight) {
                simpleLights.Add(LightCandidate{light, strength, key});
                break;
            }
            float score = PointScore(*light, strength, distance, position - centre, view, radius);
            // Favours the light already in slot 0: a rival with the same key flag must score more
            // than ten times as much to displace it, which stops near-equal lights from swapping.
            if (light == currentSlot0)
                score *= 10.0f;
            pointLights.Add(LightCandidate{light, score, key});
            break;
        }
        case LightType::eLocalAmbient: {
            const float squared = LengthSquared(centre - light->GetWorldPosition());
            // The strict comparison lets the first of two equally near ambients win.
            if (!ambient || squared < ambientDistanceSquared) {
                ambient = light;
                ambientDistanceSquared = squared;
            }
            break;
        }
        default: // shadow-casting and spot lights are not ranked here
            break;
        }
    }

    RankFrom(pointLights, pointFirst);
    RankFrom(directionalLights, directionalFirst);
    RankFrom(simpleLights, simpleFirst);
    // Trimming must follow ranking, since it cuts from the end. Under the legacy limits no simple
    // light added here survives.
    if (RenderDevice::GetLegacyLightLimits()) {
        KeepAtMost(pointLights, pointFirst, kLegacyPointLimit);
        KeepAtMost(directionalLights, directionalFirst, kLegacyDirectionalLimit);
        KeepAtMost(simpleLights, simpleFirst, 0);
    }
    // Written even when no ambient was found, so the caller gets null and not an old value.
    if (nearestAmbient)
        *nearestAmbient = ambient;
}
