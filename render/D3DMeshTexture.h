#pragma once
// One texture reference of a mesh ("D3DMesh::Texture"): the texture handle, flags and the bounds of
// the geometry that uses it. The mesh keeps eleven lists of them, one per texture slot, and a
// triangle set picks one per slot by index. The name symbol (the texture's resource name without
// its extension) is not stored: reading sets it, and it prefixes the texture's material keys.
#include "core/BoundingBox.h"
#include "core/Flags.h"
#include "core/Sphere.h"
#include "core/Symbol.h"
#include "core/TypeDescriptionFwd.h"
#include "meta/TypeName.h"
#include "meta/resource/Handle.h"

#include <cstdint>

class K3Texture;
class MemberDescription;

class D3DMeshTexture {
public:
    enum : uint32_t {
        eFlagHasLightmap = 0x1,
        eFlagHasNonLightmap = 0x2,
        eFlagHasSpecular = 0x4,
        // Stored as bit 3 of "mFlags", without a name in the files. Its one effect: a key light
        // that ranks first for the texture's light-group instance takes its full weight.
        eFlagFullWeightKeyLight = 0x8,
    };

    Handle<K3Texture> mName;
    Flags mFlags;
    BoundingBox mBoundingBox;
    Sphere mBoundingSphere;
    float mMaxObjAreaPerUVArea = -1.0f;

    Symbol mNameSymbol;

    // The name symbol for a texture resource name: its Symbol after the extension is removed.
    static Symbol MakeNameSymbol(const String& resourceName);

    // eMetaOpSerialize: the members; reading then sets the name symbol from the handle's name.
    static int32_t MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);
};

QV_TYPE_NAME(D3DMeshTexture, "D3DMesh::Texture");
QV_DECLARE_TYPE_DESCRIPTION(D3DMeshTexture);
