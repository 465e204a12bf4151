#pragma once
// The eleven texture slots of a mesh ("texture kinds" to the drawing code). A mesh keeps one list of
// texture references per slot ("mTextures") and a triangle set one index per slot ("mTxIndex");
// the files store a slot only as that position, so the values are fixed.
#include <cstdint>

enum MeshTextureSlot : int32_t {
    eMeshTextureDiffuse = 0,          // alpha, UV transform, blend mode, glow, light tint, visibility
    eMeshTextureLightMap = 1,         // scaled by the mesh's light-map scale
    eMeshTextureBump = 2,             // bump or normal map
    eMeshTextureReflection = 3,       // environment map, with the set's reflectivity
    eMeshTextureDetail = 4,           // own UV transform, scaled by the mesh's detail scale
    eMeshTextureDetailBump = 5,       // detail bump or normal map
    eMeshTextureSpecular = 6,         // specular map, with the set's reflectivity
    eMeshTextureSubsurface = 7,       // subsurface-scattering map
    eMeshTextureToonRamp = 8,         // toon lighting ramp
    eMeshTextureUnused = 9,           // kept as texture instances; nothing draws with it
    eMeshTextureStaticShadowMap = 10, // scaled by the mesh's shadow-map scale
    eMeshTextureSlotCount = 11,
};
