#pragma once
#include "core/TypeDescriptionFwd.h"

#include <cstdint>

class MemberDescription;

struct Quaternion;
struct Transform;
struct Vector3;

// long and unsigned long are described for their text forms and interpolation only: their size
// differs between platforms, so they have no serialiser, and reflected members never use them.
QV_DECLARE_TYPE_DESCRIPTION(long);
QV_DECLARE_TYPE_DESCRIPTION(unsigned long);

// Installs the operations of the scalar types, String and DebugString, in registration order:
// serialise, to text, from text, eMetaOpReserved14, state checksum, equivalence, interpolate,
// convert from, comparison, arithmetic. Those types' getters run it as they build their
// description, so none is ever handed out without them; nobody else needs to. Running it again
// changes nothing (the first installation of an id wins).
void InstallIntrinsicOperations();

// Interpolation (eMetaOpInterpolate) of the geometric value types; the value types' getters install these.
int32_t InterpolateVector3(void* object, TypeDescription* description, MemberDescription* member, void* userData);
int32_t InterpolateQuaternion(void* object, TypeDescription* description, MemberDescription* member, void* userData);
int32_t InterpolateTransform(void* object, TypeDescription* description, MemberDescription* member, void* userData);
