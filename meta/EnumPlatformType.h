#pragma once
// The platform a setting applies to: a reflected enum held in an int. Its text forms are the value
// names, matched exactly ("ePlatform_iPhone" is 7; other spellings are no value).
#include "core/TypeDescriptionFwd.h"
#include "meta/EnumBase.h"
#include "meta/TypeName.h"

#include <cstdint>

struct EnumPlatformType : EnumBase {
    enum Value : int32_t {
        ePlatform_None = 0,
        ePlatform_All = 1,
        ePlatform_PC = 2,
        ePlatform_Wii = 3,
        ePlatform_Xbox = 4,
        ePlatform_PS3 = 5,
        ePlatform_Mac = 6,
        ePlatform_iPhone = 7,
        ePlatform_Android = 8,
        ePlatform_Count = 9,
    };

    int32_t mVal = ePlatform_None;
};

static_assert(sizeof(EnumPlatformType) == 4, "the enum is its int");

QV_TYPE_NAME(EnumPlatformType, "EnumPlatformType");
// Flags 0x8 and 0x8000; members "mVal" (int, the enum values) and "Baseclass_EnumBase" at the same
// place; eMetaOpConvertFrom (from int, else the default conversion), eMetaOpFromString and eMetaOpToString (the value
// names; an unknown name or value answers 0 with a level-0 line).
QV_DECLARE_TYPE_DESCRIPTION(EnumPlatformType);
