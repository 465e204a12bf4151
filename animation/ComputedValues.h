#pragma once
// The computed values of the animatable value types (meta/ComputedValue.h holds the classes): the
// batch that gives each type its create-computed-value operation at type registration.

// Installs eMetaOpCreateComputedValue on Vector3, Quaternion, Transform, float, int, bool, String,
// Color, AnimOrChore, PhonemeKey and Polar, in this order, building descriptions not yet built. A
// type that has the operation already keeps its own. Idempotent.
void InstallComputedValueOperationBatch();
