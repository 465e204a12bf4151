#include "animation/ComputedValues.h"

#include "core/String.h"
#include "meta/ComputedValue.h"
#include "meta/IntrinsicTypes.h"
#include "meta/TypeDescription.h"
#include "meta/ValueTypeReflection.h"

namespace {

// One operation node per type, owned here for the life of the program (descriptions keep a pointer).
template <class T>
void InstallOn() {
    static OperationNode sNode;
    sNode.mId = eMetaOpCreateComputedValue;
    sNode.mpFunction = &CreateComputedValueOperation<T>;
    GetTypeDescription<T>()->InstallOperation(&sNode);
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
