// The light-group and shader rows whose effects scripts cannot read back: Vase's texture instances,
// its light and override keys, and the stored scene record. The world is the sweep's (Vase shows
// "sweep.d3dmesh"); the rest of the rows are in cases/shaders.lua.
#include "script_api/ScriptApiSweep.h"

#include "core/Map.h"
#include "core/Set.h"
#include "meta/ContainerReflection.h"
#include "meta/SymbolReflection.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileSys_Directory.h"
#include "meta/resource/ObjectCache.h"
#include "render/K3Texture.h"
#include "render/RenderObject_Mesh.h"
#include "scene/Scene.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace shader_functions_test {

using TextureInstance = RenderObject_Mesh::TextureInstance;

class ShaderFunctionsTest : public ScriptApiSweepTest {
protected:
    RenderObject_Mesh& Object() {
        RenderObject_Mesh* object = RenderObject_Mesh::FindForAgent(Find("Vase"));
        EXPECT_NE(object, nullptr);
        return *object;
    }
    TextureInstance& Diffuse(int32_t index) { return *Object().GetTextureInstance(index); }
    TextureInstance& LightMap(int32_t index) { return *Object().GetLightMapTextureInstance(index); }
    PropertySet& SceneSet() {
        mSceneSet = Find("Vase")->GetSceneProperties();
        return *mSceneSet.Get();
    }
    template <class T>
    bool Read(PropertySet& set, const char* key, T& out) {
        return set.GetKeyValue(Symbol(key), out, false);
    }
    static std::string TextureName(const TextureInstance& instance) {
        return instance.mhTexture.GetObjectName().c_str();
    }
    // A 4 x 4 opaque texture in the cache under that name.
    static void AddTexture(const char* name) {
        auto* texture = new K3Texture();
        texture->SetPixelCopy(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFFu));
        ObjectCache::Get()->AddObject(String(name), texture, GetK3TextureDescription());
    }

    Handle<PropertySet> mSceneSet;
};

// Adding twice leaves one name; removing a name that is not there writes nothing (no key appears).
TEST_F(ShaderFunctionsTest, LightGroupsAddOnceAndRemoveOnlyWhatIsThere) {
    Run("LightRemoveGroup('Vase', 'warm')");
    EXPECT_FALSE(SceneSet().ExistKey(Symbol("Light Groups"), false));
    Run("LightAddGroup('Vase', 'warm') LightAddGroup('Vase', 'warm') LightAddGroup('Vase', 'cold')");
    Set<String> groups;
    ASSERT_TRUE(Read(SceneSet(), "Light Groups", groups));
    EXPECT_EQ(groups, (Set<String>{String("cold"), String("warm")}));
    Run("LightRemoveGroup('Vase', 'warm') LightRemoveGroup('Vase', 'hot')");
    ASSERT_TRUE(Read(SceneSet(), "Light Groups", groups));
    EXPECT_EQ(groups, (Set<String>{String("cold")}));
}

// Every diffuse texture of the mesh maps to the group, in the scene set by default or in the own
// set with false.
TEST_F(ShaderFunctionsTest, LightGroupMapsEveryDiffuseTexture) {
    const Map<Symbol, Symbol> expected = {{Symbol("sweep_a.d3dtx"), Symbol("warm")},
                                          {Symbol("sweep_b.d3dtx"), Symbol("warm")}};
    Run("ShaderSetLightGroup('Vase', 'warm')");
    Map<Symbol, Symbol> groups;
    ASSERT_TRUE(Read(SceneSet(), "Render Lighting Groups", groups));
    EXPECT_EQ(groups, expected);
    Run("ShaderSetLightGroup('Vase', 'warm', false)");
    // The agent's own set writes to its run-time set.
    Map<Symbol, Symbol> own;
    PropertySet* written = Find("Vase")->GetProps()->GetWriteTarget().Get();
    ASSERT_NE(written, nullptr);
    ASSERT_TRUE(Read(*written, "Render Lighting Groups", own));
    EXPECT_EQ(own, expected);
}

// Numbered lightmaps: all three replaced and recorded; a missing new one ends the run; nothing
// replaceable with the record flag stores an empty map; without it nothing is stored.
TEST_F(ShaderFunctionsTest, NumberedLightMapsAreReplacedWhileBothTexturesExist) {
    AddTexture("half_000.d3dtx");
    struct Case {
        const char* mpCall;
        std::vector<std::string> mLightMaps; // the three instances' textures after the call
        int32_t mRecorded;                   // entries stored; -1: no key
    };
    const Case cases[] = {
        {"ShaderOverrideLightMapTextures('Vase', 'lm', 'new', true)",
         {"new_000.d3dtx", "new_001.d3dtx", "new_002.d3dtx"},
         3},
        {"ShaderOverrideLightMapTextures('Vase', 'lm', 'half', true)",
         {"half_000.d3dtx", "lm_001.d3dtx", "lm_002.d3dtx"},
         1},
        {"ShaderOverrideLightMapTextures('Vase', 'none', 'new', true)",
         {"lm_000.d3dtx", "lm_001.d3dtx", "lm_002.d3dtx"},
         0},
        {"ShaderOverrideLightMapTextures('Vase', 'lm', 'new')",
         {"new_000.d3dtx", "new_001.d3dtx", "new_002.d3dtx"},
         -1},
        {"ShaderOverrideLightMapTextures('Cam', 'lm', 'new', true)",
         {"lm_000.d3dtx", "lm_001.d3dtx", "lm_002.d3dtx"},
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpCall);
        RestoreMeshWorld();
        Run(c.mpCall);
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(TextureName(LightMap(i)), c.mLightMaps[size_t(i)]) << "lightmap " << i;
        Map<String, String> recorded;
        const bool stored = Read(SceneSet(), "Render LightMap Overrides", recorded);
        EXPECT_EQ(stored ? int32_t(recorded.size()) : -1, c.mRecorded);
        if (c.mRecorded == 3) {
            EXPECT_EQ(recorded[String("lm_001.d3dtx")], String("new_001.d3dtx"));
        }
    }
}

// The single lightmap row names the old texture exactly.
TEST_F(ShaderFunctionsTest, OneLightMapIsReplacedByItsExactName) {
    Run("ShaderOverrideLightMapTexture('Vase', 'lm_001', 'new_002')");
    EXPECT_EQ(TextureName(LightMap(1)), "new_002.d3dtx");
    EXPECT_EQ(TextureName(LightMap(0)), "lm_000.d3dtx");
    Run("ShaderOverrideLightMapTexture('Vase', 'sweep_a', 'new_000')");
    EXPECT_EQ(TextureName(LightMap(0)), "lm_000.d3dtx") << "a diffuse texture is no lightmap";
}

// The scene's stored record of Box gets the map of the replacements whose textures exist, and the
// scene is written back (to a copy in the home folder: the pack's archive is read-only).
TEST_F(ShaderFunctionsTest, SceneRecordKeepsTheLightMapMap) {
    std::ifstream original(mTree.Path("staging/room.scene"), std::ios::binary);
    ASSERT_TRUE(original);
    std::stringstream copy;
    copy << original.rdbuf();
    mTree.WriteFile("pack/default/room.scene", copy.str());
    FileSysBase::Get()
        ->GetLocationDirectory(FileSysBase::kLocationHome)
        ->Open(String(mTree.Path("pack/default/").c_str()), true, 2);
    Run("ShaderOverrideLightMapTexturesInScene('room', 'Box', 'lm', 'new')");
    Scene* scene = Handle<Scene>("room.scene").Get();
    ASSERT_NE(scene, nullptr);
    Scene::AgentInfo* info = scene->FindAgent(Symbol("Box"));
    ASSERT_NE(info, nullptr);
    Map<String, String> recorded;
    ASSERT_TRUE(Read(info->mAgentSceneProps, "Render LightMap Overrides", recorded));
    EXPECT_EQ(recorded.size(), 3u);
    EXPECT_EQ(recorded[String("lm_002.d3dtx")], String("new_002.d3dtx"));
    // Written in place: other bytes under the same name, and no file left beside it.
    std::ifstream in(mTree.Path("pack/default/room.scene"), std::ios::binary);
    ASSERT_TRUE(in) << "the scene is gone from its folder";
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_NE(bytes.str(), copy.str());
    int32_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(mTree.Path("pack/default/")))
        files += entry.path().filename().string().find("room") != std::string::npos ? 1 : 0;
    EXPECT_EQ(files, 1);
}

// The transform setters change their value on the instance of that current texture and mark the
// textures for rebuilding; the same value again marks nothing.
TEST_F(ShaderFunctionsTest, TransformSettersMarkOnlyChanges) {
    struct Case {
        const char* mpName;
        float TextureInstance::*mpField;
    };
    const Case cases[] = {
        {"ShaderSetMoveU", &TextureInstance::mMoveU},   {"ShaderSetMoveV", &TextureInstance::mMoveV},
        {"ShaderSetScaleU", &TextureInstance::mScaleU}, {"ShaderSetScaleV", &TextureInstance::mScaleV},
        {"ShaderSetRotate", &TextureInstance::mRotate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        RestoreMeshWorld();
        const std::string call = std::string(c.mpName) + "('Vase', 'sweep_b', 0.75)";
        Object().ClearDirtyFlags();
        Run(call);
        EXPECT_EQ(Diffuse(1).*c.mpField, 0.75f);
        EXPECT_NE(Diffuse(0).*c.mpField, 0.75f);
        EXPECT_EQ(Object().GetDirtyBits() & RenderObject_Mesh::kDirtyTextures, RenderObject_Mesh::kDirtyTextures);
        Object().ClearDirtyFlags();
        Run(call);
        EXPECT_EQ(Object().GetDirtyBits(), 0u);
    }
}

// Hiding, the render scale, swapping by current texture and overriding by name.
TEST_F(ShaderFunctionsTest, InstanceRowsActOnTheMatchingInstance) {
    Run("ShaderHideTexture('Vase', 'sweep_a', true)");
    EXPECT_TRUE(Diffuse(0).mbHidden);
    EXPECT_TRUE(Diffuse(0).mbOverridden);
    EXPECT_FALSE(Diffuse(1).mbHidden);
    Run("ShaderSetRenderScale('Vase', 'sweep_b', {x = 2, y = 3, z = 4})");
    EXPECT_EQ(Diffuse(1).mRenderScale.y, 3.0f);
    Run("ShaderSwapTexture('Vase', 'sweep_b', 'new_000')");
    EXPECT_EQ(TextureName(Diffuse(1)), "new_000.d3dtx");
    // The swapped instance no longer has sweep_b as its current texture: a second swap misses it.
    Run("ShaderSwapTexture('Vase', 'sweep_b', 'new_001')");
    EXPECT_EQ(TextureName(Diffuse(1)), "new_000.d3dtx");
    // By name: the instance named sweep_b, whatever it shows now.
    Run("ShaderOverrideTexture('Vase', 'sweep_b', 'new_002')");
    EXPECT_EQ(TextureName(Diffuse(1)), "new_002.d3dtx");
    // A missing new texture changes nothing.
    Run("ShaderOverrideTexture('Vase', 'sweep_b', 'no_such_texture')");
    EXPECT_EQ(TextureName(Diffuse(1)), "new_002.d3dtx");
}

// The restore walks the table only as far as the instances and diffuse textures go.
TEST_F(ShaderFunctionsTest, RestoreFromTableStopsAtTheSmallerCount) {
    Run("ShaderOverrideAllTextures('Vase', 'new_000')");
    EXPECT_EQ(TextureName(Diffuse(0)), "new_000.d3dtx");
    EXPECT_EQ(TextureName(Diffuse(1)), "new_000.d3dtx");
    Run("ShaderRestoreAllTexturesFromTable('Vase', {'new_001.d3dtx', 'sweep_b.d3dtx', 'new_002.d3dtx', 'x', 'y'})");
    EXPECT_EQ(TextureName(Diffuse(0)), "new_001.d3dtx");
    EXPECT_EQ(TextureName(Diffuse(1)), "sweep_b.d3dtx");
    EXPECT_EQ(Object().GetTextureInstanceCount(), 2);
}

} // namespace shader_functions_test
