// Binding group "shaders": how an agent's mesh is lit and textured while the game runs. Light
// groups and lightmap overrides go through the property keys the mesh render object watches; the
// texture transforms, hiding and swapping act on its texture instances; outline colours change
// the loaded mesh itself (so every agent showing it). Missing agents, meshes, textures or render
// objects end a row silently after the readers' reports.
#include "core/Color.h"
#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "core/Map.h"
#include "core/Quaternion.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/Transform.h"
#include "core/Vector3.h"
#include "meta/ContainerReflection.h"
#include "meta/SymbolReflection.h"
#include "meta/PropertySet.h"
#include "meta/resource/Handle.h"
#include "meta/resource/HandleObjectInfo.h"
#include "render/D3DMesh.h"
#include "render/K3Texture.h"
#include "render/K3VertexBuffer.h"
#include "render/MeshTextureSlot.h"
#include "render/RenderObject_Mesh.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

#include <cstdio>
#include <vector>

namespace shader_rows {

using TextureInstance = RenderObject_Mesh::TextureInstance;

const Symbol kLightGroupsKey("Light Groups");
const Symbol kLightingGroupsKey("Render Lighting Groups");
const Symbol kLightMapOverridesKey("Render LightMap Overrides");
const Symbol kConstantAlphaKey("Render Constant Alpha");

// The average alpha the callers assume without a render object or a coloured vertex.
constexpr float kDefaultAverageAlpha = 0.9f;
// Numbered lightmaps run _000 .. _999; the three-digit names end there.
constexpr int32_t kMaxLightMapNumber = 999;

RenderObject_Mesh* MeshObjectOf(Agent* agent) { return agent ? RenderObject_Mesh::FindForAgent(agent) : nullptr; }

// The main mesh of the render object, loaded on demand; null when it has none.
D3DMesh* MainMeshOf(RenderObject_Mesh* object) { return object ? object->GetMeshHandle().Get() : nullptr; }

Color DefaultOutlineColor() { return Color{0.0f, 0.0f, 0.0f, 1.0f}; }

// A colour argument, (0, 0, 0, 1) when absent or not a colour (the reader reports a wrong kind).
Color ColorArg(lua_State* L, int32_t index) {
    Color color = DefaultOutlineColor();
    if (!lua_isnoneornil(L, index) && !LuaGetColorArg(L, index, color))
        color = DefaultOutlineColor();
    return color;
}

// ---- Light groups ----

void ChangeLightGroup(lua_State* L, bool add) {
    Agent* agent = LuaGetAgentArg(L, 1);
    const String group = LuaStringArg(L, 2);
    lua_settop(L, 0);
    if (!agent)
        return;
    ConsoleReport(kConsoleLevelOutput, kConsoleCategoryScriptOutput, "%s %s", agent->GetName().c_str(), group.c_str());
    Handle<PropertySet> sceneSet = agent->GetSceneProperties();
    PropertySet* set = sceneSet.Get();
    if (!set)
        return;
    Set<String> groups;
    set->GetKeyValue(kLightGroupsKey, groups, true);
    const bool present = groups.find(group) != groups.end();
    if (add == present)
        return;
    if (add)
        groups.insert(group);
    else
        groups.erase(group);
    set->SetKeyValue(kLightGroupsKey, groups);
}

int LightAddGroup(lua_State* L) {
    ChangeLightGroup(L, true);
    return 0;
}

int LightRemoveGroup(lua_State* L) {
    ChangeLightGroup(L, false);
    return 0;
}

// ShaderSetLightGroup(agent, group [, inScene]): every diffuse texture of the mesh maps to the group
// in the scene set (inScene, the default) or the agent's own set.
int ShaderSetLightGroup(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Agent* agent = LuaGetAgentArg(L, 1);
    const Symbol group = Symbol::FromString(LuaStringArg(L, 2, count));
    const bool inScene = count == 3 ? lua_toboolean(L, 3) != 0 : true;
    lua_settop(L, 0);
    D3DMesh* mesh = MainMeshOf(MeshObjectOf(agent));
    if (!mesh)
        return 0;
    Handle<PropertySet> sceneSet;
    PropertySet* set = nullptr;
    if (inScene) {
        sceneSet = agent->GetSceneProperties();
        set = sceneSet.Get();
    } else {
        set = agent->GetProps();
    }
    if (!set)
        return 0;
    Map<Symbol, Symbol> groups;
    set->GetKeyValue(kLightingGroupsKey, groups, true);
    for (const D3DMeshTexture& texture : mesh->mTextures[eMeshTextureDiffuse])
        groups[Symbol::FromString(texture.mName.GetObjectName())] = group;
    set->SetKeyValue(kLightingGroupsKey, groups);
    return 0;
}

// ---- One texture instance ----

// The render object's diffuse instance whose current texture is argument 2; null when the agent,
// the texture (available), the render object or such an instance is missing. Reads arguments 1
// and 2.
TextureInstance* InstanceOfTextureArg(lua_State* L, RenderObject_Mesh*& object) {
    Agent* agent = LuaGetAgentArg(L, 1);
    Handle<K3Texture> texture = LuaGetResourceHandleArg<K3Texture>(L, 2);
    object = MeshObjectOf(agent);
    if (!object || !texture.HasObject())
        return nullptr;
    return object->FindTextureInstanceByTexture(texture);
}

// A float of the instance: unchanged values mark nothing.
template <float TextureInstance::*Field>
int SetInstanceFloat(lua_State* L) {
    RenderObject_Mesh* object = nullptr;
    TextureInstance* instance = InstanceOfTextureArg(L, object);
    const float value = float(lua_tonumber(L, 3));
    lua_settop(L, 0);
    if (!instance || instance->*Field == value)
        return 0;
    instance->*Field = value;
    object->AddDirtyBits(RenderObject_Mesh::kDirtyTextures);
    return 0;
}

int ShaderHideTexture(lua_State* L) {
    RenderObject_Mesh* object = nullptr;
    TextureInstance* instance = InstanceOfTextureArg(L, object);
    const bool hidden = lua_toboolean(L, 3) != 0;
    lua_settop(L, 0);
    if (instance)
        instance->SetHidden(hidden);
    return 0;
}

int ShaderSetRenderScale(lua_State* L) {
    RenderObject_Mesh* object = nullptr;
    TextureInstance* instance = InstanceOfTextureArg(L, object);
    Vector3 scale{0.0f, 0.0f, 0.0f};
    LuaGetVector3Arg(L, 3, scale);
    lua_settop(L, 0);
    if (instance)
        instance->SetRenderScale(scale);
    return 0;
}

// ShaderSwapTexture(agent, texture, new): the instance whose current texture is the given one.
int ShaderSwapTexture(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    Handle<K3Texture> texture = LuaGetResourceHandleArg<K3Texture>(L, 2);
    Handle<K3Texture> replacement = LuaGetResourceHandleArg<K3Texture>(L, 3);
    lua_settop(L, 0);
    RenderObject_Mesh* object = MeshObjectOf(agent);
    if (!object || !replacement.HasObject())
        return 0;
    if (TextureInstance* instance = object->FindTextureInstanceByTexture(texture))
        instance->SetOverrideTexture(replacement);
    return 0;
}

// ShaderOverrideTexture(agent, texture, new): the instance named after the given texture.
int ShaderOverrideTexture(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    Handle<K3Texture> texture = LuaGetResourceHandleArg<K3Texture>(L, 2);
    Handle<K3Texture> replacement = LuaGetResourceHandleArg<K3Texture>(L, 3);
    lua_settop(L, 0);
    RenderObject_Mesh* object = MeshObjectOf(agent);
    if (!object || texture.IsNull() || !replacement.HasObject())
        return 0;
    if (TextureInstance* instance = object->FindTextureInstanceByName(Symbol::FromString(texture.GetObjectName())))
        instance->SetOverrideTexture(replacement);
    return 0;
}

// ---- Lightmaps ----

// The numbered lightmap name: prefix + "_NNN.d3dtx".
String NumberedLightMapName(const String& prefix, int32_t number) {
    char suffix[32];
    std::snprintf(suffix, sizeof(suffix), "_%03d.d3dtx", int(number));
    return prefix + String(suffix);
}

Handle<K3Texture> TextureByName(const String& name) {
    return Handle<K3Texture>::FromHandleBase(GetResourceHandleByName(name, GetTypeDescription<K3Texture>()));
}

// The last lightmap of the mesh whose texture name is exactly `name`; -1 for none.
int32_t LastLightMapNamed(const D3DMesh& mesh, const String& name) {
    const DCArray<D3DMeshTexture>& lightmaps = mesh.mTextures[eMeshTextureLightMap];
    for (int32_t i = lightmaps.GetSize() - 1; i >= 0; --i) {
        if (lightmaps[i].mName.GetObjectName() == name)
            return i;
    }
    return -1;
}

// ShaderOverrideLightMapTextures(agent, old prefix, new prefix [, record]): lightmaps _000, _001, ...
// of the old prefix give way to the new prefix's while both textures are there and the mesh has
// the old one; with record, the map of replacements is stored in the scene set.
int ShaderOverrideLightMapTextures(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Agent* agent = LuaGetAgentArg(L, 1);
    const String oldPrefix = LuaStringArg(L, 2, count);
    const String newPrefix = LuaStringArg(L, 3, count);
    const bool record = lua_toboolean(L, 4) != 0;
    lua_settop(L, 0);
    RenderObject_Mesh* object = MeshObjectOf(agent);
    D3DMesh* mesh = MainMeshOf(object);
    if (!mesh)
        return 0;
    Map<String, String> overrides;
    for (int32_t k = 0; k <= kMaxLightMapNumber; ++k) {
        const String oldName = NumberedLightMapName(oldPrefix, k);
        const String newName = NumberedLightMapName(newPrefix, k);
        Handle<K3Texture> oldTexture = TextureByName(oldName);
        Handle<K3Texture> newTexture = TextureByName(newName);
        if (!oldTexture.HasObject() || !newTexture.HasObject())
            break;
        const int32_t index = LastLightMapNamed(*mesh, oldName);
        if (index < 0)
            break;
        if (TextureInstance* instance = object->GetLightMapTextureInstance(index))
            instance->SetTexture(newTexture);
        if (record)
            overrides[oldName] = newName;
    }
    if (!record)
        return 0;
    Handle<PropertySet> sceneSet = agent->GetSceneProperties();
    if (PropertySet* set = sceneSet.Get())
        set->SetKeyValue(kLightMapOverridesKey, overrides);
    return 0;
}

// ShaderOverrideLightMapTexturesInScene(scene, agent name, old prefix, new prefix): the replacements
// whose textures are both there go into the agent's stored record, and the scene is written back
// (the file is replaced whole or not at all).
int ShaderOverrideLightMapTexturesInScene(lua_State* L) {
    const int32_t count = lua_gettop(L);
    Handle<Scene> sceneHandle = LuaGetResourceHandleArg<Scene>(L, 1);
    const String agentName = LuaStringArg(L, 2, count);
    const String oldPrefix = LuaStringArg(L, 3, count);
    const String newPrefix = LuaStringArg(L, 4, count);
    lua_settop(L, 0);
    Scene* scene = sceneHandle.Get();
    if (!scene)
        return 0;
    Scene::AgentInfo* info = scene->FindAgent(Symbol::FromString(agentName));
    if (!info)
        return 0;
    Map<String, String> overrides;
    for (int32_t k = 0; k <= kMaxLightMapNumber; ++k) {
        const String oldName = NumberedLightMapName(oldPrefix, k);
        const String newName = NumberedLightMapName(newPrefix, k);
        if (!TextureByName(oldName).HasObject() || !TextureByName(newName).HasObject())
            break;
        overrides[oldName] = newName;
    }
    info->mAgentSceneProps.SetKeyValue(kLightMapOverridesKey, overrides);
    sceneHandle.Save();
    return 0;
}

// ShaderOverrideLightMapTexture(agent, old lightmap, new): the last lightmap of exactly that name.
int ShaderOverrideLightMapTexture(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    Handle<K3Texture> oldTexture = LuaGetResourceHandleArg<K3Texture>(L, 2);
    Handle<K3Texture> newTexture = LuaGetResourceHandleArg<K3Texture>(L, 3);
    lua_settop(L, 0);
    RenderObject_Mesh* object = MeshObjectOf(agent);
    D3DMesh* mesh = MainMeshOf(object);
    if (!mesh || !oldTexture.HasObject() || !newTexture.HasObject())
        return 0;
    const int32_t index = LastLightMapNamed(*mesh, oldTexture.GetObjectName());
    if (index < 0)
        return 0;
    if (TextureInstance* instance = object->GetLightMapTextureInstance(index))
        instance->SetOverrideTexture(newTexture);
    return 0;
}

// ---- Alpha ----

int ShaderSetAlphaBuffer(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    const float alpha = float(lua_tonumber(L, 2));
    lua_settop(L, 0);
    if (!MeshObjectOf(agent))
        return 0;
    if (PropertySet* own = agent->GetProps())
        own->SetKeyValue(kConstantAlphaKey, alpha);
    return 0;
}

// The vertex-weighted mean of the meshes' mean colour alpha: each mesh weighs by its colour
// vertices, so uncoloured meshes do not count. No coloured vertex at all gives the default.
float AverageAlpha(RenderObject_Mesh& object) {
    double weighted = 0.0;
    int64_t vertices = 0;
    auto add = [&](RenderObject_Mesh::MeshInstance& instance) {
        const D3DMesh* mesh = instance.mhD3DMesh.Get();
        const K3VertexBuffer* colours = mesh ? mesh->GetVertexBuffer(D3DMesh::kSlotColor) : nullptr;
        const int32_t count = colours ? colours->GetNumVerts() : 0;
        if (count <= 0)
            return;
        weighted += double(mesh->GetAverageVertexAlpha()) * double(count);
        vertices += count;
    };
    add(object.GetBaseMeshInstance());
    for (RenderObject_Mesh::MeshInstance& instance : object.GetMeshInstances())
        add(instance);
    return vertices > 0 ? float(weighted / double(vertices)) : kDefaultAverageAlpha;
}

int ShaderGetAverageAlphaBuffer(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    RenderObject_Mesh* object = MeshObjectOf(agent);
    return LuaReturnNumber(L, object ? AverageAlpha(*object) : kDefaultAverageAlpha);
}

// ShaderAdjustAlphaBuffer(agent, position, n, n): the position in the agent's frame goes to the
// render object, which does nothing with it.
int ShaderAdjustAlphaBuffer(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    Vector3 position{0.0f, 0.0f, 0.0f};
    LuaGetVector3Arg(L, 2, position);
    (void)lua_tonumber(L, 3);
    (void)lua_tonumber(L, 4);
    lua_settop(L, 0);
    RenderObject_Mesh* object = MeshObjectOf(agent);
    if (!object)
        return 0;
    const Transform world = agent->GetWorldTransform();
    object->AdjustAlphaBuffer(Vector3::Rotate(position - world.mTrans, Conjugate(world.mRot)));
    return 0;
}

// ---- Outline colours ----

int ShaderSetToonOutlineColor(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    Handle<K3Texture> texture = LuaGetResourceHandleArg<K3Texture>(L, 2);
    const Color color = ColorArg(L, 3);
    lua_settop(L, 0);
    D3DMesh* mesh = MainMeshOf(MeshObjectOf(agent));
    if (!mesh || texture.IsNull())
        return 0;
    const String& name = texture.GetObjectName();
    const DCArray<D3DMeshTexture>& diffuse = mesh->mTextures[eMeshTextureDiffuse];
    for (D3DMeshTriangleSet& set : mesh->mTriangleSets) {
        const int32_t index = set.mTxIndex[eMeshTextureDiffuse];
        if (index >= 0 && index < diffuse.GetSize() && diffuse[index].mName.GetObjectName().EqualsIgnoreCase(name))
            set.mToonOutlineColor = color;
    }
    return 0;
}

// The old colours as {1 = set 1's, ...}, then every set takes the new one.
int ShaderOverrideAllToonOutlineColors(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    const Color color = ColorArg(L, 2);
    lua_settop(L, 0);
    lua_newtable(L);
    D3DMesh* mesh = MainMeshOf(MeshObjectOf(agent));
    if (!mesh)
        return 1;
    int32_t k = 0;
    for (D3DMeshTriangleSet& set : mesh->mTriangleSets) {
        LuaPushColor(L, set.GetToonOutlineColor());
        lua_rawseti(L, 1, ++k);
        set.mToonOutlineColor = color;
    }
    return 1;
}

// ShaderRestoreAllToonOutlineColorsFromTable(agent, table): the k-th value of the walk colours
// set k; the walk stops at the last set.
int ShaderRestoreAllToonOutlineColorsFromTable(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    D3DMesh* mesh = MainMeshOf(MeshObjectOf(agent));
    if (mesh && lua_istable(L, 2)) {
        const int32_t sets = mesh->mTriangleSets.GetSize();
        int32_t k = 0;
        lua_settop(L, 2);
        lua_pushnil(L);
        while (k < sets && lua_next(L, 2) != 0) {
            mesh->mTriangleSets[k++].mToonOutlineColor = ColorArg(L, lua_gettop(L));
            lua_pop(L, 1);
        }
    }
    lua_settop(L, 0);
    return 0;
}

// ---- Whole texture lists ----

// {i = own texture name of instance i - 1}, then every instance shows the texture.
int ShaderOverrideAllTextures(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    Handle<K3Texture> texture = LuaGetResourceHandleArg<K3Texture>(L, 2);
    lua_settop(L, 0);
    lua_newtable(L);
    RenderObject_Mesh* object = MeshObjectOf(agent);
    if (!object || !texture.HasObject())
        return 1;
    const int32_t count = object->GetTextureInstanceCount();
    for (int32_t i = 0; i < count; ++i) {
        TextureInstance* instance = object->GetTextureInstance(i);
        if (!instance)
            continue;
        lua_pushstring(L, instance->mhOwnTexture.GetObjectName().c_str());
        lua_rawseti(L, 1, i + 1);
        instance->SetOverrideTexture(texture);
    }
    return 1;
}

// ShaderRestoreAllTexturesFromTable(agent, table): the k-th value of the walk names instance k's
// current texture; the walk stops at the smaller of the instance and diffuse-texture counts.
int ShaderRestoreAllTexturesFromTable(lua_State* L) {
    Agent* agent = LuaGetAgentArg(L, 1);
    RenderObject_Mesh* object = MeshObjectOf(agent);
    D3DMesh* mesh = MainMeshOf(object);
    if (mesh && lua_istable(L, 2)) {
        const int32_t instances = object->GetTextureInstanceCount();
        const int32_t diffuse = mesh->mTextures[eMeshTextureDiffuse].GetSize();
        const int32_t limit = instances < diffuse ? instances : diffuse;
        int32_t k = 0;
        lua_settop(L, 2);
        lua_pushnil(L);
        while (k < limit && lua_next(L, 2) != 0) {
            const Handle<K3Texture> texture = LuaGetResourceHandleArg<K3Texture>(L, lua_gettop(L), nullptr);
            if (TextureInstance* instance = object->GetTextureInstance(k))
                instance->SetTexture(texture);
            ++k;
            lua_pop(L, 1);
        }
    }
    lua_settop(L, 0);
    return 0;
}

const ScriptBindingRow kRows[] = {
    {"LightAddGroup", &LightAddGroup},
    {"LightRemoveGroup", &LightRemoveGroup},
    {"ShaderSetLightGroup", &ShaderSetLightGroup},
    {"ShaderSetMoveU", &SetInstanceFloat<&TextureInstance::mMoveU>},
    {"ShaderSetMoveV", &SetInstanceFloat<&TextureInstance::mMoveV>},
    {"ShaderSetScaleU", &SetInstanceFloat<&TextureInstance::mScaleU>},
    {"ShaderSetScaleV", &SetInstanceFloat<&TextureInstance::mScaleV>},
    {"ShaderSetRotate", &SetInstanceFloat<&TextureInstance::mRotate>},
    {"ShaderHideTexture", &ShaderHideTexture},
    {"ShaderSwapTexture", &ShaderSwapTexture},
    {"ShaderOverrideTexture", &ShaderOverrideTexture},
    {"ShaderOverrideLightMapTextures", &ShaderOverrideLightMapTextures},
    {"ShaderOverrideLightMapTexturesInScene", &ShaderOverrideLightMapTexturesInScene},
    {"ShaderOverrideLightMapTexture", &ShaderOverrideLightMapTexture},
    {"ShaderSetAlphaBuffer", &ShaderSetAlphaBuffer},
    {"ShaderGetAverageAlphaBuffer", &ShaderGetAverageAlphaBuffer},
    {"ShaderAdjustAlphaBuffer", &ShaderAdjustAlphaBuffer},
    {"ShaderSetRenderScale", &ShaderSetRenderScale},
    {"ShaderSetToonOutlineColor", &ShaderSetToonOutlineColor},
    {"ShaderOverrideAllToonOutlineColors", &ShaderOverrideAllToonOutlineColors},
    {"ShaderRestoreAllToonOutlineColorsFromTable", &ShaderRestoreAllToonOutlineColorsFromTable},
    {"ShaderOverrideAllTextures", &ShaderOverrideAllTextures},
    {"ShaderRestoreAllTexturesFromTable", &ShaderRestoreAllTexturesFromTable},
};

} // namespace shader_rows

void RegisterShaderFunctions() { RegisterScriptBindingTable<shader_rows::kRows>(eScriptGroupShaders); }
