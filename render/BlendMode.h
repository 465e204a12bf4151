#pragma once
// The reflected blend mode that materials and texture instances store. Kinds 0..9 are the render
// device's blend presets (K3RenderStateBlock::SetBlendPreset); "Default" (-1) defers to the owner.
// Its text forms are the names below, matched exactly (case-sensitive, whole text).
#include "core/TypeDescriptionFwd.h"
#include "meta/EnumBase.h"
#include "meta/TypeName.h"

#include <cstdint>

struct BlendMode : EnumBase {
    enum Value : int32_t {
        eDefault = -1,
        eNormal = 0,
        eAlpha = 1,
        eAlphaAlphaTest = 2,
        eAlphaTest = 3,
        eInvAlphaTest = 4,
        eAdd = 5,
        eMultiply = 6,
        eInvMultiply = 7,
        eAlphaAdd = 8,
        eAlphaSubtract = 9,
    };

    int32_t mVal = eNormal;
};

static_assert(sizeof(BlendMode) == 4, "the enum is its int");

QV_TYPE_NAME(BlendMode, "BlendMode");
// Flags 0x8 and 0x8000; members "mVal" and "Baseclass_EnumBase"; eMetaOpConvertFrom (from int, else the
// generic conversion), eMetaOpFromString and eMetaOpToString (an unknown name or value fails with a level-0 line).
QV_DECLARE_TYPE_DESCRIPTION(BlendMode);
