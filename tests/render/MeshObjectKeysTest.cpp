/*
 * Drives a mesh render object through the property keys of its agent and checks which instances,
 * fields and dirty bits change. The fixture writes two small meshes into the cache once the scene
 * runs, then takes the render object of a renderable agent that has no mesh yet. A mesh key takes
 * full effect only when PrepareToRender or a texture lookup builds the instances, so tests that
 * need textures begin with UseWall. Key changes reach the object through property callbacks, which
 * have to be processed before a result is read. Dirty bits add up, so they are cleared before a
 * step whose exact bits are compared.
 */
#include "../common/ConsoleCapture.h"
#include "common/TypeRegistrationForTests.h"
#include "../common/MeshCacheFill.h"
#include "../scene/CameraFixture.h"

#include "animation/Animation.h"
#include "animation/AnimationMixer.h"
#include "core/ConsoleCategory.h"
#include "meta/ContainerReflection.h"
#include "meta/HandleReflection.h"
#include "meta/RegisterAllTypes.h"
#include "meta/SymbolReflection.h"
#include "core/FileInterface_MemBuffer.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "render/D3DMesh.h"
#include "render/D3DMeshFile.h"
#include "render/K3Texture.h"
#include "render/K3VertexArray.h"
#include "render/RenderObject_Mesh.h"
#include "meta/resource/ObjectCache.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// A texture record of the kind-0 list.
D3DMeshTexture MokTexture(const char* name, float extent) {
    // One extent feeds the box, the sphere and the area ratio, so a merge of two records for the
    // same texture shows in each of them. Brick has extent 2 in the wall and 5 in the pillar for
    // that purpose.
    D3DMeshTexture texture;
    texture.mName = Handle<K3Texture>(name);
    texture.mBoundingBox.mMin = Vector3{-extent, -extent, -extent};
    texture.mBoundingBox.mMax = Vector3{extent, extent, extent};
    texture.mBoundingSphere.mRadius = extent;
    texture.mMaxObjAreaPerUVArea = extent;
    return texture;
}

// The index counts within the mesh's own diffuse list, not among the object's texture instances;
// -1 stands for a set without a diffuse texture.
D3DMeshTriangleSet MokSet(int32_t diffuse) {
    D3DMeshTriangleSet set;
    set.mTxIndex[eMeshTextureDiffuse] = diffuse;
    return set;
}

// A value of a texture-name or visibility slot with a fixed contribution.
template <class T>
class MokFixedValue final : public AnimationValueInterfaceBase {
public:
    // The texture name becomes the value's name, by which AddTextureAnimatedValue finds the
    // instance. The kind then picks what is driven there: the tests use 22 for the texture name
    // and 23 for visibility.
    MokFixedValue(const char* texture, int32_t kind, T value, float contribution)
        : AnimationValueInterfaceBase(Symbol(texture)), mValue(value), mContribution(contribution) {
        SetValueKind(kind);
    }
    // Has to describe the same T that ComputeValue writes, because the output arrives as an
    // untyped pointer and is cast to AnimatedValueOutput<T>.
    TypeDescription* GetValueDescription() override { return ::GetTypeDescription<T>(); }
    // Ignores the controller and the last argument, so the result depends on the two fields and
    // the weight alone. A null weight counts as 1; a contribution of 0.4 under a weight of 0.5
    // would come out as 0.2.
    void ComputeValue(void* output, PlaybackController*, const float* weight, float) override {
        auto& out = *static_cast<AnimatedValueOutput<T>*>(output);
        out.mValue = mValue;
        out.mContribution = mContribution * (weight ? *weight : 1.0f);
    }
    T mValue;
    // Changed by the tests while the value already sits in a mixer, to move it across the
    // switching threshold without adding it again.
    float mContribution;
};

} // namespace

// A scene with two meshes in the pack: "mok_wall" uses the diffuse textures wall and brick and a
// light map, with a third triangle set without a diffuse texture; "mok_pillar" uses brick again.
class MeshObjectKeysTest : public CameraSceneTest {
protected:
    void BeforeStart() override {
        RegisterTypesForTests();
        mTree.MakeFolder("pack/default");
    }
    // Texture handles need the running cache: the meshes are written and read back after the start.
    void WriteMeshes() {
        D3DMesh wall;
        wall.mName = "mok_wall.d3dmesh";
        wall.mTextures[eMeshTextureDiffuse].Add(MokTexture("wall.d3dtx", 1.0f));
        wall.mTextures[eMeshTextureDiffuse].Add(MokTexture("brick.d3dtx", 2.0f));
        wall.mTextures[eMeshTextureLightMap].Add(MokTexture("Wall_LM.d3dtx", 1.0f));
        wall.mTriangleSets.Add(MokSet(0));
        wall.mTriangleSets.Add(MokSet(1));
        wall.mTriangleSets.Add(MokSet(-1));
        // Only the name is filled in, since it is what AddVertexAnimatedValue needs to find a
        // match.
        D3DMeshVertexAnimation bulge;
        bulge.mName = Symbol("bulge");
        wall.mVertexAnimations.Add(bulge);
        Write(wall, ColourBuffers(1, 255));
        D3DMesh pillar;
        pillar.mName = "mok_pillar.d3dmesh";
        pillar.mTextures[eMeshTextureDiffuse].Add(MokTexture("brick.d3dtx", 5.0f));
        pillar.mTriangleSets.Add(MokSet(0));
        Write(pillar, ColourBuffers(3, 0));
    }
    // A failed ASSERT returns from this function only: WriteMeshes carries on with the next mesh,
    // and the failure is recorded with the mesh's name.
    void Write(const D3DMesh& mesh, const MeshFileBuffers& buffers) {
        ASSERT_TRUE(AddMeshToCache(mesh, buffers)) << "mesh " << mesh.mName.c_str() << " does not read back";
    }
    // `count` vertices at the origin, every colour with that alpha, in main memory.
    static MeshFileBuffers ColourBuffers(int32_t count, uint8_t alpha) {
        MeshFileBuffers buffers;
        // One triangle that uses vertex 0 three times, so the indices are valid even for a mesh of
        // a single vertex.
        buffers.mIndex = MakePlainIndexBuffer(std::vector<uint16_t>{0, 0, 0});
        MeshFileBuffer& positions = buffers.mStreams[D3DMesh::kSlotPosition];
        positions = MakePlainFloatStream(std::vector<float>(size_t(count) * 3, 0.0f), 3, 0);
        positions.mUsage = K3VertexBuffer::eUsageMemory;
        std::vector<uint8_t> colours;
        for (int32_t i = 0; i < count; ++i)
            colours.insert(colours.end(), {255, 255, 255, alpha});
        MeshFileBuffer& colour = buffers.mStreams[D3DMesh::kSlotColor];
        // Four bytes per vertex, so the byte list must hold count * 4 entries: 4 for the wall's
        // one vertex, 12 for the pillar's three.
        colour = MakeRawVertexStream(count, 4, 0, 0, colours);
        colour.mComponents[5] = K3VertexComponent{0, 4, K3VertexComponent::eVTypeU8};
        colour.mUsage = K3VertexBuffer::eUsageMemory;
        return buffers;
    }

    // The base class has to start the scene and the cache before the meshes can be written. The
    // agent's class names no mesh, so each test begins with an object that has nothing to draw,
    // which the average alpha test relies on.
    void SetUp() override {
        CameraSceneTest::SetUp();
        WriteMeshes();
        mpAgent = AddAgent(mpScene, "Wall", MakeClassSet("mok_wall_class.prop", {Template(eModuleRenderable)}));
        ASSERT_NE(mpAgent, nullptr);
        mpObject = RenderObject_Mesh::FindForAgent(mpAgent);
        ASSERT_NE(mpObject, nullptr);
    }

    // Writing the key is not enough, as the texture and triangle set instances come into being in
    // PrepareToRender. The ASSERT leaves only this helper, which is why callers still check the
    // pointers they look up afterwards.
    void UseWall() {
        WriteKey(mpAgent, "D3D Mesh", Handle<D3DMesh>("mok_wall.d3dmesh"));
        mpObject->PrepareToRender();
        ASSERT_TRUE(mpObject->GetBaseMeshInstance().mbBuilt);
    }
    // Takes the full file name with its extension, unlike the property keys. The result is null
    // when the current meshes do not use the texture. Look it up again after a mesh change, since
    // the set of instances is then rebuilt.
    RenderObject_Mesh::TextureInstance* Texture(const char* name) {
        return mpObject->FindTextureInstanceByName(Symbol(name));
    }
    // Lets callers use the same file name for keys and for lookups: MakeNameSymbol turns it into
    // the form used in keys, as in "wall" for "wall.d3dtx", and the suffix is added to that.
    static Symbol TextureKey(const char* texture, const char* text) {
        return D3DMesh::MakeTextureKey(D3DMeshTexture::MakeNameSymbol(String(texture)), text);
    }
    // For keys that exist only as a built symbol. Pending callbacks run here, so the object has
    // seen the change when the call returns. SetKeyValue must report success for an unchanged
    // value too, because the tests write some values twice.
    template <class T>
    void WriteSymbolKey(const Symbol& key, const T& value) {
        ASSERT_TRUE(mpAgent->GetProps()->SetKeyValue(key, value));
        PropertySet::ProcessPendingCallbacks();
    }
    // A texture the cache holds, so a handle of that name finds it present.
    static void AddCachedTexture(const char* name) {
        // The texture is empty, as only its presence under the name matters. It is marked
        // non-purgable so that it cannot be dropped from the cache before a handle asks for it.
        ObjectCache::Get()->AddObject(String(name), new K3Texture(), GetK3TextureDescription())->SetNonPurgable(true);
    }

    Agent* mpAgent = nullptr;
    RenderObject_Mesh* mpObject = nullptr;
};

TEST_F(MeshObjectKeysTest, MeshAndTextureKeysReachTheirInstances) {
    UseWall();
    // The wall has three texture records, but this count covers only the two diffuse ones; the
    // light map is reached through GetLightMapTextureInstance.
    ASSERT_EQ(mpObject->GetTextureInstanceCount(), 2);
    RenderObject_Mesh::TextureInstance* wall = Texture("wall.d3dtx");
    RenderObject_Mesh::TextureInstance* brick = Texture("brick.d3dtx");
    ASSERT_TRUE(wall && brick);
    EXPECT_EQ(wall->mKeyName, Symbol("wall"));

    struct Case {
        const char* mpTexture;
        const char* mpSuffix;
        // A pointer to member lets one loop read the field that a row names from either texture
        // instance.
        float RenderObject_Mesh::TextureInstance::*mpField;
        uint32_t mDirty;
    };
    // The masks are compared for equality, so a bit too many fails just like a missing one. Alpha
    // Ref is the row that must raise two bits.
    const Case cases[] = {
        {"wall.d3dtx", "Alpha", &RenderObject_Mesh::TextureInstance::mAlpha, RenderObject_Mesh::kDirtyMaterial},
        {"brick.d3dtx", "Move U", &RenderObject_Mesh::TextureInstance::mMoveU, RenderObject_Mesh::kDirtyTextures},
        {"brick.d3dtx", "Rotate", &RenderObject_Mesh::TextureInstance::mRotate, RenderObject_Mesh::kDirtyTextures},
        {"wall.d3dtx", "Light Intensity", &RenderObject_Mesh::TextureInstance::mLightIntensity,
         RenderObject_Mesh::kDirtyLights},
        {"wall.d3dtx", "Alpha Ref", &RenderObject_Mesh::TextureInstance::mAlphaRef,
         RenderObject_Mesh::kDirtyMaterial | RenderObject_Mesh::kDirtyRenderState},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mpTexture) + " " + c.mpSuffix);
        RenderObject_Mesh::TextureInstance* target = Texture(c.mpTexture);
        // The instance the key does not name. Its field must keep its value, which shows that a
        // key reaches its own texture and not its neighbour.
        RenderObject_Mesh::TextureInstance* other = target == wall ? brick : wall;
        const float before = other->*c.mpField;
        mpObject->ClearDirtyFlags();
        WriteSymbolKey(TextureKey(c.mpTexture, c.mpSuffix), 0.25f);
        EXPECT_EQ(target->*c.mpField, 0.25f);
        EXPECT_EQ(other->*c.mpField, before);
        EXPECT_EQ(mpObject->GetDirtyBits(), c.mDirty);
        // The same value again changes nothing.
        mpObject->ClearDirtyFlags();
        WriteSymbolKey(TextureKey(c.mpTexture, c.mpSuffix), 0.25f);
        EXPECT_EQ(mpObject->GetDirtyBits(), 0u);
    }

    // The mesh's own key, named after the mesh.
    D3DMesh* mesh = mpObject->GetBaseMeshInstance().mhD3DMesh.Get();
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(mpObject->GetBaseMeshInstance().mbVisible);
    WriteSymbolKey(mesh->MakeKey("Visible"), false);
    EXPECT_FALSE(mpObject->GetBaseMeshInstance().mbVisible);
    // The key speaks of visibility while the instance stores the opposite, so writing false must
    // set mbHidden.
    WriteSymbolKey(TextureKey("brick.d3dtx", "Visible"), false);
    EXPECT_TRUE(brick->mbHidden);
    EXPECT_FALSE(wall->mbHidden);
}

TEST_F(MeshObjectKeysTest, OverridesHideAndRestoreButLeaveScriptChoices) {
    UseWall();
    // The replacement must be in the cache before the map is written; otherwise brick would keep
    // its own texture, as wall does with the missing one at the end.
    AddCachedTexture("stone.d3dtx");
    RenderObject_Mesh::TextureInstance* wall = Texture("wall.d3dtx");
    RenderObject_Mesh::TextureInstance* brick = Texture("brick.d3dtx");
    ASSERT_TRUE(wall && brick);

    // Two different effects from one map: the wall's entry hides its texture, the brick's entry
    // swaps in another one and leaves it visible.
    Map<String, String> overrides;
    overrides[String("wall.d3dtx")] = String("");
    overrides[String("brick.d3dtx")] = String("stone.d3dtx");
    WriteKey(mpAgent, "Render Texture Overrides", overrides);
    EXPECT_TRUE(wall->mbHidden);
    EXPECT_FALSE(brick->mbHidden);
    EXPECT_EQ(brick->mhTexture.GetObjectName(), String("stone.d3dtx"));

    // An empty map gives both their own textures back, visible.
    WriteKey(mpAgent, "Render Texture Overrides", Map<String, String>());
    EXPECT_FALSE(wall->mbHidden);
    EXPECT_TRUE(brick->mhTexture.Equals(brick->mhOwnTexture));

    // A script's choice survives changes of the map that do not name its texture.
    brick->SetHidden(true);
    // The object has to remember who hid a texture. Dropping this map shows wall again because the
    // map had hidden it, while brick stays hidden because SetHidden did that.
    Map<String, String> wallOnly;
    wallOnly[String("wall.d3dtx")] = String("");
    WriteKey(mpAgent, "Render Texture Overrides", wallOnly);
    EXPECT_TRUE(brick->mbHidden);
    WriteKey(mpAgent, "Render Texture Overrides", Map<String, String>());
    EXPECT_TRUE(brick->mbHidden);
    EXPECT_FALSE(wall->mbHidden);
    EXPECT_TRUE(brick->mhTexture.Equals(brick->mhOwnTexture));

    // A replacement that cannot be loaded leaves the own texture.
    Map<String, String> missing;
    missing[String("wall.d3dtx")] = String("nowhere.d3dtx");
    WriteKey(mpAgent, "Render Texture Overrides", missing);
    // A failed load must neither swap the texture nor hide it, so one bad name in the map costs
    // only the replacement.
    EXPECT_TRUE(wall->mhTexture.Equals(wall->mhOwnTexture));
    EXPECT_FALSE(wall->mbHidden);
}

TEST_F(MeshObjectKeysTest, LightMapOverridesMatchWhateverTheCase) {
    UseWall();
    AddCachedTexture("night_lm.d3dtx");
    // Index 0 is the wall's only light map, recorded as "Wall_LM.d3dtx"; the override below spells
    // both the name and the extension in other cases.
    RenderObject_Mesh::TextureInstance* lightMap = mpObject->GetLightMapTextureInstance(0);
    ASSERT_NE(lightMap, nullptr);
    Map<String, String> overrides;
    overrides[String("WALL_lm.D3DTX")] = String("night_lm.d3dtx");
    WriteKey(mpAgent, "Render LightMap Overrides", overrides);
    EXPECT_EQ(lightMap->mhTexture.GetObjectName(), String("night_lm.d3dtx"));
}

TEST_F(MeshObjectKeysTest, AfterDestructionKeyChangesReachNothing) {
    // An object of its own on a plain agent, so it can die before the agent does.
    Agent* agent =
        AddAgent(mpScene, "Lone", MakeClassSet("mok_lone.prop", std::initializer_list<Handle<PropertySet>>{}));
    ASSERT_NE(agent, nullptr);
    // Made and deleted by the test itself. The fixture's mpObject cannot serve here, as it came
    // with its agent.
    auto* object = new RenderObject_Mesh(mpScene);
    object->SetAgent(agent);
    WriteKey(agent, "D3D Mesh", Handle<D3DMesh>("mok_wall.d3dmesh"));
    object->PrepareToRender();
    ASSERT_EQ(object->GetTextureInstanceCount(), 2);
    D3DMesh* mesh = object->GetBaseMeshInstance().mhD3DMesh.Get();
    ASSERT_NE(mesh, nullptr);
    // Built while the mesh can still be reached through the object, for use after the object is
    // gone.
    const Symbol visible = mesh->MakeKey("Visible");
    // The conversion to the base class has to happen while the object lives. Afterwards the
    // pointer serves only as an address to search for in the scene's list and is not dereferenced.
    const RenderObjectInterface* asInterface = object;
    delete object;

    // Under ASan any callback left behind would touch freed memory.
    WriteKey(agent, "Render Global Scale", 3.0f);
    WriteKey(agent, "D3D Mesh", Handle<D3DMesh>());
    // WriteSymbolKey writes to mpAgent, so these two keys are set directly on the lone agent and
    // one ProcessPendingCallbacks call then serves both.
    ASSERT_TRUE(agent->GetProps()->SetKeyValue(TextureKey("wall.d3dtx", "Alpha"), 0.5f));
    ASSERT_TRUE(agent->GetProps()->SetKeyValue(visible, false));
    PropertySet::ProcessPendingCallbacks();
    EXPECT_FALSE(mpScene->GetRenderObjects().Contains(const_cast<RenderObjectInterface*>(asInterface)));
}

TEST_F(MeshObjectKeysTest, TextureNameAnimationSwitchesFromHalfContribution) {
    UseWall();
    AddCachedTexture("mortar.d3dtx");
    RenderObject_Mesh::TextureInstance* wall = Texture("wall.d3dtx");
    ASSERT_NE(wall, nullptr);
    // A name cannot be blended, so the mixer must take it whole or not at all. At 0.4 the own
    // texture stays; at 0.6 the animated one is used. The value is read afresh on each apply, so
    // changing mContribution is enough.
    MokFixedValue<String> name("wall.d3dtx", 22, String("mortar.d3dtx"), 0.4f);
    ASSERT_TRUE(mpObject->AddTextureAnimatedValue(nullptr, &name));
    mpObject->ApplyTextureAnimation();
    EXPECT_TRUE(wall->mhTexture.Equals(wall->mhOwnTexture));
    name.mContribution = 0.6f;
    mpObject->ClearDirtyFlags();
    mpObject->ApplyTextureAnimation();
    EXPECT_EQ(wall->mhTexture.GetObjectName(), String("mortar.d3dtx"));
    EXPECT_EQ(mpObject->GetDirtyBits() & RenderObject_Mesh::kDirtyTextures, RenderObject_Mesh::kDirtyTextures);

    // Visibility follows the same threshold; a float slot moves its field by the contribution.
    MokFixedValue<bool> shown("wall.d3dtx", 23, false, 0.4f);
    ASSERT_TRUE(mpObject->AddTextureAnimatedValue(nullptr, &shown));
    mpObject->ApplyTextureAnimation();
    EXPECT_FALSE(wall->mbHidden);
    // Exactly one half already counts: 0.4 leaves the texture visible, 0.5 lets the animated false
    // hide it.
    shown.mContribution = 0.5f;
    mpObject->ApplyTextureAnimation();
    EXPECT_TRUE(wall->mbHidden);
    // Kind 17 drives mMoveU. Here the contribution comes from the controller: a value of 2.0 at
    // 0.25 gives 0.5.
    SingleValue<float> move(Symbol("wall.d3dtx"));
    move.SetValueKind(17);
    move.mValue = 2.0f;
    PlaybackController* controller = new PlaybackController();
    controller->SetMixerContribution(0.25f); // what mixers read
    ASSERT_TRUE(mpObject->AddTextureAnimatedValue(controller, &move));
    mpObject->ApplyTextureAnimation();
    EXPECT_FLOAT_EQ(wall->mMoveU, 0.5f);

    // Kinds outside 17..31, nameless values and unknown textures are refused.
    MokFixedValue<bool> other("wall.d3dtx", 16, true, 1.0f);
    // Both this value and the one before it have full contribution, so the refusal can come only
    // from the kind or the texture name.
    MokFixedValue<bool> unknown("plaster.d3dtx", 23, true, 1.0f);
    MokFixedValue<bool> nameless("", 23, true, 1.0f);
    EXPECT_FALSE(mpObject->AddTextureAnimatedValue(nullptr, &other));
    EXPECT_FALSE(mpObject->AddTextureAnimatedValue(nullptr, &unknown));
    EXPECT_FALSE(mpObject->AddTextureAnimatedValue(nullptr, &nameless));

    // The controller's values leave every mixer; the controller is let go.
    mpObject->RemoveAnimatedValues(controller);
    // A count of 0 shows that the mixers gave back their references. Reaching 0 does not free the
    // controller, so the test deletes it.
    EXPECT_EQ(controller->mRefCount, 0);
    delete controller;
    // Applying after the delete shows that no mixer still reads the controller. With its source
    // gone, mMoveU keeps the last result of 0.5 and does not fall back.
    mpObject->ApplyTextureAnimation();
    EXPECT_FLOAT_EQ(wall->mMoveU, 0.5f);
}

TEST_F(MeshObjectKeysTest, VertexAnimatedValuesNeedAMatchingAnimation) {
    UseWall();
    SingleValue<float> bulge(Symbol("bulge"));
    // Kind 65 belongs to positions, so adding the value creates the position mixer and leaves the
    // normal mixer null.
    bulge.SetValueKind(65);
    SingleValue<float> other(Symbol("shrink"));
    other.SetValueKind(65);
    EXPECT_TRUE(mpObject->AddVertexAnimatedValue(nullptr, &bulge));
    EXPECT_NE(mpObject->GetBaseMeshInstance().mVertexAnimationInstances[0].mpPositionMixer.Get(), nullptr);
    EXPECT_EQ(mpObject->GetBaseMeshInstance().mVertexAnimationInstances[0].mpNormalMixer.Get(), nullptr);
    // This value has the same kind as the accepted one; only its name, which the wall's animations
    // lack, makes the difference.
    EXPECT_FALSE(mpObject->AddVertexAnimatedValue(nullptr, &other));
}

TEST_F(MeshObjectKeysTest, DepthTestFunctionOutsideOneToEightIsRefused) {
    struct Case {
        int32_t mValue;
        bool mbTaken;
    };
    // The rows build on each other. The refused values must leave the function taken in the first
    // row, and the last row shows that a valid one is still accepted after refusals. 9 and 0 lie
    // just outside the range.
    const Case cases[] = {
        {ZTestFunction::eZTestAlways, true}, {9, false}, {0, false}, {-1, false}, {ZTestFunction::eZTestNever, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mValue);
        const int32_t before = mpObject->mZFunc.mZTestType;
        mpObject->ClearDirtyFlags();
        // Created anew for each row, so a message from an earlier refusal cannot be mistaken for
        // one from this row.
        ConsoleCapture console;
        WriteKey(mpAgent, "Render Depth Test Function", ZTestFunction{c.mValue});
        EXPECT_EQ(mpObject->mZFunc.mZTestType, c.mbTaken ? c.mValue : before);
        EXPECT_EQ(mpObject->GetDirtyBits(), c.mbTaken ? RenderObject_Mesh::kDirtyRenderState : 0u);
        const CapturedLine* line = console.Find("Render Depth Test Function");
        // A refusal must leave a console line that names the key, while an accepted value stays
        // silent.
        EXPECT_EQ(line != nullptr, !c.mbTaken);
        if (line) {
            EXPECT_EQ(line->Category(), kConsoleCategoryRender);
        }
    }
}

TEST_F(MeshObjectKeysTest, ObjectKeyRules) {
    // Constant alpha: negative values become -1, 0 turns depth writing back on.
    WriteKey(mpAgent, "Render Depth Write", false);
    // -0.5 is stored as -1 and switches constant alpha off. Depth writing was turned off
    // beforehand so that its return with the value 0 can be seen.
    WriteKey(mpAgent, "Render Constant Alpha", -0.5f);
    EXPECT_EQ(mpObject->mAlphaStreamValue, -1.0f);
    EXPECT_FALSE(mpObject->mbConstantAlpha);
    EXPECT_FALSE(mpObject->mbZWrite);
    WriteKey(mpAgent, "Render Constant Alpha", 0.0f);
    EXPECT_TRUE(mpObject->mbConstantAlpha);
    EXPECT_TRUE(mpObject->mbZWrite);

    // Emission colour and colour correction share one Color.
    WriteKey(mpAgent, "Render Color Correction", 0.75f);
    // The correction lives in the alpha of mConstantEmission. The emission key may therefore write
    // only r, g and b: its own alpha of 0.9 is dropped and 0.75 stays. The correction key in turn
    // must leave the colour alone.
    WriteKey(mpAgent, "Render Emission Color", Color{0.1f, 0.2f, 0.3f, 0.9f});
    EXPECT_EQ(mpObject->mConstantEmission.a, 0.75f);
    EXPECT_EQ(mpObject->mConstantEmission.g, 0.2f);
    WriteKey(mpAgent, "Render Color Correction", 0.5f);
    EXPECT_EQ(mpObject->mConstantEmission.r, 0.1f);

    // The diffuse colour keeps alpha 1; a change of alpha alone still counts.
    mpObject->ClearDirtyFlags();
    WriteKey(mpAgent, "Render Diffuse Color", Color{0.5f, 0.5f, 0.5f, 0.2f});
    EXPECT_EQ(mpObject->mDiffuseColor.a, 1.0f);
    EXPECT_EQ(mpObject->GetDirtyBits(), RenderObject_Mesh::kDirtyLights);
    mpObject->ClearDirtyFlags();
    // The stored colour is the same before and after this write, since alpha is forced to 1. The
    // bit is still raised, so a comparison made after the forcing would miss the change.
    WriteKey(mpAgent, "Render Diffuse Color", Color{0.5f, 0.5f, 0.5f, 0.3f});
    EXPECT_EQ(mpObject->GetDirtyBits(), RenderObject_Mesh::kDirtyLights);

    // Axis scale: within 1e-4 nothing changes, not even the scaled-up flag.
    WriteKey(mpAgent, "Render Axis Scale", Vector3{1.00005f, 1.0f, 1.0f});
    EXPECT_EQ(mpObject->mAxisScale.x, 1.0f);
    EXPECT_FALSE(mpObject->mbScaledUp);
    WriteKey(mpAgent, "Render Axis Scale", Vector3{1.5f, 1.0f, 1.0f});
    EXPECT_TRUE(mpObject->mbScaledUp);
    // The flag follows the product of both scales. 1.5 * 0.5 is 0.75, which no longer enlarges the
    // object although the axis scale is still above 1.
    WriteKey(mpAgent, "Render Global Scale", 0.5f);
    EXPECT_FALSE(mpObject->mbScaledUp);
}

TEST_F(MeshObjectKeysTest, TextureInstanceEdges) {
    UseWall();
    RenderObject_Mesh::TextureInstance* wall = Texture("wall.d3dtx");
    ASSERT_NE(wall, nullptr);
    // Light Color Diffuse keeps alpha 1; alpha alone is still a change.
    mpObject->ClearDirtyFlags();
    WriteSymbolKey(TextureKey("wall.d3dtx", "Light Color Diffuse"), Color{0.5f, 0.5f, 0.5f, 0.2f});
    EXPECT_EQ(wall->mLightColorDiffuse.a, 1.0f);
    EXPECT_EQ(wall->mLightColorDiffuse.r, 0.5f);
    EXPECT_EQ(mpObject->GetDirtyBits(), RenderObject_Mesh::kDirtyLights);
    // The current texture again, or a render scale within 1e-4, sets no bit.
    mpObject->ClearDirtyFlags();
    // Setting the handle already in use and a scale off by 0.00005 are both done before the bits
    // are read, so neither may leave a trace.
    wall->SetTexture(wall->mhTexture);
    wall->SetRenderScale(Vector3{1.00005f, 1.0f, 1.0f});
    EXPECT_EQ(mpObject->GetDirtyBits(), 0u);
    // A released texture marks every triangle set at once.
    for (RenderObject_Mesh::TriangleSetInstance& set : mpObject->GetBaseMeshInstance().mTriangleSets)
        set.mDirtyBits = 0;
    mpObject->ClearDirtyFlags();
    // Triangle sets keep bits of their own beside the object's, so both were cleared first. The
    // sets that use brick or no diffuse texture must be marked too, although the released texture
    // is the wall's.
    wall->OnTextureReleased(nullptr);
    for (const RenderObject_Mesh::TriangleSetInstance& set : mpObject->GetBaseMeshInstance().mTriangleSets)
        EXPECT_EQ(set.mDirtyBits & RenderObject_Mesh::kDirtyTextures, RenderObject_Mesh::kDirtyTextures);
}

TEST_F(MeshObjectKeysTest, SharedTexturesLightGroupsAndBounds) {
    // The list, the groups and the base mesh are all written before the one PrepareToRender call,
    // which has to combine them in a single build.
    DCArray<Handle<D3DMesh>> list;
    list.Add(Handle<D3DMesh>("mok_pillar.d3dmesh"));
    list.Add(Handle<D3DMesh>("missing.d3dmesh"));
    WriteKey(mpAgent, "D3D Mesh List", list);
    Map<Symbol, Symbol> groups;
    // Groups are keyed by the texture's full file name. Brick is left out on purpose and falls
    // into "default".
    groups[Symbol("wall.d3dtx")] = Symbol("L");
    WriteKey(mpAgent, "Render Lighting Groups", groups);
    WriteKey(mpAgent, "D3D Mesh", Handle<D3DMesh>("mok_wall.d3dmesh"));
    mpObject->PrepareToRender();

    // The missing mesh makes no instance; brick is one instance for both meshes.
    ASSERT_EQ(mpObject->GetMeshInstances().GetSize(), 1);
    ASSERT_EQ(mpObject->GetTextureInstanceCount(), 2);
    RenderObject_Mesh::TextureInstance* brick = Texture("brick.d3dtx");
    ASSERT_NE(brick, nullptr);
    // The shared instance covers both records: extent 2 from the wall and 5 from the pillar give
    // 5, for the box and for the area ratio.
    EXPECT_EQ(brick->mBoundingBox.mMax.x, 5.0f);
    EXPECT_EQ(brick->mMaxObjAreaPerUVArea, 5.0f);
    // Each mesh maps its own texture index to an instance of the object. Index 1 in the wall and
    // index 0 in the pillar must lead to the same one.
    EXPECT_EQ(mpObject->GetBaseMeshInstance().mTextureMap[eMeshTextureDiffuse][1],
              mpObject->GetMeshInstances()[0].mTextureMap[eMeshTextureDiffuse][0]);

    // Light groups: L for wall, then "default" for brick; the set without a diffuse texture has none.
    ASSERT_EQ(mpObject->mLightGroupInstances.GetSize(), 2);
    EXPECT_EQ(mpObject->mLightGroupInstances[0].mGroupName, Symbol("L"));
    EXPECT_EQ(mpObject->mLightGroupInstances[1].mGroupName, Symbol("default"));
    const DCArray<RenderObject_Mesh::TriangleSetInstance>& sets = mpObject->GetBaseMeshInstance().mTriangleSets;
    ASSERT_EQ(sets.GetSize(), 3);
    EXPECT_EQ(sets[0].mLightGroupInstanceIndex, 0);
    EXPECT_EQ(sets[1].mLightGroupInstanceIndex, 1);
    EXPECT_EQ(sets[2].mLightGroupInstanceIndex, -1);
    // The pillar's set uses brick, so it joins the "default" group that the wall already created
    // at index 1 and makes no third one.
    EXPECT_EQ(mpObject->GetMeshInstances()[0].mTriangleSets[0].mLightGroupInstanceIndex, 1);
}

TEST_F(MeshObjectKeysTest, AverageVertexAlphaWeighsByVertexCount) {
    // No mesh: 0, not a division by zero.
    EXPECT_EQ(mpObject->GetAverageVertexAlpha(), 0.0f);
    // One vertex of alpha 1 and three of alpha 0.
    WriteKey(mpAgent, "D3D Mesh", Handle<D3DMesh>("mok_wall.d3dmesh"));
    DCArray<Handle<D3DMesh>> list;
    list.Add(Handle<D3DMesh>("mok_pillar.d3dmesh"));
    WriteKey(mpAgent, "D3D Mesh List", list);
    mpObject->PrepareToRender();
    // (1 * 1 + 3 * 0) / 4 is 0.25. Averaging the two meshes without their vertex counts would give
    // 0.5.
    EXPECT_FLOAT_EQ(mpObject->GetAverageVertexAlpha(), 0.25f);
}

TEST_F(MeshObjectKeysTest, VertexArraysFollowTheMeshDeviceData) {
    UseWall();
    // This reference stays in use across the mesh changes below, so it relies on the base instance
    // being refilled in place and not replaced.
    RenderObject_Mesh::MeshInstance& instance = mpObject->GetBaseMeshInstance();
    D3DMesh* mesh = instance.mhD3DMesh.Get();
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(instance.mbVertexArraysDirty);
    ASSERT_TRUE(mpObject->CreateVertexArrays(instance, *mesh));
    ASSERT_NE(instance.mVertexArray, nullptr);
    EXPECT_FALSE(instance.mbVertexArraysDirty);
    // The array points at the mesh's own buffers and holds no copies, so it must not outlive the
    // mesh's device data. The release callback counted below exists for that.
    EXPECT_EQ(instance.mVertexArray->GetIndexBuffer(), mesh->GetIndexBuffer());
    EXPECT_EQ(instance.mVertexArray->GetVertexBuffer(0), mesh->GetStream(0));
    EXPECT_EQ(instance.mVertexArray->GetVertexBuffer(5), mesh->GetStream(5));
    EXPECT_EQ(instance.mVertexArrayLit, nullptr);
    EXPECT_EQ(mesh->GetReleaseCallbacks().Count(), 1);
    // Making them again replaces them and keeps one callback.
    ASSERT_TRUE(mpObject->CreateVertexArrays(instance, *mesh));
    EXPECT_EQ(mesh->GetReleaseCallbacks().Count(), 1);

    // The device data goes: the arrays go with it and are made again before the next draw.
    mesh->ReleaseDeviceData();
    EXPECT_EQ(instance.mVertexArray, nullptr);
    EXPECT_TRUE(instance.mbVertexArraysDirty);
    EXPECT_EQ(mesh->GetReleaseCallbacks().Count(), 0);

    // Releasing the instance takes its callback off the mesh, so a later release reaches nothing.
    WriteKey(mpAgent, "D3D Mesh", Handle<D3DMesh>("mok_pillar.d3dmesh"));
    mpObject->PrepareToRender();
    D3DMesh* pillar = instance.mhD3DMesh.Get();
    ASSERT_NE(pillar, nullptr);
    ASSERT_TRUE(mpObject->CreateVertexArrays(instance, *pillar));
    // Clearing the key releases the instance at once, without another PrepareToRender, so neither
    // the array nor the callback waits for the next build.
    WriteKey(mpAgent, "D3D Mesh", Handle<D3DMesh>());
    EXPECT_EQ(pillar->GetReleaseCallbacks().Count(), 0);
    EXPECT_EQ(instance.mVertexArray, nullptr);
}

TEST_F(MeshObjectKeysTest, LookupsAfterAMeshChangeSeeTheNewTextures) {
    UseWall();
    ASSERT_NE(Texture("wall.d3dtx"), nullptr);
    WriteKey(mpAgent, "D3D Mesh", Handle<D3DMesh>("mok_pillar.d3dmesh"));
    // The key change only withdraws the prepared state. PrepareToRender is deliberately not called
    // in this test after the change, so the lookups that follow have to trigger the build.
    EXPECT_FALSE(mpObject->mbPreparedToDraw);
    // The lookup builds first: the pillar's texture is there, the wall's is gone.
    EXPECT_NE(Texture("brick.d3dtx"), nullptr);
    EXPECT_EQ(Texture("wall.d3dtx"), nullptr);
    EXPECT_EQ(mpObject->GetTextureInstanceCount(), 1);
    // The pillar's brick record reaches out to 5, so a 0 here also shows that texture boxes do not
    // enter the object's bounds.
    EXPECT_EQ(mpObject->mBoundingBox.mMax.x, 0.0f); // the pillar's bounds (zero), not the empty box
}
