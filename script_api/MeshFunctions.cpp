// Binding group "meshes": a mesh resource's vertex count, the alpha modes of its triangle sets and
// the diffuse texture of its first set. Writing an alpha mode changes the loaded mesh, so every
// agent showing it.
#include "meta/resource/Handle.h"
#include "render/D3DMesh.h"
#include "render/K3Texture.h"
#include "render/MeshTextureSlot.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

namespace mesh_rows {

// MeshGetVertCount(mesh): the arguments stay; the count follows them (0 when the mesh cannot load).
int MeshGetVertCount(lua_State* L) {
    Handle<D3DMesh> handle = LuaGetResourceHandleArg<D3DMesh>(L, 1);
    const D3DMesh* mesh = handle.Get();
    lua_pushnumber(L, float(mesh ? mesh->GetVertexCount() : 0));
    return lua_gettop(L);
}

// MeshGetAlphaMode(mesh, set): nil for a mesh that cannot load or a set outside the mesh.
int MeshGetAlphaMode(lua_State* L) {
    Handle<D3DMesh> handle = LuaGetResourceHandleArg<D3DMesh>(L, 1);
    const int32_t index = LuaToInt(L, 2);
    lua_settop(L, 0);
    const D3DMesh* mesh = handle.Get();
    if (!mesh || index < 0 || index >= mesh->mTriangleSets.GetSize()) {
        lua_pushnil(L);
        return 1;
    }
    return LuaReturnNumber(L, float(mesh->mTriangleSets[index].GetAlphaMode()));
}

// MeshSetAlphaMode(mesh [, mode]): every set takes the mode (0 unless exactly two arguments).
int MeshSetAlphaMode(lua_State* L) {
    Handle<D3DMesh> handle = LuaGetResourceHandleArg<D3DMesh>(L, 1);
    const int32_t mode = lua_gettop(L) == 2 ? LuaToInt(L, 2) : 0;
    lua_settop(L, 0);
    if (D3DMesh* mesh = handle.Get()) {
        for (D3DMeshTriangleSet& set : mesh->mTriangleSets)
            set.mAlphaMode = mode;
    }
    return 0;
}

int MeshSetDiffuseTexture(lua_State* L) {
    (void)LuaGetResourceHandleArg<D3DMesh>(L, 1);
    (void)LuaGetResourceHandleArg<K3Texture>(L, 2);
    lua_settop(L, 0);
    return 0;
}

// MeshGetDiffuseTexture(mesh): the first set's diffuse texture when it loads, else nil.
int MeshGetDiffuseTexture(lua_State* L) {
    Handle<D3DMesh> handle = LuaGetResourceHandleArg<D3DMesh>(L, 1);
    lua_settop(L, 0);
    const D3DMesh* mesh = handle.Get();
    if (mesh && mesh->mTriangleSets.GetSize() > 0) {
        const int32_t index = mesh->mTriangleSets[0].mTxIndex[eMeshTextureDiffuse];
        const DCArray<D3DMeshTexture>& diffuse = mesh->mTextures[eMeshTextureDiffuse];
        if (index >= 0 && index < diffuse.GetSize() && diffuse[index].mName.HasObject() &&
            LuaPushHandle(L, diffuse[index].mName))
            return 1;
    }
    lua_pushnil(L);
    return 1;
}

const ScriptBindingRow kRows[] = {
    {"MeshGetVertCount", &MeshGetVertCount},           {"MeshGetAlphaMode", &MeshGetAlphaMode},
    {"MeshSetAlphaMode", &MeshSetAlphaMode},           {"MeshSetDiffuseTexture", &MeshSetDiffuseTexture},
    {"MeshGetDiffuseTexture", &MeshGetDiffuseTexture},
};

} // namespace mesh_rows

void RegisterMeshFunctions() { RegisterScriptBindingTable<mesh_rows::kRows>(eScriptGroupMeshes); }
