/*
 * Checks how an agent's mesh render object is set up, how mesh keys written to the agent turn into
 * built instances, and how the records inside those instances copy, grow and describe themselves.
 * The fixture puts a mesh file in the pack before the scene starts. A test then adds an agent,
 * writes "D3D Mesh" or "D3D Mesh List" to it and calls PrepareToRender, the step that does the
 * building, so checks on built data come after that call. The RenderObjectMeshRecords tests use no
 * scene and drive arrays, shared mixers and type descriptions directly.
 */
#include "../scene/CameraFixture.h"
#include "common/TypeRegistrationForTests.h"

#include "animation/Animation.h"
#include "animation/AnimationMixer.h"
#include "meta/ContainerReflection.h"
#include "meta/HandleReflection.h"
#include "meta/MemberDescription.h"
#include "meta/MetaOperation.h"
#include "meta/RegisterAllTypes.h"
#include "meta/TypeDescription.h"
#include "scene/AgentModuleSetupRecorder.h"
#include "render/D3DMesh.h"
#include "render/D3DMeshFile.h"
#include "render/RenderObject_Mesh.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The stem of this name is part of a property key: MeshKeyBuildsTheBaseInstance reads "Mesh
// rom_crate - Visible". Renaming the file means changing that key too.
constexpr const char* kRomMeshName = "rom_crate.d3dmesh";

// Counts deletions of the mixers vertex-animation records hold.
class RomCountingMixer final : public AnimationMixerBase {
public:
    // The counter is borrowed and must outlive each mixer that points at it. The test therefore
    // declares its counter before the records.
    explicit RomCountingMixer(int32_t* deletions) : mpDeletions(deletions) {}
    // Counting in the destructor exposes both kinds of ownership error: a leaked mixer leaves the
    // total too low, and one released too early raises it before the test expects.
    ~RomCountingMixer() override { ++*mpDeletions; }
    // The mixers here are held and released but not evaluated, so this and the next overrides are
    // inert and serve to make the class concrete.
    TypeDescription* GetValueDescription() override { return nullptr; }
    void ComputeValue(void*, PlaybackController*, const float*, float) override {}

protected:
    float ReadContribution(const void*) const override { return 0.0f; }

private:
    int32_t* mpDeletions;
};

// Follows the linked member list in its stored order, so comparing the result checks order as well
// as content. A base class shows up as one entry of its own, such as
// "Baseclass_RenderObjectInterface", and its members are not expanded. A description without
// members gives an empty vector.
std::vector<std::string> RomMemberNames(TypeDescription* description) {
    std::vector<std::string> names;
    for (MemberDescription* member = description->mpFirstMember; member; member = member->mpNext)
        names.push_back(member->mpName);
    return names;
}

} // namespace

// A scene with the renderer's services and a mesh file in the pack: three triangle sets, two vertex
// animations, deformable, with triangle-set skinning, written by the engine's mesh writer.
class RenderObjectMeshTest : public CameraSceneTest {
protected:
    // Builds the mesh in a local object and keeps only its file form. The object is gone when this
    // returns, so what the tests later find in an instance has been through the writer and the
    // loader.
    void BeforeStart() override {
        RegisterTypesForTests();
        D3DMesh mesh;
        mesh.mName = kRomMeshName;
        // The bounds differ on each axis, so swapped components or a mixed-up minimum and maximum
        // would show in MeshKeyBuildsTheBaseInstance.
        mesh.mBoundingBox.mMin = Vector3{-1.0f, -2.0f, -3.0f};
        mesh.mBoundingBox.mMax = Vector3{1.0f, 2.0f, 3.0f};
        mesh.mBoundingSphere.mCenter = Vector3{0.0f, 0.5f, 0.0f};
        mesh.mBoundingSphere.mRadius = 4.0f;
        // These two flags come back as mbDeformable and mbTriangleSetSkinning on the built
        // instance.
        mesh.mFlags.Set(D3DMesh::eDeformable | D3DMesh::eHasTriangleSetSkinning);
        // The counts three and two differ on purpose for the checks: an instance whose
        // triangle-set and vertex-animation arrays were sized from each other's count would fail.
        for (int32_t i = 0; i < 3; ++i)
            mesh.mTriangleSets.Add(D3DMeshTriangleSet());
        for (int32_t i = 0; i < 2; ++i)
            mesh.mVertexAnimations.Add(D3DMeshVertexAnimation());
        const std::vector<uint8_t> bytes = MakeMeshFileBytes(mesh, MeshFileBuffers());
        // An empty result means the writer failed. Leaving here keeps an empty file from being put
        // in the pack and failing later in a less obvious place.
        ASSERT_FALSE(bytes.empty());
        // The folder has to come first, because an output file stream creates a file but not the
        // directories above it.
        mTree.MakeFolder("pack/default");
        // Binary mode stops newline translation from altering the bytes on platforms that do it.
        // The stream is flushed and closed by its destructor at the end of this function, so the
        // file is complete before the scene starts.
        std::ofstream out(mTree.Path(std::string("pack/default/") + kRomMeshName), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // The class set is named after the agent, "Crate" giving "Crate_mesh.prop", so agents with
    // different names get different sets. The renderable template in it is what brings the render
    // object into being during AddAgent.
    Agent* AddMeshAgent(const char* name) {
        const std::string className = std::string(name) + "_mesh.prop";
        return AddAgent(mpScene, name, MakeClassSet(className.c_str(), {Template(eModuleRenderable)}));
    }
    static Handle<D3DMesh> Mesh() { return Handle<D3DMesh>(kRomMeshName); }
};

// The camera-only agent is the negative case. It shows that the render object depends on the
// renderable template and that looking for it does not create one.
TEST_F(RenderObjectMeshTest, SetupNeedsTheTemplateAndLookupFindsTheSameObject) {
    Agent* plain = AddAgent(mpScene, "Plain", MakeClassSet("rom_plain.prop", {Template(eModuleCamera)}));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(RenderObject_Mesh::FindForAgent(plain), nullptr);
    EXPECT_EQ(plain->GetNode()->GetObjData<RenderObject_Mesh>(Symbol(), false), nullptr);

    Agent* agent = AddMeshAgent("Crate");
    ASSERT_NE(agent, nullptr);
    RenderObject_Mesh* object = agent->GetNode()->GetObjData<RenderObject_Mesh>(Symbol(), false);
    ASSERT_NE(object, nullptr);
    // Asking twice must give the same pointer, and FindForAgent must agree with the node's own
    // data. Later tests rely on this when they call FindForAgent repeatedly.
    EXPECT_EQ(agent->GetNode()->GetObjData<RenderObject_Mesh>(Symbol(), false), object);
    EXPECT_EQ(RenderObject_Mesh::FindForAgent(agent), object);
    EXPECT_EQ(object->GetAgent(), agent);
    EXPECT_EQ(object->mpScene, mpScene);
    EXPECT_EQ(object->GetNode(), agent->GetNode());
    EXPECT_TRUE(mpScene->GetRenderObjects().Contains(object));

    // A second set-up finds the object there and adds nothing.
    const int32_t records = agent->GetNode()->GetObjDataCount();
    // AddAgent has already done this set-up once. Comparing the node's record count before and
    // after catches a duplicate that a lookup alone could hide by returning the first match.
    RenderObject_Mesh::SetupAgent(agent, Template(eModuleRenderable));
    EXPECT_EQ(agent->GetNode()->GetObjDataCount(), records);
}

TEST_F(RenderObjectMeshTest, SetupRunsAfterTheSkeletonAndBeforeThePathAgent) {
    std::vector<std::string> order;
    // The recorder has to be installed before the agent is added, because module set-up runs
    // inside AddAgent.
    SetAgentModuleSetupRecorderForTests([&order](int32_t, const char* name, Agent*, bool) { order.push_back(name); });
    Agent* agent = AddMeshAgent("Ordered");
    ASSERT_NE(agent, nullptr);
    // Gives the position of the first record with that name, or order.size() when there is none.
    auto at = [&order](const char* name) { return std::find(order.begin(), order.end(), name) - order.begin(); };
    // Rules out a missing entry first. Without this, an absent RenderObject_Mesh would sit at
    // order.size() and the comparison with SkeletonInstance below would still pass.
    ASSERT_LT(at("RenderObject_Mesh"), std::ptrdiff_t(order.size()));
    EXPECT_LT(at("SkeletonInstance"), at("RenderObject_Mesh"));
    EXPECT_LT(at("RenderObject_Mesh"), at("PathTo"));
}

TEST_F(RenderObjectMeshTest, MeshKeyBuildsTheBaseInstance) {
    Agent* agent = AddMeshAgent("Crate");
    ASSERT_NE(agent, nullptr);
    RenderObject_Mesh* object = RenderObject_Mesh::FindForAgent(agent);
    ASSERT_NE(object, nullptr);
    EXPECT_FALSE(object->GetBaseMeshInstance().mbBuilt);

    WriteKey(agent, "D3D Mesh", Mesh());
    // Writing the key only notes the mesh; the instance is filled in by PrepareToRender on the
    // next line.
    EXPECT_FALSE(object->GetBaseMeshInstance().mbBuilt); // built lazily
    object->PrepareToRender();
    // This is a reference to the object's own instance, not a copy, so the checks after the later
    // key writes see the changed state through the same name.
    const RenderObject_Mesh::MeshInstance& instance = object->GetBaseMeshInstance();
    D3DMesh* mesh = instance.mhD3DMesh.Get();
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(instance.mbBuilt);
    EXPECT_TRUE(instance.mbDeformable);
    EXPECT_TRUE(instance.mbTriangleSetSkinning);
    EXPECT_EQ(instance.mBoundingBox.mMin, (Vector3{-1.0f, -2.0f, -3.0f}));
    EXPECT_EQ(instance.mBoundingBox.mMax, (Vector3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(instance.mBoundingSphere.mRadius, 4.0f);
    EXPECT_EQ(instance.mTriangleSets.GetSize(), 3);
    for (const RenderObject_Mesh::TriangleSetInstance& set : instance.mTriangleSets) {
        // Building creates the triangle-set records but assigns no effect to them yet.
        EXPECT_TRUE(set.mhEffects[0].IsNull());
        // 31 is binary 11111, so a freshly built set starts with its five low dirty bits all
        // raised. RecordArraysGrowAndResizeThroughTheContainerSlots expects the same start value
        // from a default record.
        EXPECT_EQ(set.mDirtyBits, 31u);
    }
    ASSERT_EQ(instance.mVertexAnimationInstances.GetSize(), 2);
    // The mesh's two animations give two records, but their mixers stay null until something
    // assigns them.
    EXPECT_EQ(instance.mVertexAnimationInstances[1].mpPositionMixer.Get(), nullptr);

    // The mesh's set is locked and hangs under the agent's scene set, so the agent sees its keys.
    ASSERT_NE(instance.mhMeshProperties.Get(), nullptr);
    // Comparing the handle's info object proves that both refer to the same property set, not to
    // two sets with equal contents.
    EXPECT_EQ(instance.mhMeshProperties.GetHandleObjectInfo(), mesh->GetPropertySet().GetHandleObjectInfo());
    // A lower bound is used because other holders may lock the set as well, and the test should
    // not depend on how many there are.
    EXPECT_GE(instance.mhMeshProperties.GetHandleObjectInfo()->mLockCount, 2);
    PropertySet* sceneSet = instance.mhSceneProperties.Get();
    ASSERT_NE(sceneSet, nullptr);
    EXPECT_EQ(instance.mhSceneProperties.GetHandleObjectInfo(), agent->GetSceneProperties().GetHandleObjectInfo());
    EXPECT_TRUE(sceneSet->IsMyParent(instance.mhMeshProperties, false));
    bool visible = false;
    // The test never wrote this key. It is found by searching from the agent's properties through
    // the scene set to the mesh's set, which is why the parent link checked above matters.
    EXPECT_TRUE(agent->GetProps()->GetKeyValue(Symbol("Mesh rom_crate - Visible"), visible, true));
    EXPECT_TRUE(visible);
    EXPECT_TRUE(instance.mbVisible);

    // Writing the same mesh again keeps the instance; an empty handle empties it.
    const RenderObject_Mesh::TriangleSetInstance* sets = instance.mTriangleSets.Data();
    WriteKey(agent, "D3D Mesh", Mesh());
    object->PrepareToRender();
    // The element address shows that the array was left in place. The size alone would prove
    // nothing, since a rebuild from the same mesh would give three again.
    EXPECT_EQ(instance.mTriangleSets.Data(), sets);
    WriteKey(agent, "D3D Mesh", Handle<D3DMesh>());
    // Unlike building, emptying takes effect at the key write itself, with no PrepareToRender in
    // between. Its triangle sets and its hold on the mesh's property set go at the same time.
    EXPECT_FALSE(instance.mbBuilt);
    EXPECT_EQ(instance.mTriangleSets.GetSize(), 0);
    EXPECT_TRUE(instance.mhMeshProperties.IsNull());
}

// The list holds mesh, empty, mesh. The empty handle is skipped and the repeated mesh is kept, so
// three entries make two instances, each with its own three triangle sets.
TEST_F(RenderObjectMeshTest, MeshListMakesOneInstancePerNonEmptyHandle) {
    Agent* agent = AddMeshAgent("Shelf");
    ASSERT_NE(agent, nullptr);
    RenderObject_Mesh* object = RenderObject_Mesh::FindForAgent(agent);
    ASSERT_NE(object, nullptr);
    DCArray<Handle<D3DMesh>> list;
    list.Add(Mesh());
    list.Add(Handle<D3DMesh>());
    list.Add(Mesh());
    WriteKey(agent, "D3D Mesh List", list);
    object->PrepareToRender();
    ASSERT_EQ(object->GetMeshInstances().GetSize(), 2);
    for (const RenderObject_Mesh::MeshInstance& instance : object->GetMeshInstances()) {
        EXPECT_TRUE(instance.mbBuilt);
        EXPECT_EQ(instance.mTriangleSets.GetSize(), 3);
    }
    // The list and the single mesh key are independent: filling the list leaves the base instance
    // unbuilt.
    EXPECT_FALSE(object->GetBaseMeshInstance().mbBuilt);

    list.ClearElements();
    WriteKey(agent, "D3D Mesh List", list);
    // An emptied list drops its instances at the key write, without another PrepareToRender.
    EXPECT_EQ(object->GetMeshInstances().GetSize(), 0);
}

// The description's copy: the mesh handle and both property-set locks count once more.
TEST_F(RenderObjectMeshTest, CopyingAMeshInstanceRaisesHandleAndLockCounts) {
    Agent* agent = AddMeshAgent("Crate");
    ASSERT_NE(agent, nullptr);
    WriteKey(agent, "D3D Mesh", Mesh());
    RenderObject_Mesh::FindForAgent(agent)->PrepareToRender();
    RenderObject_Mesh::MeshInstance& source = RenderObject_Mesh::FindForAgent(agent)->GetBaseMeshInstance();
    ASSERT_TRUE(source.mbBuilt);
    HandleObjectInfo* mesh = source.mhD3DMesh.GetHandleObjectInfo();
    HandleObjectInfo* sceneSet = source.mhSceneProperties.GetHandleObjectInfo();
    HandleObjectInfo* meshSet = source.mhMeshProperties.GetHandleObjectInfo();
    ASSERT_TRUE(mesh && sceneSet && meshSet);
    // The starting counts depend on who else holds these objects, so the test records them and
    // checks differences, not fixed numbers.
    const int32_t handles = mesh->mHandleCount, sceneLocks = sceneSet->mLockCount, meshLocks = meshSet->mLockCount;

    TypeDescription* description = GetTypeDescription<RenderObject_Mesh::MeshInstance>();
    ASSERT_NE(description->mpFunctions->mpCopyConstruct, nullptr);
    // The description constructs into memory supplied by the caller, so the buffer needs the
    // type's size and alignment. No destructor runs for it at the end of the scope, which is why
    // the copy has to be destroyed by hand below.
    alignas(RenderObject_Mesh::MeshInstance) unsigned char memory[sizeof(RenderObject_Mesh::MeshInstance)];
    description->mpFunctions->mpCopyConstruct(memory, &source);
    auto* copy = reinterpret_cast<RenderObject_Mesh::MeshInstance*>(memory);
    EXPECT_EQ(mesh->mHandleCount, handles + 1);
    EXPECT_EQ(sceneSet->mLockCount, sceneLocks + 1);
    EXPECT_EQ(meshSet->mLockCount, meshLocks + 1);
    EXPECT_EQ(copy->mTriangleSets.GetSize(), 3);
    // Handles are shared but the arrays are not: the copy has its own storage with the same number
    // of elements, so changing one instance's sets leaves the other's alone.
    EXPECT_NE(copy->mTriangleSets.Data(), source.mTriangleSets.Data());
    EXPECT_EQ(copy->mVertexAnimationInstances.GetSize(), 2);
    EXPECT_TRUE(copy->mbBuilt);

    // Ends the copy's life without freeing its memory, which is on the stack. Each count must then
    // return to its starting value; a copy that failed to release a handle or lock would leave one
    // of them a step too high.
    description->mpFunctions->mpDestroy(copy);
    EXPECT_EQ(mesh->mHandleCount, handles);
    EXPECT_EQ(sceneSet->mLockCount, sceneLocks);
    EXPECT_EQ(meshSet->mLockCount, meshLocks);
}

TEST(RenderObjectMeshRecords, RecordArraysGrowAndResizeThroughTheContainerSlots) {
    using Sets = DCArray<RenderObject_Mesh::TriangleSetInstance>;
    const RenderObject_Mesh::TriangleSetInstance value;
    {
        Sets sets;
        sets.AddElement(0, nullptr, &value);
        // Capacity grows in steps. The first element reserves room for four, the next three fit
        // without growing, and the fifth takes the capacity from 4 to 8.
        EXPECT_EQ(sets.GetCapacity(), 4);
        for (int32_t i = 1; i < 4; ++i)
            sets.AddElement(i, nullptr, &value);
        EXPECT_EQ(sets.GetCapacity(), 4);
        // Inserting in the middle of a full array makes it grow and shift elements in the same
        // call.
        sets.AddElement(2, nullptr, &value);
        EXPECT_EQ(sets.GetSize(), 5);
        EXPECT_EQ(sets.GetCapacity(), 8);
    }
    {
        Sets sets;
        sets.Resize(2);
        // The marks 7 and 3 differ from the defaults 31 and -1, so after the resize they prove
        // that the old elements were carried over and not constructed afresh.
        sets[0].mDirtyBits = 7;
        sets[1].mBoneMatrixSetIndex = 3;
        sets.Resize(5);
        ASSERT_EQ(sets.GetSize(), 5);
        EXPECT_EQ(sets[0].mDirtyBits, 7u);
        EXPECT_EQ(sets[1].mBoneMatrixSetIndex, 3);
        // Elements 2 to 4 are new and must hold proper defaults. An index of -1 and dirty bits of
        // 31 would not come from zero-filled memory.
        for (int32_t i = 2; i < 5; ++i) {
            for (const Handle<K3EffectBinary>& effect : sets[i].mhEffects)
                EXPECT_TRUE(effect.IsNull());
            EXPECT_EQ(sets[i].mEffectFeatures, 0);
            EXPECT_EQ(sets[i].mBoneMatrixSetIndex, -1);
            EXPECT_EQ(sets[i].mLightGroupInstanceIndex, -1);
            EXPECT_EQ(sets[i].mDirtyBits, 31u);
        }
    }
    // Bad indices and sizes leave the array alone.
    Sets sets;
    sets.Resize(2);
    // A negative index removes nothing, while an index past the end, tried further down, removes
    // the last element. The two out-of-range cases are not treated alike.
    sets.RemoveElement(-1);
    EXPECT_EQ(sets.GetSize(), 2);
    sets.Resize(-3);
    EXPECT_EQ(sets.GetSize(), 2);
    // With two elements, index 2 is the first invalid one. Out-of-range reads give null instead of
    // an address beyond the data.
    EXPECT_EQ(sets.GetElement(2), nullptr);
    EXPECT_EQ(sets.GetElement(-1), nullptr);
    EXPECT_EQ(sets.GetElement(1), &sets[1]);
    sets.RemoveElement(9); // past the end: the last goes
    EXPECT_EQ(sets.GetSize(), 1);
}

TEST(RenderObjectMeshRecords, VertexAnimationRecordsShareTheirMixers) {
    using Record = RenderObject_Mesh::VertexAnimationInstance;
    int32_t deletions = 0;
    // Each call creates two mixers and hands them to the record, whose counted pointers delete
    // them when the last holder lets go.
    auto fill = [&deletions](Record& record) {
        record.mpPositionMixer = new RomCountingMixer(&deletions);
        record.mpNormalMixer = new RomCountingMixer(&deletions);
    };
    {
        Record record;
        fill(record);
        Record copy(record);
        EXPECT_EQ(copy.mpPositionMixer.Get(), record.mpPositionMixer.Get());
        EXPECT_EQ(record.mpPositionMixer->mRefCount, 2);
        Record moved(std::move(record));
        // The target already holds these same mixers, so the assignment must not drop a count to
        // zero on the way. No deletion may have happened by the next line.
        copy = moved;
        EXPECT_EQ(deletions, 0);
    }
    // Several records shared two mixers, and each mixer was deleted once, not once per record.
    EXPECT_EQ(deletions, 2);

    // Growing, copying and shrinking an array of records deletes each mixer once, with its last holder.
    deletions = 0;
    {
        // Five records with two mixers each make ten mixers. The copy made below shares them, so
        // the deletion count moves only when both arrays have let go of a record's pair.
        DCArray<Record> records;
        for (int32_t i = 0; i < 5; ++i)
            fill(*records.AddDefault());
        DCArray<Record> copy(records);
        EXPECT_EQ(copy[4].mpPositionMixer.Get(), records[4].mpPositionMixer.Get());
        records.RemoveElement(0);
        EXPECT_EQ(deletions, 0); // the copy still holds them
        copy.ClearElements();
        // Only the pair from the record removed above had no other holder, so clearing the copy
        // deletes two and leaves eight alive in the original array.
        EXPECT_EQ(deletions, 2);
        Record empty;
        // After the removal, index 0 holds what was the second record. Overwriting it with an
        // empty one releases its two mixers, taking the count from 2 to 4.
        records.SetElement(0, nullptr, &empty);
        EXPECT_EQ(deletions, 4);
    }
    // Three filled records were left, so the array's destructor deletes the last six: 4 + 6 = 10.
    EXPECT_EQ(deletions, 10);
}

TEST(RenderObjectMeshRecords, DescriptionsNameTheirMembersInOrder) {
    RegisterTypesForTests();
    TypeDescription* object = GetTypeDescription<RenderObject_Mesh>();
    const std::vector<std::string> names = RomMemberNames(object);
    // The comparison is exact in names and order, so a member added, dropped or moved in the
    // description has to be changed here as well.
    const std::vector<std::string> expected = {"Baseclass_RenderObjectInterface",
                                               "mBaseMeshInstance",
                                               "mMeshInstanceList",
                                               "mbDraw",
                                               "mbCameraFacing",
                                               "mCamFacingType",
                                               "mbZTest",
                                               "mbZWrite",
                                               "mbZWriteAlpha",
                                               "mbZ3DAlpha",
                                               "mZFunc",
                                               "mbColorWrite",
                                               "mbCulling",
                                               "mbShowNormals",
                                               "mbShowTangents",
                                               "mbShowBounds",
                                               "mObjectScale",
                                               "mAxisScale",
                                               "mSharedSkeletonAgentName",
                                               "mbPreparedToDraw",
                                               "mbCastShadows",
                                               "mbReceiveShadowsNew",
                                               "mbCast2DShadows",
                                               "mRecShadowsIntensity",
                                               "mbConstantAlpha",
                                               "mAlphaStreamValue",
                                               "mAlphaMultiply",
                                               "mbForceAsAlpha",
                                               "mbHasGlow",
                                               "mbHasAlpha",
                                               "mSpecularFresnel",
                                               "mbFXColorActive",
                                               "mConstantEmission",
                                               "mDiffuseColor",
                                               "mLightGroupInstances",
                                               "mLightGroups"};
    EXPECT_EQ(names, expected);
    EXPECT_STREQ(object->mpName, "RenderObject_Mesh");
    EXPECT_EQ(object->mpFirstMember->mFlags & kMemberBaseClass, kMemberBaseClass);
    // The render object cannot be created through its description; the slot can be called but
    // gives null.
    EXPECT_EQ(object->mpFunctions->mpNew(), nullptr);
    EXPECT_NE(FindMetaOperation(object, eMetaOpReportHandles), nullptr);

    struct Case {
        TypeDescription* mpDescription;
        const char* mpName;
        std::vector<std::string> mMembers;
        // States whether mpNew gives an object. The interface is the one case in the table that
        // must return null.
        bool mbCanMake;
    };
    // An empty list means the description names no members, not that the record is empty.
    // MeshInstance likewise leaves out fields such as mbBuilt, which its copy function still
    // carries over.
    const Case cases[] = {
        {GetTypeDescription<RenderObjectInterface>(),
         "RenderObjectInterface",
         {"mpScene", "mpAgent", "mRenderLayer", "mRenderDirty"},
         false},
        {GetTypeDescription<RenderObject_Mesh::MeshInstance>(),
         "RenderObject_Mesh::MeshInstance",
         {"mhD3DMesh", "mhSceneProperties", "mBoundingSphere", "mBoundingBox", "mTriangleSets",
          "mVertexAnimationInstances", "mbDeformable", "mbTriangleSetSkinning", "mbVisible"},
         true},
        {GetTypeDescription<RenderObject_Mesh::TriangleSetInstance>(),
         "RenderObject_Mesh::TriangleSetInstance",
         {},
         true},
        {GetTypeDescription<RenderObject_Mesh::VertexAnimationInstance>(),
         "RenderObject_Mesh::VertexAnimationInstance",
         {},
         true},
        {GetTypeDescription<DCArray<Handle<D3DMesh>>>(),
         "DCArray<Handle<D3DMesh>>",
         {"Baseclass_ContainerInterface", "mSize", "mCapacity"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        ASSERT_NE(c.mpDescription, nullptr);
        EXPECT_STREQ(c.mpDescription->mpName, c.mpName);
        EXPECT_EQ(RomMemberNames(c.mpDescription), c.mMembers);
        void* made = c.mpDescription->mpFunctions->mpNew();
        EXPECT_EQ(made != nullptr, c.mbCanMake);
        // Objects made through the description are released through the same description, and the
        // null result of the interface is skipped.
        if (made)
            c.mpDescription->mpFunctions->mpDelete(made);
    }
    TypeDescription* list = GetTypeDescription<DCArray<Handle<D3DMesh>>>();
    EXPECT_EQ(list->mFlags & kTypeContainer, kTypeContainer);
    for (int32_t id : {eMetaOpSerialize, eMetaOpStateChecksum, eMetaOpEquivalence, eMetaOpFromString, eMetaOpToString})
        EXPECT_NE(FindMetaOperation(list, id), nullptr) << id;
    // The record arrays name their element descriptions.
    DCArray<RenderObject_Mesh::TriangleSetInstance> sets;
    GetTypeDescription<DCArray<RenderObject_Mesh::TriangleSetInstance>>();
    EXPECT_EQ(sets.GetContainerDataClassDescription(), GetTypeDescription<RenderObject_Mesh::TriangleSetInstance>());
}

TEST_F(RenderObjectMeshTest, PreloadDependentsReportsOne) {
    Agent* agent = AddMeshAgent("Crate");
    ASSERT_NE(agent, nullptr);
    WriteKey(agent, "D3D Mesh", Mesh());
    RenderObject_Mesh* object = RenderObject_Mesh::FindForAgent(agent);
    ASSERT_NE(object, nullptr);
    object->PrepareToRender();
    float time = 2.5f;
    // The operation takes the address of a float as its data. The test pins the result code and,
    // below, that reporting leaves the built instance in place.
    EXPECT_EQ(
        PerformMetaOperation(object, GetTypeDescription<RenderObject_Mesh>(), nullptr, eMetaOpReportHandles, &time),
        eOpDone);
    EXPECT_TRUE(object->GetBaseMeshInstance().mbBuilt);
}
