/*
 * Walks the batch of value types and installs on each an operation that creates its computed
 * value.
 */
#include "animation/ComputedValues.h"

#include "animation/AnimOrChore.h"
#include "animation/AnimationValueReflection.h"
#include "core/String.h"
#include "meta/ComputedValue.h"
#include "meta/IntrinsicTypes.h"
#include "meta/TypeDescription.h"
#include "meta/ValueTypeReflection.h"

void InstallComputedValueOperationBatch() {
    ForEachBatchValueType([](auto tag) {
        using T = typename decltype(tag)::Type;
        // T comes from the tag's type alone, so every type gets its own instantiation of the
        // operation.
        InstallValueTypeOperation<T, eMetaOpCreateComputedValue, &CreateComputedValueOperation<T>>();
    });
}
