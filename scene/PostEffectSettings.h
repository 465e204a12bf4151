#pragma once
// The post effects a camera and a scene both carry: a colour tint, levels and a radial blur. The
// field names are the reflected members' names. A scene's keys set only its colour and levels; its
// radial blur stays at the defaults. The after effects draw with each part from the view camera
// where that part is active there, else from the scene (Scene::CollectRenderInstances).
#include "core/Color.h"

struct PostEffectSettings {
    bool mFXColorActive = false;
    Color mFXColor;
    float mFXColorOpacity = 0.0f;

    bool mFXLevelsActive = false;
    float mFXLevelsBlack = 0.0f;
    float mFXLevelsWhite = 0.0f;
    float mFXLevelsIntensity = 0.0f;
    float mFXLevelsSaturationR = 0.0f;
    float mFXLevelsSaturationG = 0.0f;
    float mFXLevelsSaturationB = 0.0f;
    float mFXLevelsSaturationRGB = 0.0f;

    bool mFXRadialBlurActive = false;
    float mFXRadialBlurInnerRadius = 0.0f;
    float mFXRadialBlurOuterRadius = 1.0f;
    float mFXRadialBlurIntensity = 0.0f;
    Color mFXRadialBlurTint;
    float mFXRadialBlurTintIntensity = 0.0f;
    float mFXRadialBlurScale = 0.5f;

    // Each part (colour, levels, radial blur) that is active in `over` replaces this block's part.
    void TakeActiveParts(const PostEffectSettings& over);
};
