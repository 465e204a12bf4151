#include "animation/AnimatedValueRegistration.h"

#include "animation/CompressedKeys.h"
#include "animation/CompressedTracks.h"
#include "animation/HandleValues.h"
#include "animation/KeyframedValue.h"
#include "animation/SingleValue.h"
#include "animation/SkeletonPoseTypes.h"

namespace {

template <class T>
void RegisterFamily() {
    GetTypeDescription<KeyframedValue<T>>();
    GetTypeDescription<CompressedKeys<T>>();
    GetTypeDescription<SingleValue<T>>();
}

} // namespace

void RegisterAnimatedValueTypes() {
    RegisterFamily<bool>();
    RegisterFamily<Color>();
    RegisterFamily<float>();
    RegisterFamily<int>();
    RegisterFamily<Quaternion>();
    RegisterFamily<Transform>();
    RegisterFamily<Vector3>();
    RegisterFamily<Polar>();
    RegisterAnimatedHandleValueTypes();
    RegisterCompressedTrackTypes();
    RegisterSkeletonPoseTypes();
}
