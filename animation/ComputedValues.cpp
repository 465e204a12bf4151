#include "animation/ComputedValues.h"

#include "animation/AnimationValueReflection.h"
#include "core/String.h"
#include "meta/ComputedValue.h"
#include "meta/IntrinsicTypes.h"
#include "meta/TypeDescription.h"
#include "meta/ValueTypeReflection.h"

namespace {

template <class T>
void InstallOn() {
    InstallValueTypeOperation<T, eMetaOpCreateComputedValue, &CreateComputedValueOperation<T>>();
}

} // namespace

void InstallComputedValueOperationBatch() {
    InstallOn<Vector3>();
    InstallOn<Quaternion>();
    InstallOn<Transform>();
    InstallOn<float>();
    InstallOn<int>();
    InstallOn<bool>();
    InstallOn<String>();
    InstallOn<Color>();
    InstallOn<Polar>();
}
