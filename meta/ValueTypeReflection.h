#pragma once
// Descriptions and meta operations of the core value types. Each getter builds its description on
// the first call, with its members in declaration order and its operations (Serialize, ToString,
// FromString, Equivalence, Interpolate and ConvertFrom stand for eMetaOpSerialize and its kin):
//   Vector2     flags 0x2|0x4  x, y             Equivalence (squared distance < 1e-6)
//   Vector3     flags 0x2|0x4  x, y, z          Serialize (raw floats), ToString, FromString,
//                                               Equivalence (< 1e-8), Interpolate
//   Quaternion  flags 0x2|0x4  x, y, z, w       Serialize (raw floats), ToString, FromString,
//                                               Equivalence (exact), Interpolate
//   Color       flags 0x2|0x4  r, g, b, a       ToString, FromString, Equivalence (exact)
//   Polar                      mR, mTheta, mPhi ToString, FromString, Equivalence (each within 1e-6)
//   Transform                  mRot, mTrans     Interpolate
//   BoundingBox                mMin, mMax
//   Rect        flag 0x2       left, right, top, bottom (declared in that order)
//   StringFilter               mFilterStrings (Set<String>)
//   Flags       flag 0x2       mFlags           ConvertFrom (from int), eMetaOpReserved4
// Ptr<PtrBase> is described with the containers (ContainerReflection.h).
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"

struct BoundingBox;
struct Color;
struct Flags;
struct Polar;
struct Quaternion;
struct Rect;
class StringFilter;
struct Transform;
struct Vector2;
struct Vector3;

QV_TYPE_NAME(Vector2, "Vector2");
QV_TYPE_NAME(Vector3, "Vector3");
QV_TYPE_NAME(Quaternion, "Quaternion");
QV_TYPE_NAME(Color, "Color");
QV_TYPE_NAME(Polar, "Polar");
QV_TYPE_NAME(Transform, "Transform");
QV_TYPE_NAME(BoundingBox, "BoundingBox");
QV_TYPE_NAME(Rect, "Rect");
QV_TYPE_NAME(StringFilter, "StringFilter");
QV_TYPE_NAME(Flags, "Flags");

QV_DECLARE_TYPE_DESCRIPTION(Vector2);
QV_DECLARE_TYPE_DESCRIPTION(Vector3);
QV_DECLARE_TYPE_DESCRIPTION(Quaternion);
QV_DECLARE_TYPE_DESCRIPTION(Color);
QV_DECLARE_TYPE_DESCRIPTION(Polar);
QV_DECLARE_TYPE_DESCRIPTION(Transform);
QV_DECLARE_TYPE_DESCRIPTION(BoundingBox);
QV_DECLARE_TYPE_DESCRIPTION(Rect);
QV_DECLARE_TYPE_DESCRIPTION(StringFilter);
QV_DECLARE_TYPE_DESCRIPTION(Flags);
