#pragma once
// A mesh render object's membership record in one light group: the lights chosen for it (four
// slots), its spherical-harmonics light entries, its bounds and the group it belongs to. This file
// gives the record's layout, defaults, copy rules and description; registering with the group and
// the lighting logic belong to the light code. A copy is not registered with the group it names.
#include "core/BoundingBox.h"
#include "core/DCArray.h"
#include "core/Symbol.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"

#include <cstdint>

class LightGroup;
class LightInstance;

class LightGroupInstance {
public:
    static constexpr int32_t kLightSlotCount = 4;

    // One light of the spherical-harmonics lists; all zero after construction.
    struct SHLightEntry {
        LightInstance* mpLight = nullptr;
        uint32_t mValue = 0;
        uint8_t mbFlag = 0;
    };
    struct LightSlot {
        LightInstance* mpLight = nullptr;
        float mValueA = 0.0f;
        float mValueB = 0.0f;
        uint8_t mbFlag = 0;
    };

    LightGroupInstance();
    LightGroupInstance(const LightGroupInstance& other) = default;
    // Entry arrays keep their storage when it holds the source's capacity.
    LightGroupInstance& operator=(const LightGroupInstance& other) = default;
    virtual ~LightGroupInstance() = default;

    uint64_t mLeading[2] = {};
    LightSlot mLights[kLightSlotCount];
    DCArray<SHLightEntry> mSHLights;
    DCArray<SHLightEntry> mSHLightsPending;
    uint64_t mState = 0;
    uint8_t mbNeedsUpdate = 1;
    uint8_t mbNeedsSort = 1;
    LightGroup* mpLightGroup = nullptr;
    Symbol mName;
    uint8_t mReserved[16] = {};
    BoundingBox mBounds; // empty: min +FLT_MAX, max -FLT_MAX
    uint64_t mTrailing = 0;
};

QV_TYPE_NAME(LightGroupInstance, "LightGroupInstance");
QV_TYPE_NAME(LightGroupInstance::SHLightEntry, "LightGroupInstance::SHLightEntry");
QV_DECLARE_TYPE_DESCRIPTION(LightGroupInstance);
QV_DECLARE_TYPE_DESCRIPTION(LightGroupInstance::SHLightEntry);
