#pragma once
// Builds, in one fixed order, the intrinsic operations and the descriptions that must exist before
// anything asks for them by name or extension: template instances no code names, the dialog-graph
// classes made from stored Symbols, the small enums and structures of the data files, and the
// typed handles of the animatable resources. Runs on the main thread at engine start (after the
// preferences, before the platform object), and again after each TypeRegistry::Shutdown. A second
// call adds nothing.
//
// Owners of the types it names register their getters first (RegisteredTypes.h); their other types
// are built by their getters on first request.
void RegisterAllTypes();

class TypeDescription;

// What RegisterAllTypes asks of the animation subsystems; each entry is empty until its owner
// fills it at start-up.
struct TypeRegistrationSeams {
    // Step 2: operation 7 (create animation mixer) on the value types.
    void (*mpInstallAnimMixerOperations)() = nullptr;
    // Step 4: operation 48 (create computed value) on the value types.
    void (*mpInstallComputedValueOperations)() = nullptr;
    // Operation 7 on one animatable handle description (the animatable-handle batch).
    void (*mpInstallHandleMixer)(TypeDescription* handleDescription) = nullptr;
};
TypeRegistrationSeams& GetTypeRegistrationSeams();

// Step 2 (the seam's entry, or nothing). Step 4 is InstallComputedValueOperations (ComputedValue.h).
void InstallAnimMixerOperations();
// The animatable resource types: each target's description, then its Handle<T> description, then
// the seam's operation 7 on the handle: AnimOrChore, AudioData, Rules, Scene.
void RegisterAnimatableHandleTypes();
