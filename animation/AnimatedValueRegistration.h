#pragma once
// The start-up registration of the animated value classes.

// For each value type, in the order of the registration table (bool, Color, float, int, Quaternion,
// Transform, Vector3, Polar): the descriptions of KeyframedValue<T>, CompressedKeys<T> and
// SingleValue<T>, in that order. A second call builds nothing again.
void RegisterAnimatedValueTypes();
