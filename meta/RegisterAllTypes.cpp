#include "meta/RegisterAllTypes.h"

#include "meta/ComputedValue.h"
#include "meta/ContainerReflection.h"
#include "meta/HandleReflection.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/RegisteredTypes.h"
#include "meta/Rules.h"
#include "meta/TypeRegistry.h"

TypeRegistrationSeams& GetTypeRegistrationSeams() {
    static TypeRegistrationSeams sSeams;
    return sSeams;
}

void InstallAnimMixerOperations() {
    if (GetTypeRegistrationSeams().mpInstallAnimMixerOperations)
        GetTypeRegistrationSeams().mpInstallAnimMixerOperations();
}

void InstallComputedValueOperations() {
    if (GetTypeRegistrationSeams().mpInstallComputedValueOperations)
        GetTypeRegistrationSeams().mpInstallComputedValueOperations();
}

namespace {

template <class T>
void RegisterAnimatableHandle() {
    GetTypeDescription<T>();
    TypeDescription* handle = GetTypeDescription<Handle<T>>();
    if (GetTypeRegistrationSeams().mpInstallHandleMixer)
        GetTypeRegistrationSeams().mpInstallHandleMixer(handle);
}

} // namespace

void RegisterAnimatableHandleTypes() {
    RegisterAnimatableHandle<AnimOrChore>();
    RegisterAnimatableHandle<AudioData>();
    RegisterAnimatableHandle<Rules>();
    RegisterAnimatableHandle<Scene>();
}

// The intrinsic installers run whole at step 1: steps 2 and 4 install nothing of the same ids, so
// their order against step 3 cannot show.
void RegisterAllTypes() {
    TypeRegistry::InstallCoreSeams();
    InstallIntrinsicOperations();
    InstallAnimMixerOperations();
    InstallComputedValueOperations();
    RegisterStartupTypes();
}
