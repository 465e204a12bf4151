#pragma once
// Small reflected value types of the renderer: the bounding sphere's description (written inside a
// size block, unlike BoundingBox's), and the two unnamed render enumerations that mesh materials
// and render objects store.
#include "core/Sphere.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"

#include <cstdint>

// How a camera-facing triangle set turns to the camera; 0 after construction.
struct CameraFacingTypes {
    enum : int32_t { eCameraFacingFull = 0, eCameraFacingUpright = 1, eCameraFacingOwnUp = 2 };
    int32_t mCameraFacingType = 0;
    friend constexpr bool operator==(const CameraFacingTypes&, const CameraFacingTypes&) = default;
};

// An index into the device's depth compare functions; 4 after construction.
struct ZTestFunction {
    // The engine's depth comparisons, 1 to 8.
    enum : int32_t {
        eZTestNever = 1,
        eZTestLess = 2,
        eZTestEqual = 3,
        eZTestLessEqual = 4,
        eZTestGreater = 5,
        eZTestNotEqual = 6,
        eZTestGreaterEqual = 7,
        eZTestAlways = 8,
    };
    static constexpr int32_t kDefault = eZTestLessEqual;
    int32_t mZTestType = kDefault;
    friend constexpr bool operator==(const ZTestFunction&, const ZTestFunction&) = default;
};

QV_TYPE_NAME(Sphere, "Sphere");
QV_TYPE_NAME(CameraFacingTypes, "CameraFacingTypes");
QV_TYPE_NAME(ZTestFunction, "ZTestFunction");
QV_DECLARE_TYPE_DESCRIPTION(Sphere);
QV_DECLARE_TYPE_DESCRIPTION(CameraFacingTypes);
QV_DECLARE_TYPE_DESCRIPTION(ZTestFunction);

// Gives the start-up list the two enumerations' descriptions (the render folder's install call).
void InstallRenderValueTypes();
