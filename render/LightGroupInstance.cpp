#include "render/LightGroupInstance.h"

#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"

#include <cfloat>

LightGroupInstance::LightGroupInstance() : mName("default") {
    mBounds.mMin = {FLT_MAX, FLT_MAX, FLT_MAX};
    mBounds.mMax = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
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
