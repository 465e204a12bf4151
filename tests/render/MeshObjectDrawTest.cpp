// The mesh render object's drawing on the null GL backend: which list, pass class and cull mode each
// batch gets, alpha references, draw ranges from strips, bones of joints the skeleton lacks, and a
// steady frame that takes nothing from the engine heap.
#include "../scene/CameraFixture.h"
#include "common/TypeRegistrationForTests.h"

#include "animation/SkeletonInstance.h"
#include "common/ConsoleCapture.h"
#include "core/EngineHeap.h"
#include "meta/RegisterAllTypes.h"
#include "render/D3DMesh.h"
#include "render/D3DMeshFile.h"
#include "render/GlApi.h"
#include "render/K3EffectMatricesInterface.h"
#include "render/K3RenderInstanceLists.h"
#include "render/RenderDevice.h"
#include "render/RenderObject_Mesh.h"
#include "scene/Camera.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

using MdtState = K3RenderStateBlock;
using MdtSet = D3DMeshTriangleSet;

constexpr const char* kMdtTableMesh = "mdt_table.d3dmesh";
constexpr const char* kMdtSkinMesh = "mdt_skin.d3dmesh";
constexpr const char* kMdtNoneMesh = "mdt_none.d3dmesh";
constexpr uint32_t kMdtVertexAlpha = MdtSet::eFlagVertexAlpha;

// One batch of the table mesh: its alpha mode and flags; set i draws one triangle from index 3i.
struct MdtBatch {
    int32_t mAlphaMode;
    uint32_t mFlags;
};
const MdtBatch kMdtBatches[] = {
    {0, 0},                                                     // 0 Normal
    {3, kMdtVertexAlpha},                                       // 1 Alpha Test
    {4, kMdtVertexAlpha},                                       // 2 Inverse Alpha Test
    {1, kMdtVertexAlpha},                                       // 3 Alpha
    {1, 0},                                                     // 4 Alpha, nothing to blend with
    {0, MdtSet::eFlagDoubleSided},                              // 5
    {0, MdtSet::eFlagDoubleSided | MdtSet::eFlagToonRendering}, // 6
    {5, 0},                                                     // 7 Add
};
constexpr int32_t kMdtBatchCount = int32_t(sizeof(kMdtBatches) / sizeof(kMdtBatches[0]));

void MdtWriteMesh(const std::string& path, const D3DMesh& mesh, int32_t triangles) {
    std::vector<uint16_t> indices;
    std::vector<float> positions;
    for (int32_t i = 0; i < 3 * triangles; ++i) {
        indices.push_back(uint16_t(i));
        positions.insert(positions.end(), {float(i % 3), float((i + 1) % 3 == 0), 0.0f});
    }
    MeshFileBuffers buffers;
    buffers.mIndex = MakePlainIndexBuffer(indices);
    buffers.mStreams[D3DMesh::kSlotPosition] = MakePlainFloatStream(positions, 3, 1);
    const std::vector<uint8_t> bytes = MakeMeshFileBytes(mesh, buffers);
    ASSERT_FALSE(bytes.empty());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// What a batch added: the instance of each list, by the start of its triangle range.
struct MdtAdded {
    int32_t mList = -1;
    const K3RenderInst* mpInstance = nullptr;
};

} // namespace

class MeshObjectDrawTest : public CameraSceneTest {
protected:
    void BeforeStart() override {
        RegisterTypesForTests();
        mTree.MakeFolder("pack/default");

        D3DMesh table;
        table.mName = kMdtTableMesh;
        table.mBoundingBox.mMax = Vector3{1.0f, 1.0f, 1.0f};
        table.mBoundingSphere.mRadius = 2.0f;
        for (int32_t i = 0; i < kMdtBatchCount; ++i) {
            MdtSet set;
            set.mAlphaMode = kMdtBatches[i].mAlphaMode;
            set.mFlags.Set(kMdtBatches[i].mFlags);
            set.mStartIndex = 3 * i;
            set.mNumPrimitives = 1;
            set.mMaxVertIndex = 3 * i + 2;
            table.mTriangleSets.Add(set);
        }
        // Strips 2..6 (two triangles) between two empty ones.
        MdtSet strips;
        strips.mAlphaMode = 0;
        strips.mNumPrimitives = 0;
        for (unsigned short s : {0, 2, 6, 6})
            strips.mTriStrips.Add(s);
        table.mTriangleSets.Add(strips);
        MdtWriteMesh(mTree.Path(std::string("pack/default/") + kMdtTableMesh), table, kMdtBatchCount);

        // Set skinning: set 0 rides the joint "root", set 1 names a joint the skeleton lacks, set 2
        // a palette entry that does not exist.
        D3DMesh skin;
        skin.mName = kMdtSkinMesh;
        skin.mFlags.Set(D3DMesh::eHasTriangleSetSkinning);
        DCArray<D3DMeshPaletteEntry> palette;
        for (const char* bone : {"root", "ghost"}) {
            D3DMeshPaletteEntry entry;
            entry.mBoneName = Symbol(bone);
            palette.Add(entry);
        }
        skin.mBonePalettes.Add(palette);
        for (int32_t bone : {0, 1, 7}) {
            MdtSet set;
            set.mAlphaMode = 0;
            set.mBonePaletteIndex = 0;
            set.mBoneMatrixIndex = bone;
            set.mNumPrimitives = 1;
            skin.mTriangleSets.Add(set);
        }
        MdtWriteMesh(mTree.Path(std::string("pack/default/") + kMdtSkinMesh), skin, 1);

        // Set 0 counts -1 triangles (none), set 1 one triangle from index 3.
        D3DMesh none;
        none.mName = kMdtNoneMesh;
        for (int32_t count : {-1, 1}) {
            MdtSet set;
            set.mAlphaMode = 0;
            set.mStartIndex = count > 0 ? 3 : 0;
            set.mNumPrimitives = count;
            none.mTriangleSets.Add(set);
        }
        MdtWriteMesh(mTree.Path(std::string("pack/default/") + kMdtNoneMesh), none, 2);
    }

    void SetUp() override {
        CameraSceneTest::SetUp();
        UseNullGlApi();
        mpAgent = AddAgent(mpScene, "Table", MakeClassSet("mdt_table.prop", {Template(eModuleRenderable)}));
        ASSERT_NE(mpAgent, nullptr);
        mpObject = RenderObject_Mesh::FindForAgent(mpAgent);
        ASSERT_NE(mpObject, nullptr);
        WriteKey(mpAgent, "Render Cull", false);
        mCamera.SetWorldTransform(Transform{Quaternion(), Vector3{0.0f, 0.0f, -10.0f}});
    }
    void TearDown() override {
        mLists.Clear();
        RenderDevice::ResetFrameHeap();
        CameraSceneTest::TearDown();
    }

    void UseMesh(const char* name) { WriteKey(mpAgent, "D3D Mesh", Handle<D3DMesh>(name)); }

    // One collection of the opaque and transparent lists; the added instances by range start.
    std::map<int32_t, MdtAdded> Frame(int32_t pass = 2 | 8) {
        mLists.Clear();
        RenderDevice::ResetFrameHeap();
        RenderObjectInterface::RenderContext context;
        context.mpLists = &mLists;
        context.mPass = pass;
        context.mpCamera = &mCamera;
        mpObject->Render(context);
        std::map<int32_t, MdtAdded> added;
        for (int32_t list = 0; list < RenderInstanceLists::kListCount; ++list)
            for (const K3RenderInst* inst = mLists.GetHead(list); inst; inst = inst->mpNext)
                added[inst->mpDrawRanges ? inst->mpDrawRanges->mStart : -1] = MdtAdded{list, inst};
        return added;
    }

    Agent* mpAgent = nullptr;
    RenderObject_Mesh* mpObject = nullptr;
    Camera mCamera;
    K3RenderInstanceLists mLists;
};

// Lists, pass classes, blending and cull modes of the batch table, then again under a mirroring
// scale: only batches that are not double-sided (or are toon-rendered) turn to culling mode 3.
TEST_F(MeshObjectDrawTest, BatchesGoToTheirListsWithPassClassAndCullMode) {
    UseMesh(kMdtTableMesh);
    struct Expect {
        int32_t mList;
        uint64_t mPassClass;
        uint32_t mBlend;
        uint32_t mCull;
        uint32_t mMirroredCull;
    };
    const Expect expected[kMdtBatchCount] = {
        {1, 3, 0, 2, 3}, // Normal: opaque, class 3
        {1, 2, 0, 2, 3}, // Alpha Test: opaque, class 2, before plain opaque batches
        {3, 1, 0, 2, 3}, // Inverse Alpha Test is blended
        {3, 1, 1, 2, 3}, // Alpha with vertex alpha blends
        {3, 1, 0, 2, 3}, // Alpha demoted to the Normal preset, still in the transparent list
        {1, 3, 0, 1, 1}, // double-sided: no culling
        {1, 3, 0, 2, 3}, // double-sided but toon-rendered: culled
        {3, 1, 1, 2, 3}, // Add
    };
    for (int32_t mirrored = 0; mirrored < 2; ++mirrored) {
        if (mirrored)
            WriteKey(mpAgent, "Render Axis Scale", Vector3{-1.0f, 1.0f, 1.0f});
        const std::map<int32_t, MdtAdded> added = Frame();
        for (int32_t i = 0; i < kMdtBatchCount; ++i) {
            SCOPED_TRACE("batch " + std::to_string(i) + (mirrored ? " mirrored" : ""));
            auto it = added.find(3 * i);
            ASSERT_NE(it, added.end());
            const K3RenderInst& inst = *it->second.mpInstance;
            EXPECT_EQ(it->second.mList, expected[i].mList);
            EXPECT_EQ(inst.mKey >> 62, expected[i].mPassClass);
            EXPECT_EQ(MdtState::GetField(inst.mState, MdtState::eRSBlendEnable), expected[i].mBlend);
            EXPECT_EQ(MdtState::GetField(inst.mState, MdtState::eRSCullMode),
                      mirrored ? expected[i].mMirroredCull : expected[i].mCull);
            EXPECT_EQ(MdtState::GetField(inst.mState, MdtState::eRSColorWriteMask), 7u);
        }
    }

    // A cartoon object adds no opaque colour instances; its transparent ones stay.
    WriteKey(mpAgent, "Render FX Cartoon", true);
    const std::map<int32_t, MdtAdded> cartoon = Frame();
    for (const auto& [start, added] : cartoon)
        EXPECT_NE(added.mList, 1) << "range " << start;
    EXPECT_EQ(cartoon.count(3 * 3), 1u);
}

// The alpha reference saturates into the state byte; NaN gives 0.
TEST_F(MeshObjectDrawTest, AlphaReferenceSaturatesIntoTheStateByte) {
    const struct {
        float mReference;
        uint32_t mByte;
    } cases[] = {
        {0.5f, 127},
        {1.5f, 255},
        {-1.0f, 0},
        {1.0f, 255},
        {0.999f, 254},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 255},
        {-std::numeric_limits<float>::infinity(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RenderObject_Mesh::AlphaRefToByte(c.mReference), c.mByte) << c.mReference;

    // Through a batch: the alpha-test set takes the object's sorted-alpha reference.
    UseMesh(kMdtTableMesh);
    for (const auto& c : cases) {
        mpObject->mSortedAlphaRef = c.mReference;
        mpObject->AddDirtyBits(RenderObject_Mesh::kDirtyRenderState);
        const std::map<int32_t, MdtAdded> added = Frame();
        ASSERT_EQ(added.count(3), 1u);
        EXPECT_EQ(MdtState::GetField(added.at(3).mpInstance->mState, MdtState::eRSAlphaRef), c.mByte) << c.mReference;
    }
}

// Strip ranges of fewer than three indices are skipped, not wrapped to 16-bit counts.
TEST_F(MeshObjectDrawTest, EmptyStripRangesAddNoDrawRange) {
    UseMesh(kMdtTableMesh);
    Frame();
    const std::map<int32_t, MdtAdded> added = Frame(2);
    ASSERT_EQ(added.count(2), 1u);
    const K3DrawRange* range = added.at(2).mpInstance->mpDrawRanges;
    EXPECT_EQ(range->mMode, 5);
    EXPECT_EQ(range->mCount, 2);
    EXPECT_EQ(range->mpNext, nullptr);
}

// A set of fewer than one triangle loads and draws nothing; the set after it draws its triangle.
TEST_F(MeshObjectDrawTest, SetsOfNoTrianglesAddNoDrawRange) {
    ConsoleCapture console;
    UseMesh(kMdtNoneMesh);
    const std::map<int32_t, MdtAdded> added = Frame(2);
    ASSERT_EQ(mpObject->GetBaseMeshInstance().mTriangleSets.GetSize(), 2) << "the mesh loads";
    ASSERT_EQ(added.count(3), 1u);
    const K3DrawRange* range = added.at(3).mpInstance->mpDrawRanges;
    EXPECT_EQ(range->mCount, 1);
    EXPECT_EQ(range->mpNext, nullptr);
    for (const auto& [start, batch] : added) {
        if (start == 3)
            continue;
        EXPECT_EQ(batch.mpInstance->mpDrawRanges, nullptr) << "range " << start;
    }
    for (const CapturedLine& line : console.Lines())
        EXPECT_GT(line.mLevel, kConsoleLevelWarning) << line.mText;
}

// A joint the skeleton lacks, or a bone index outside the palette, gives the identity bone, with
// one "Render" line for the mesh however many frames are drawn.
TEST_F(MeshObjectDrawTest, MissingJointsTakeTheIdentityBoneWithOneLine) {
    Ptr<Skeleton> skeleton(new Skeleton());
    for (const char* joint : {"arm", "root"}) {
        Skeleton::Entry entry;
        entry.mJointName = Symbol(joint);
        skeleton->mEntries.Add(entry);
    }
    auto* pose = new SkeletonInstance();
    pose->SetSkeleton(skeleton.Get());
    pose->GetNode(1)->mLocalXform.mTrans = Vector3{5.0f, 0.0f, 0.0f};
    pose->GetNode(1)->Invalidate();
    ASSERT_NE(mpAgent->GetNode()->AddObjData<SkeletonInstance>(pose, Symbol()), nullptr);

    ConsoleCapture console;
    UseMesh(kMdtSkinMesh);
    std::vector<const K3RenderInst*> batches;
    for (int32_t frame = 0; frame < 2; ++frame) {
        Frame(2);
        batches.clear();
        for (const K3RenderInst* inst = mLists.GetHead(1); inst; inst = inst->mpNext)
            batches.insert(batches.begin(), inst); // the list is newest first
    }
    ASSERT_EQ(batches.size(), 3u);
    const RenderObject_Mesh::MeshInstance& instance = mpObject->GetBaseMeshInstance();
    ASSERT_EQ(instance.mTriangleSets.GetSize(), 3);
    EXPECT_EQ(instance.mTriangleSets[0].mBoneMatrixSetIndex, 1);
    EXPECT_EQ(instance.mTriangleSets[1].mBoneMatrixSetIndex, -1);
    EXPECT_EQ(instance.mTriangleSets[2].mBoneMatrixSetIndex, -1);
    const float expectedX[3] = {5.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < 3; ++i) {
        const auto* matrices = static_cast<const K3EffectMatricesInterface*>(batches[size_t(i)]->mInterfaces[0]);
        ASSERT_NE(matrices, nullptr);
        EXPECT_FLOAT_EQ(matrices->mWorldMatrix(3, 0), expectedX[i]) << "set " << i;
        EXPECT_FLOAT_EQ(matrices->mWorldMatrix(0, 0), 1.0f) << "set " << i; // never a zero bone
    }
    int32_t lines = 0;
    for (const CapturedLine& line : console.Lines())
        lines += line.Category() == kConsoleCategoryRender && line.mText.find(kMdtSkinMesh) != std::string::npos;
    EXPECT_EQ(lines, 1);
}

// Once built, a frame of the same object takes nothing from the engine heap.
TEST_F(MeshObjectDrawTest, SteadyFrameMakesNoEngineHeapAllocation) {
    UseMesh(kMdtTableMesh);
    Frame();
    Frame();
    const uint64_t before = EngineHeap::GetAllocationCount();
    mLists.Clear();
    RenderDevice::ResetFrameHeap();
    RenderObjectInterface::RenderContext context;
    context.mpLists = &mLists;
    context.mPass = 2 | 8;
    context.mpCamera = &mCamera;
    mpObject->Render(context);
    EXPECT_EQ(EngineHeap::GetAllocationCount(), before);
    EXPECT_GT(mLists.GetCount(1) + mLists.GetCount(3), 0);
}
