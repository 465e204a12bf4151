#pragma once
#include "meta/MemberDescription.h"

#include <cstdint>

// Builds, in one fixed order, the intrinsic operations and the descriptions that must exist before
// anything asks for them by name or extension: template instances no code names, the dialog-graph
// classes made from stored Symbols, the small enums and structures of the data files, and the
// typed handles of the animatable resources. Runs on the main thread at engine start (after the
// preferences, before the platform object), and again after each TypeRegistry::Shutdown. A second
// call adds nothing.
//
// Owners of the types it names register their getters first (RegisteredTypes.h); their other types
// are built by their getters on first request. The operations it asks of animation (the mixers,
// the computed values) come from AnimationServices.
//
// In order: the reflection layer's services to core, the intrinsic operations, the animation mixer
// operations on the value types, the computed-value operations, the start-up types, then the
// animated value classes (AnimationServices).
void RegisterAllTypes();

// The create-animation-mixer operation on the value types (AnimationServices; nothing without
// animation). The computed-value operations are InstallComputedValueOperations (ComputedValue.h).
void InstallAnimMixerOperations();
// The animatable resource types, in a fixed order of 27 targets: each target's description, then its
// Handle<T> description, then animation's mixer operation on the handle (AnimationServices); last
// Handle<LanguageRes>, without the mixer operation. Targets without an owner are placeholders; a
// target owned by a later folder is left out until that folder gives its getters.
void RegisterAnimatableHandleTypes();
// Gives a target owned by a later folder its description getter and its Handle<T> getter, from the
// owner's install call (before RegisterAllTypes). False, with a console line, for a name outside the
// list or a target this layer describes itself.
bool SetAnimatableHandleTargetGetters(const char* targetName, TypeDescriptionGetterFunction targetGetter,
                                      TypeDescriptionGetterFunction handleGetter);
// The target names in registration order (the 27 animatable ones, then LanguageRes).
int32_t GetAnimatableHandleTargetCount();
const char* GetAnimatableHandleTargetName(int32_t index);
