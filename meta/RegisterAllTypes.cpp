#include "meta/RegisterAllTypes.h"

#include "meta/AnimationServices.h"
#include "meta/ComputedValue.h"
#include "meta/ContainerReflection.h"
#include "meta/HandleReflection.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/MetaWiring.h"
#include "meta/RegisteredTypes.h"
#include "meta/Rules.h"
#include "meta/TypeRegistry.h"

void InstallAnimMixerOperations() { AnimationServices::Get().InstallAnimMixerOperations(); }

void InstallComputedValueOperations() { AnimationServices::Get().InstallComputedValueOperations(); }

namespace {

template <class T>
void RegisterAnimatableHandle() {
    GetTypeDescription<T>();
    AnimationServices::Get().InstallHandleMixer(GetTypeDescription<Handle<T>>());
}

} // namespace

void RegisterAnimatableHandleTypes() {
    RegisterAnimatableHandle<AnimOrChore>();
    RegisterAnimatableHandle<AudioData>();
    RegisterAnimatableHandle<Rules>();
    RegisterAnimatableHandle<Scene>();
}

// The intrinsic operations are installed whole first: the mixer and computed-value operations use
// other ids, so their order against the intrinsic ones cannot show.
void RegisterAllTypes() {
    InstallMetaFolder();
    InstallIntrinsicOperations();
    InstallAnimMixerOperations();
    InstallComputedValueOperations();
    RegisterStartupTypes();
    AnimationServices::Get().RegisterAnimatedValueTypes();
}
