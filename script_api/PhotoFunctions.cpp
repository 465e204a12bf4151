// Binding group "photos": the photo rows, which do nothing on this platform, and the texture rows:
// mip-mapping and filtering switches, single texels and pixel-exact overlap counts. Texels and
// overlaps come from a texture's pixel copy; a texture without one sees nothing.
#include "core/Color.h"
#include "core/Vector2.h"
#include "meta/resource/Handle.h"
#include "render/K3Texture.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

#include <cstdint>

namespace photo_rows {

// A byte of a texel as a colour channel.
constexpr float kByteToUnit = 0.003921569f;

int TextureGetMipMapping(lua_State* L) {
    Handle<K3Texture> handle = LuaGetResourceHandleArg<K3Texture>(L, 1);
    const K3Texture* texture = handle.Get();
    if (!texture) {
        lua_settop(L, 0);
        lua_pushnil(L);
        return 1;
    }
    return LuaReturnBoolean(L, texture->IsMipMapped());
}

int TextureSetMipMapping(lua_State* L) {
    Handle<K3Texture> handle = LuaGetResourceHandleArg<K3Texture>(L, 1);
    const bool mipMapped = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (K3Texture* texture = handle.Get())
        texture->SetMipMapped(mipMapped);
    return 0;
}

// TextureSetFiltering(texture, on): the sampler state's filtering, applied to the GL texture now.
int TextureSetFiltering(lua_State* L) {
    Handle<K3Texture> handle = LuaGetResourceHandleArg<K3Texture>(L, 1);
    const bool filtered = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (K3Texture* texture = handle.Get())
        texture->SetFiltering(filtered);
    return 0;
}

// TextureGetPixel(texture, u, v): the texel's colour; (0, 0, 0, 0) outside or without a pixel copy,
// (0, 0, 0, 1) when the texture cannot load.
int TextureGetPixel(lua_State* L) {
    Handle<K3Texture> handle = LuaGetResourceHandleArg<K3Texture>(L, 1);
    const float u = float(lua_tonumber(L, 2));
    const float v = float(lua_tonumber(L, 3));
    lua_settop(L, 0);
    const K3Texture* texture = handle.Get();
    Color color{0.0f, 0.0f, 0.0f, 1.0f};
    if (texture) {
        const uint32_t texel = texture->GetTexel(u, v); // bytes blue, green, red, alpha
        color = Color{float((texel >> 16) & 0xFF) * kByteToUnit, float((texel >> 8) & 0xFF) * kByteToUnit,
                      float(texel & 0xFF) * kByteToUnit, float(texel >> 24) * kByteToUnit};
    }
    LuaPushColor(L, color);
    return 1;
}

// TextureTestCollision(A, position A, size A, B, position B, size B): opaque samples in common.
int TextureTestCollision(lua_State* L) {
    Handle<K3Texture> handleA = LuaGetResourceHandleArg<K3Texture>(L, 1);
    Vector2 positionA, sizeA, positionB, sizeB;
    LuaGetVector2Arg(L, 2, positionA);
    LuaGetVector2Arg(L, 3, sizeA);
    Handle<K3Texture> handleB = LuaGetResourceHandleArg<K3Texture>(L, 4);
    LuaGetVector2Arg(L, 5, positionB);
    LuaGetVector2Arg(L, 6, sizeB);
    const K3Texture* a = handleA.Get();
    const K3Texture* b = handleB.Get();
    const int32_t count = a && b ? K3Texture::CountOverlap(*a, positionA, sizeA, *b, positionB, sizeB) : 0;
    return LuaReturnNumber(L, float(count));
}

// TextureTestCollision2(A, B, offset, scale): B's opaque texels landing on A's.
int TextureTestCollision2(lua_State* L) {
    Handle<K3Texture> handleA = LuaGetResourceHandleArg<K3Texture>(L, 1);
    Handle<K3Texture> handleB = LuaGetResourceHandleArg<K3Texture>(L, 2);
    Vector2 offset;
    LuaGetVector2Arg(L, 3, offset);
    const float scale = float(lua_tonumber(L, 4));
    const K3Texture* a = handleA.Get();
    const K3Texture* b = handleB.Get();
    const int32_t count = a && b ? K3Texture::CountOverlapScaled(*a, *b, offset, scale) : 0;
    return LuaReturnNumber(L, float(count));
}

const ScriptBindingRow kRows[] = {
    {"Photo_IsSlotUsed", &LuaAnswerFalse},           {"Photo_CapturePhoto", &LuaAnswerNothing},
    {"Photo_IsPhotoReady", &LuaAnswerFalse},         {"Photo_SavePhotos", &LuaAnswerNothing},
    {"Photo_LoadPhotos", &LuaAnswerNothing},         {"Photo_GetPhotoTexture", &LuaAnswerNil},
    {"TextureGetMipMapping", &TextureGetMipMapping}, {"TextureSetMipMapping", &TextureSetMipMapping},
    {"TextureSetFiltering", &TextureSetFiltering},   {"TextureGetPixel", &TextureGetPixel},
    {"TextureTestCollision", &TextureTestCollision}, {"TextureTestCollision2", &TextureTestCollision2},
};

} // namespace photo_rows

void RegisterPhotoFunctions() { RegisterScriptBindingTable<photo_rows::kRows>(eScriptGroupPhotos); }
