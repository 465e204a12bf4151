#pragma once
// The per-vertex lighting input: the lights interface writes it, the CPU vertex lighting reads it.
// Component i of every row belongs to main light slot i; positions are in object space.
#include "core/Color.h"

struct VertexLightingBlock {
    float mMinDistance[4] = {};
    float mInvDistanceRange[4] = {};
    float mWrapA[4] = {};
    float mWrapB[4] = {};
    float mPositionX[4] = {};
    float mPositionY[4] = {};
    float mPositionZ[4] = {};
    Color mSlotColors[4];
    Color mSH[9]; // the per-vertex step reads c0 to c3 only
};
