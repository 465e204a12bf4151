/*
 * Overlays one block of effect settings on another, part by part. Each part is gated by its active
 * flag in `over`: when set, the flag and all the part's values are copied together; when clear,
 * this block's part stays as it was. A call can therefore switch a part on but never off, and
 * parts never mix values.
 */
#include "scene/PostEffectSettings.h"

void PostEffectSettings::TakeActiveParts(const PostEffectSettings& over) {
    if (over.mFXColorActive) {
        mFXColorActive = true;
        mFXColor = over.mFXColor;
        mFXColorOpacity = over.mFXColorOpacity;
    }
    if (over.mFXLevelsActive) {
        mFXLevelsActive = true;
        mFXLevelsBlack = over.mFXLevelsBlack;
        mFXLevelsWhite = over.mFXLevelsWhite;
        mFXLevelsIntensity = over.mFXLevelsIntensity;
        mFXLevelsSaturationR = over.mFXLevelsSaturationR;
        mFXLevelsSaturationG = over.mFXLevelsSaturationG;
        mFXLevelsSaturationB = over.mFXLevelsSaturationB;
        mFXLevelsSaturationRGB = over.mFXLevelsSaturationRGB;
    }
    if (over.mFXRadialBlurActive) {
        mFXRadialBlurActive = true;
        mFXRadialBlurInnerRadius = over.mFXRadialBlurInnerRadius;
        mFXRadialBlurOuterRadius = over.mFXRadialBlurOuterRadius;
        mFXRadialBlurIntensity = over.mFXRadialBlurIntensity;
        mFXRadialBlurTint = over.mFXRadialBlurTint;
        mFXRadialBlurTintIntensity = over.mFXRadialBlurTintIntensity;
        mFXRadialBlurScale = over.mFXRadialBlurScale;
    }
}
