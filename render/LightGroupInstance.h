#pragma once
// A mesh render object's share of one light group: the lights that currently light the part of the
// object drawn with that group, in the form the lights interface consumes (four main slots with
// weights, further point-like and directional lights for the spherical harmonics, the nearest local
// ambient light), each with a bake state, plus the bounds of the texture instances using the group.
//
// Invariant: an instance whose mpLightGroup is set is linked in that group's mInstances, so the
// group can reach it with change notices and detach it when the group dies. Copies keep that true:
// a copy of a bound instance is bound to the same group (linked just before its source), which lets
// the owner's array move its instances. Main thread only.
#include "core/BoundingBox.h"
#include "core/DCArray.h"
#include "core/ListNode.h"
#include "core/Sphere.h"
#include "core/Symbol.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"

#include <cstdint>

class LightGroup;
class LightInstance;

class LightGroupInstance : public ListNode<LightGroupInstance, 0> {
public:
    static constexpr int32_t kLightSlotCount = 4;
    // The countdown a light's record restarts at after a change.
    static constexpr float kChangedBakeCountdown = 5.0f;

    // mLightClass: 0 drawn by the effects on every draw, 1 baked into the vertex colours.
    struct LightSlot {
        LightInstance* mpLight = nullptr; // null: the slot is empty
        float mWeight = 0.0f;             // the share drawn per pixel; the rest goes to the harmonics
        float mBakeCountdown = 0.0f;      // seconds the light must stay unchanged before baking
        uint8_t mLightClass = 0;
    };
    struct SHLightEntry {
        LightInstance* mpLight = nullptr;
        float mBakeCountdown = 0.0f;
        uint8_t mLightClass = 0;
    };

    LightGroupInstance();
    LightGroupInstance(const LightGroupInstance& other);
    // Leaves the current group, then takes the other's values and group. Entry arrays keep their
    // storage when it holds the source's capacity.
    LightGroupInstance& operator=(const LightGroupInstance& other);
    // Leaves the group.
    virtual ~LightGroupInstance();

    // LeaveGroup, then binds to the group (null: stays unbound).
    void SetLightGroup(LightGroup* group);
    // When bound: unlinks from the group, unbinds and clears the lights.
    void LeaveGroup();
    // Unbinds and clears the lights without touching the group's list (the group's destructor).
    void DetachFromGroup();
    // Empties the slots, both arrays (storage kept) and the ambient light.
    void ClearLights();

    // Raises mbUpdateRequested. The first record holding the light (slots 0..3, then mSHLights,
    // then mSHDirLights) restarts its countdown, and a baked one returns to class 0 with
    // mbBakedLightsChanged raised. A null light only raises mbUpdateRequested.
    void NotifyLightChanged(int32_t reason, LightInstance* light);
    // The first slot holding the light is copied out and emptied; false when none holds it.
    bool TakeMainLight(LightInstance* light, LightSlot& out);
    // The first entry holding the light is copied out and removed (later entries move down).
    bool TakeSHLight(LightInstance* light, SHLightEntry& out);
    bool TakeSHDirLight(LightInstance* light, SHLightEntry& out);
    // Any slot or entry of class other than 0.
    bool HasBakedLights() const;
    // Slots 0..n-1 take the given records (n at most 4, clamped) and the rest are emptied; the two
    // arrays take the given entries (an array that must grow reserves exactly the new count).
    // False when an array cannot grow; it is then left empty. The sources are not this instance's.
    bool StoreLights(const LightSlot* slots, const SHLightEntry* shEntries, const SHLightEntry* dirEntries, int32_t n,
                     int32_t shCount, int32_t dirCount);

    LightSlot mMainLights[kLightSlotCount];
    DCArray<SHLightEntry> mSHLights;    // further point-like lights
    DCArray<SHLightEntry> mSHDirLights; // directional lights
    LightInstance* mpAmbientLight = nullptr;
    uint8_t mbUpdateRequested = 1; // raised by every notice; cleared by no operation here
    uint8_t mbBakedLightsChanged = 1;
    LightGroup* mpLightGroup = nullptr;
    Symbol mGroupName;
    Sphere mBoundingSphere;
    BoundingBox mBoundingBox; // empty: min +FLT_MAX, max -FLT_MAX
    bool mbHasLightmap = false;
    bool mbHasNonLightmap = false;
    bool mbFullWeightKeyLight = false; // from the texture records (D3DMeshTexture::eFlagFullWeightKeyLight)
    bool mbHasSpecular = false;

private:
    void CopyValues(const LightGroupInstance& other);
    // Links this instance into the other's group, just before the other when it is linked there.
    void BindBeside(const LightGroupInstance& other);
};

QV_TYPE_NAME(LightGroupInstance, "LightGroupInstance");
QV_TYPE_NAME(LightGroupInstance::SHLightEntry, "LightGroupInstance::SHLightEntry");
QV_DECLARE_TYPE_DESCRIPTION(LightGroupInstance);
QV_DECLARE_TYPE_DESCRIPTION(LightGroupInstance::SHLightEntry);
