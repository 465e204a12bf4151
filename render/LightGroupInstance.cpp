/*
 * Holds the light records of one drawn part of a mesh and keeps its group pointer in step with its
 * link in the group's list. Assignment and SetLightGroup leave the old group before joining the
 * next, and leaving a group wipes the lights. Change notices from the group restart a light's bake
 * countdown and put a baked light back to class 0. The Take methods lift single records out with
 * their bake state, and StoreLights replaces the slots and both arrays as a whole.
 */
#include "render/LightGroupInstance.h"

#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "render/LightGroup.h"

#include <cfloat>

LightGroupInstance::LightGroupInstance() : mGroupName("default") {
    // The box starts inside out, so taking the minimum and maximum with a first point yields just
    // that point; starting from zeros would pull in the origin.
    mBoundingBox.mMin = {FLT_MAX, FLT_MAX, FLT_MAX};
    mBoundingBox.mMax = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
}

LightGroupInstance::LightGroupInstance(const LightGroupInstance& other) : ListNode<LightGroupInstance, 0>(other) {
    CopyValues(other);
    BindBeside(other);
}

LightGroupInstance& LightGroupInstance::operator=(const LightGroupInstance& other) {
    // Without this test a self-assignment would run LeaveGroup on its own source and lose the
    // lights and the group before they were copied.
    if (this == &other)
        return *this;
    // Has to come before BindBeside, which overwrites mpLightGroup; after that the old group's
    // list could no longer be found to unlink from.
    LeaveGroup();
    CopyValues(other);
    BindBeside(other);
    return *this;
}

LightGroupInstance::~LightGroupInstance() { LeaveGroup(); }

// mpLightGroup is not among the values: BindBeside sets it together with the list link, since
// neither may exist without the other.
void LightGroupInstance::CopyValues(const LightGroupInstance& other) {
    for (int32_t i = 0; i < kLightSlotCount; ++i)
        mMainLights[i] = other.mMainLights[i];
    mSHLights.Assign(other.mSHLights);
    mSHDirLights.Assign(other.mSHDirLights);
    mpAmbientLight = other.mpAmbientLight;
    mbUpdateRequested = other.mbUpdateRequested;
    mbBakedLightsChanged = other.mbBakedLightsChanged;
    mGroupName = other.mGroupName;
    mBoundingSphere = other.mBoundingSphere;
    mBoundingBox = other.mBoundingBox;
    mbHasLightmap = other.mbHasLightmap;
    mbHasNonLightmap = other.mbHasNonLightmap;
    mbFullWeightKeyLight = other.mbFullWeightKeyLight;
    mbHasSpecular = other.mbHasSpecular;
}

void LightGroupInstance::BindBeside(const LightGroupInstance& other) {
    mpLightGroup = other.mpLightGroup;
    if (!mpLightGroup)
        return;
    LightGroupInstance* source = const_cast<LightGroupInstance*>(&other);
    // In a list A, S, B a copy C of S gives A, C, S, B. When an array moves its instances and then
    // destroys the old S, C stands in its place and the order of notices stays the same.
    if (mpLightGroup->mInstances.Contains(source))
        mpLightGroup->mInstances.InsertBefore(source, this);
    else
        mpLightGroup->AddInstance(this);
}

void LightGroupInstance::SetLightGroup(LightGroup* group) {
    // Binding again to the same group wipes the lights and moves the instance to the end of the
    // list. An unbound instance keeps its lights here, because LeaveGroup returns early for it.
    LeaveGroup();
    mpLightGroup = group;
    if (group)
        group->AddInstance(this);
}

void LightGroupInstance::LeaveGroup() {
    if (!mpLightGroup)
        return;
    mpLightGroup->RemoveInstance(this);
    mpLightGroup = nullptr;
    ClearLights();
}

void LightGroupInstance::DetachFromGroup() {
    mpLightGroup = nullptr;
    ClearLights();
}

void LightGroupInstance::ClearLights() {
    for (LightSlot& slot : mMainLights)
        slot = LightSlot{};
    mSHLights.ClearElements();
    mSHDirLights.ClearElements();
    mpAmbientLight = nullptr;
}

void LightGroupInstance::NotifyLightChanged(int32_t /*reason*/, LightInstance* light) {
    mbUpdateRequested = 1;
    if (!light)
        return;
    // A record at countdown 1.5 and class 1 goes to 5.0 and class 0 and raises
    // mbBakedLightsChanged; one of class 0 just gets 5.0, since the vertex colours hold nothing of
    // it.
    auto restart = [this](float& countdown, uint8_t& lightClass) {
        countdown = kChangedBakeCountdown;
        if (lightClass != 0) {
            lightClass = 0;
            mbBakedLightsChanged = 1;
        }
    };
    for (LightSlot& slot : mMainLights) {
        if (slot.mpLight == light) {
            restart(slot.mBakeCountdown, slot.mLightClass);
            return;
        }
    }
    for (DCArray<SHLightEntry>* entries : {&mSHLights, &mSHDirLights}) {
        for (SHLightEntry& entry : *entries) {
            if (entry.mpLight == light) {
                restart(entry.mBakeCountdown, entry.mLightClass);
                return;
            }
        }
    }
}

bool LightGroupInstance::TakeMainLight(LightInstance* light, LightSlot& out) {
    for (LightSlot& slot : mMainLights) {
        // The slot is emptied in place, so the other slots keep their index. A null light would
        // match the first empty slot and return true.
        if (slot.mpLight == light) {
            out = slot;
            slot = LightSlot{};
            return true;
        }
    }
    return false;
}

namespace {

bool TakeEntry(DCArray<LightGroupInstance::SHLightEntry>& entries, LightInstance* light,
               LightGroupInstance::SHLightEntry& out) {
    for (int32_t i = 0; i < entries.GetSize(); ++i) {
        if (entries[i].mpLight == light) {
            // Copied before the removal, which moves a later entry into this place.
            out = entries[i];
            entries.RemoveElement(i);
            return true;
        }
    }
    return false;
}

// Exactly count entries; an array that must grow reserves exactly that many places.
bool FillEntries(DCArray<LightGroupInstance::SHLightEntry>& entries, const LightGroupInstance::SHLightEntry* source,
                 int32_t count) {
    if (count < 0 || (count > 0 && !source))
        count = 0;
    // Grow takes the extra places, not the new total: capacity 4 and count 6 ask for 2 more.
    if (count > entries.GetCapacity() && !entries.Grow(count - entries.GetCapacity())) {
        entries.ClearElements();
        return false;
    }
    while (entries.GetSize() > count)
        entries.RemoveLast();
    while (entries.GetSize() < count)
        entries.AddDefault();
    for (int32_t i = 0; i < count; ++i)
        entries[i] = source[i];
    return true;
}

} // namespace

bool LightGroupInstance::TakeSHLight(LightInstance* light, SHLightEntry& out) {
    return TakeEntry(mSHLights, light, out);
}

bool LightGroupInstance::TakeSHDirLight(LightInstance* light, SHLightEntry& out) {
    return TakeEntry(mSHDirLights, light, out);
}

bool LightGroupInstance::HasBakedLights() const {
    for (const LightSlot& slot : mMainLights) {
        if (slot.mLightClass != 0)
            return true;
    }
    for (const DCArray<SHLightEntry>* entries : {&mSHLights, &mSHDirLights}) {
        for (const SHLightEntry& entry : *entries) {
            if (entry.mLightClass != 0)
                return true;
        }
    }
    return false;
}

bool LightGroupInstance::StoreLights(const LightSlot* slots, const SHLightEntry* shEntries,
                                     const SHLightEntry* dirEntries, int32_t n, int32_t shCount, int32_t dirCount) {
    if (n < 0 || !slots)
        n = 0;
    if (n > kLightSlotCount)
        n = kLightSlotCount;
    for (int32_t i = 0; i < kLightSlotCount; ++i)
        mMainLights[i] = i < n ? slots[i] : LightSlot{};
    // Both results are taken before they are combined; calling FillEntries inside the && would
    // leave the directional array with its old lights whenever the first array failed.
    const bool sh = FillEntries(mSHLights, shEntries, shCount);
    const bool dir = FillEntries(mSHDirLights, dirEntries, dirCount);
    return sh && dir;
}

// Neither record is serialised member by member: they have no members to write.
TypeDescription* TypeDescriptionGetter<LightGroupInstance>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<LightGroupInstance> builder(sDescription);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<LightGroupInstance::SHLightEntry>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<LightGroupInstance::SHLightEntry> builder(sDescription);
    return builder.Get();
}
