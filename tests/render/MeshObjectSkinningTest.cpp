// The mesh render object's deformation layer: inputs gathered from the mesh instance and a mesh read
// from bytes of the engine's own mesh writer, the frame guard, vertex-animation samples, the toon
// outline size and the static outline vertices.
#include "../scene/CameraFixture.h"

#include "animation/Animation.h"
#include "animation/AnimationMixer.h"
#include "animation/K3VertexSampleData.h"
#include "core/FastTempAllocator.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/FrameClock.h"
#include "core/IK3Allocator.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "render/D3DMesh.h"
#include "render/D3DMeshFile.h"
#include "render/GlApi.h"
#include "render/K3VertexBuffer.h"
#include "render/RenderObject_Mesh.h"
#include "render/PlatformViewServices.h"

#include <cmath>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

namespace {

// Both strides follow from the layouts below. Twelve position bytes, three normal bytes padded to
// 16 and two weight floats make 24. The tangent layout leaves bytes 12 to 15 unused, puts normal
// and tangent at 16 and 20, and ends with the weights at 24, which makes 32.
constexpr int32_t kMeshSkinNormalStride = 24;
constexpr int32_t kMeshSkinTangentStride = 32;

// One vertex of the software-skinning stream.
struct MeshSkinVertex {
    // Normals and tangents are signed bytes in which 127 stands for 1.0. The weights count only
    // where a run has more than one bone: the bar's second vertex carries 0 and 0 and still
    // follows bone 1 in full.
    float mPos[3];
    int8_t mNormal[3];
    int8_t mTangent[3];
    float mW0;
    float mW1;
};

// The skinning stream bytes in the normal layout (normal at 12, weights at 16) or the tangent layout
// (normal at 16, tangent at 20, weights at 24).
MeshFileBuffer MeshSkinStream(const std::vector<MeshSkinVertex>& vertices, bool tangent) {
    const int32_t stride = tangent ? kMeshSkinTangentStride : kMeshSkinNormalStride;
    const int32_t normal = tangent ? 16 : 12, weights = tangent ? 24 : 16;
    MeshFileBuffer b;
    b.mbPresent = true;
    b.mCount = int32_t(vertices.size());
    b.mVertSize = stride;
    b.mType = 13;
    b.mUsage = K3VertexBuffer::eUsageMemory;
    // The array index tells the skinning what a component is, and the offset tells it where to
    // read: 0 is the position, 2 the normal, 3 the weights and 7 the tangent. Slot 7 stays empty
    // in the normal layout, so a reader can tell the two layouts apart by it.
    b.mComponents[0] = K3VertexComponent{0, 3, K3VertexComponent::eVTypeFloat};
    b.mComponents[2] = K3VertexComponent{uint32_t(normal), 3, K3VertexComponent::eVTypeS8};
    if (tangent)
        b.mComponents[7] = K3VertexComponent{20, 3, K3VertexComponent::eVTypeS8};
    b.mComponents[3] = K3VertexComponent{uint32_t(weights), 2, K3VertexComponent::eVTypeFloat};
    // Zero-filled first, so that the padding bytes the loop skips have a fixed value in the
    // serialized mesh.
    b.mData.assign(vertices.size() * size_t(stride), 0);
    for (size_t i = 0; i < vertices.size(); ++i) {
        uint8_t* v = b.mData.data() + i * size_t(stride);
        memcpy(v, vertices[i].mPos, 12);
        for (int c = 0; c < 3; ++c) {
            v[normal + c] = uint8_t(vertices[i].mNormal[c]);
            if (tangent)
                v[20 + c] = uint8_t(vertices[i].mTangent[c]);
        }
        memcpy(v + weights, &vertices[i].mW0, 4);
        memcpy(v + weights + 4, &vertices[i].mW1, 4);
    }
    return b;
}

// A run covers the next `count` vertices of the stream, so the runs of a mesh must be added in
// vertex order and their counts must add up to the vertex count. The bones are indices into the
// mesh instance's bone map, not skeleton nodes.
D3DMeshSkinningEntry MeshSkinRun(uint32_t count, std::initializer_list<unsigned short> bones) {
    D3DMeshSkinningEntry run;
    run.mNumVerts = count;
    run.mBoneCount = uint32_t(bones.size());
    int32_t i = 0;
    for (unsigned short bone : bones)
        run.mBoneIndex[i++] = bone;
    return run;
}

// The two-bone bar: (1,0,0) half on each bone, (2,0,0) on bone 1 alone. Bones 0 and 1 sit in the
// mesh instance's bone map at 0 and 1.
void MeshSkinMakeBar(D3DMesh& members) {
    members.mName = "skinbar.d3dmesh";
    members.mBoundingBox.mMin = Vector3{0.0f, -0.25f, -0.25f};
    members.mBoundingBox.mMax = Vector3{2.0f, 0.25f, 0.25f};
    members.mSkinningData.Add(MeshSkinRun(1, {0, 1}));
    members.mSkinningData.Add(MeshSkinRun(1, {1}));
    for (const char* bone : {"bar_root", "bar_tip"}) {
        D3DMeshBoneEntry entry;
        entry.mBoneName = Symbol(bone);
        // Read before the Add on the next line, so the size is the entry's own index: 0 for
        // "bar_root" and 1 for "bar_tip".
        entry.mTextureIndex = uint32_t(members.mBoneData.GetSize());
        members.mBoneData.Add(entry);
    }
}

const std::vector<MeshSkinVertex> kMeshSkinBarVertices = {
    {{1.0f, 0.0f, 0.0f}, {127, 0, 0}, {0, 127, 0}, 0.5f, 0.5f},
    {{2.0f, 0.0f, 0.0f}, {0, 127, 0}, {0, 0, 127}, 0.0f, 0.0f},
};

// A reading of the bytes, as the cache would load them; null when the mesh does not read.
D3DMesh* MeshSkinRead(std::vector<uint8_t> bytes, const char* name) {
    // The file is given a pointer into `bytes`. Taking the vector by value provides a writable
    // copy that lives until the function returns, longer than the stream that reads it.
    FileInterface_MemBuffer file;
    file.Init(bytes.data(), int32_t(bytes.size()), 0, false);
    file.SetName(name);
    MetaStream stream;
    if (!stream.OpenFile(&file, MetaStream::eModeRead))
        return nullptr;
    auto* mesh = new D3DMesh();
    // Both conditions are needed, as the operation's result and the stream's error state are
    // separate answers. On either failure the half-read mesh is deleted here; on success the
    // caller takes it over.
    if (PerformMetaOperation(mesh, GetD3DMeshDescription(), nullptr, eMetaOpSerialize, &stream) != eOpDone ||
        stream.HasError()) {
        delete mesh;
        return nullptr;
    }
    return mesh;
}

// The vertex mixers are typed on the heap-allocated sample, and the recording value must describe
// itself with exactly this type. The sample handed over during a deformation may still come from
// another allocator, which is why the value looks at the record's own allocator pointer.
template <class D>
using MeshSkinSample = K3VertexBufferSample<D, K3HeapAllocator>;

// A vertex-sample value giving a known sample with a known contribution, and recording how it was
// asked.
template <class D>
class MeshSkinRecordingValue final : public AnimationValueInterfaceBase {
public:
    MeshSkinRecordingValue(std::vector<Vector3> sample, float contribution)
        : AnimationValueInterfaceBase(Symbol("recorded vertices")), mSample(std::move(sample)),
          mContribution(contribution) {}

    // The sample's own description, as the vertex mixers accept only values of their kind.
    TypeDescription* GetValueDescription() override { return ::GetTypeDescription<MeshSkinSample<D>>(); }
    void ComputeValue(void* output, PlaybackController*, const float* weight, float time) override {
        auto& out = *static_cast<AnimatedValueOutput<MeshSkinSample<D>>*>(output);
        ++mCalls;
        mTime = time;
        // A null weight is recorded as -1, so it can be told apart from an explicit weight of 1,
        // although both scale the contribution alike below.
        mWeight = weight ? *weight : -1.0f;
        mCountOnEntry = out.mValue.GetCount();
        mContributionOnEntry = out.mContribution;
        K3VertexSampleDataBase* record = out.mValue.GetWritableData();
        // A missing record also gives false here, so this flag means something only together with
        // the count taken on entry.
        mbOnHeap = record && record->mpAllocator == GetK3SampleHeapAllocator();
        // Stops at the shorter of the record and the known sample. The positions case supplies two
        // vectors for a one-vertex animation, so (9, 9, 9) stays out unless the record is larger
        // than it should be.
        for (int32_t j = 0; record && j < record->mNumVerts && j < int32_t(mSample.size()); ++j)
            memcpy(K3VertexSampleDataBase::GetElement(record, j), &mSample[size_t(j)], sizeof(Vector3));
        out.mContribution = mContribution * (weight ? *weight : 1.0f);
    }

    std::vector<Vector3> mSample;
    float mContribution;
    // The starting values differ from what the checks expect after a call, so a value that was
    // never asked fails them instead of passing by chance.
    int32_t mCalls = 0;
    float mTime = -1.0f;
    float mWeight = 0.0f;
    int32_t mCountOnEntry = -1;
    float mContributionOnEntry = -1.0f;
    bool mbOnHeap = true;
};

// Answers whether the context is OpenGL ES 2.0 as the test says.
class MeshSkinViewServices final : public PlatformViewServices {
public:
    bool IsGLES2Context() override { return mbGLES2; }
    bool mbGLES2 = true;
};

// Goes through memcpy because the vertex data is a plain byte array, which may not be read through
// a float pointer.
float MeshSkinFloat(const K3VertexBuffer& b, int32_t vertex, int32_t offset) {
    float f;
    memcpy(&f, b.GetData() + size_t(vertex) * size_t(b.GetVertSize()) + offset, 4);
    return f;
}

// The cast to int8_t restores the sign: a stored byte of 129 reads as -127.
int32_t MeshSkinByte(const K3VertexBuffer& b, int32_t vertex, int32_t offset) {
    return int8_t(b.GetData()[size_t(vertex) * size_t(b.GetVertSize()) + offset]);
}

int32_t MeshSkinS16(const uint8_t* data, int32_t stride, int32_t vertex, int32_t offset) {
    int16_t v;
    memcpy(&v, data + size_t(vertex) * size_t(stride) + offset, 2);
    return v;
}

// A rotation of 90 degrees about z has the sine and cosine of 45 degrees in z and w, so it carries
// (1, 0, 0) to (0, 1, 0) and (0, 1, 0) to (-1, 0, 0).
const Quaternion kMeshSkinQuarterTurnZ{0.0f, 0.0f, float(std::sqrt(0.5)), float(std::sqrt(0.5))};

} // namespace

// Each test skins a real RenderObject_Mesh directly, without rendering. UseMesh or UseBar gives
// the object a mesh, Skin deforms it with the two transforms in mSkeleton, and the results are
// read back from the instance's vertex buffer. Tests that loop over cases call ResetObject first,
// so no case sees the buffers, bone map or frame guard of the one before.
class MeshObjectSkinningTest : public CameraSceneTest {
protected:
    void SetUp() override {
        // The order matters: the base fixture provides the scene the object is made with, and the
        // null GL backend and the view services must be in place before an object can ask for
        // either.
        CameraSceneTest::SetUp();
        UseNullGlApi();
        mpPreviousView = PlatformViewServices::Install(&mView);
        ResetObject();
    }
    // A fresh render object, the skeleton back to its pose and the view back to OpenGL ES 2.0.
    void ResetObject() {
        // On the first call from SetUp the pointer is null and the delete does nothing.
        delete mpObject;
        mpObject = new RenderObject_Mesh(mpScene);
        mSkeleton[0] = Transform();
        mSkeleton[1] = Transform{kMeshSkinQuarterTurnZ, Vector3()};
        mView.mbGLES2 = true;
    }
    void TearDown() override {
        // The object was made with the scene, so it goes before the base fixture's teardown; the
        // earlier view is put back so that later tests don't use mView after this fixture is gone.
        delete mpObject;
        PlatformViewServices::Install(mpPreviousView);
        CameraSceneTest::TearDown();
    }

    // The mesh in the cache under its name; the base instance points at it with bones 0 and 1 mapped
    // to present skeleton nodes and to bone transforms 0 and 1.
    // Each mesh gets a name of its own, as a case may make several.
    D3DMesh* UseMesh(const D3DMesh& members, const MeshFileBuffers& buffers) {
        // Writes the mesh to bytes and reads it back, so the object works on what the loader
        // produces and not on the hand-filled members. Call it once per object: the bone map and
        // skeleton nodes are appended to, and a second call would leave four entries.
        D3DMesh named(members);
        // The number goes in front, as in "0_skinbar.d3dmesh". ResetObject leaves the counter
        // alone, because meshes of earlier cases stay in the cache under their names.
        named.mName = String((std::to_string(mMeshCount++) + "_" + members.mName.c_str()).c_str());
        const std::vector<uint8_t> bytes = MakeMeshFileBytes(named, buffers);
        EXPECT_FALSE(bytes.empty());
        D3DMesh* mesh = MeshSkinRead(bytes, named.mName.c_str());
        // A fatal assertion needs a function returning void, so the failure is recorded here and
        // null goes back to the caller, which asserts on it. The instance is untouched at that
        // point.
        EXPECT_NE(mesh, nullptr);
        if (!mesh)
            return nullptr;
        HandleObjectInfo* info = ObjectCache::Get()->AddObject(named.mName, mesh, GetD3DMeshDescription());
        // Keeps the cache from dropping the mesh while the test still uses the raw pointer
        // returned below.
        info->SetNonPurgable(true);
        MeshInstance& instance = Instance();
        instance.mhD3DMesh = Handle<D3DMesh>(info);
        for (int i = 0; i < 2; ++i) {
            instance.mBoneMap.Add(i);
            mpObject->mSkeletonNodes.Add(SkinNodeRecord{});
        }
        return mesh;
    }
    D3DMesh* UseBar(bool tangent = false, uint32_t extraFlags = 0) {
        D3DMesh members;
        MeshSkinMakeBar(members);
        members.mFlags.Set(extraFlags);
        MeshFileBuffers buffers;
        buffers.mStreams[D3DMesh::kSlotSoftwareSkinning] = MeshSkinStream(kMeshSkinBarVertices, tangent);
        return UseMesh(members, buffers);
    }
    // True means that vertices were written by this call. False covers both a missing input and a
    // second call in the same frame, so a test that expects false has to rule out the other cause.
    bool Skin() { return mpObject->UpdateSoftwareSkinning(Instance(), mSkeleton, 2); }

    using MeshInstance = RenderObject_Mesh::MeshInstance;
    MeshInstance& Instance() { return mpObject->GetBaseMeshInstance(); }
    // Dereferences the buffer, which exists only after a deformation has made it; check Skin() or
    // the pointer first.
    K3VertexBuffer& Target() { return *Instance().mSkinnedVertexBuffer; }

    MeshSkinViewServices mView;
    PlatformViewServices* mpPreviousView = nullptr;
    RenderObject_Mesh* mpObject = nullptr;
    Transform mSkeleton[2];
    int32_t mMeshCount = 0;
};

TEST_F(MeshObjectSkinningTest, TwoBoneBarDeformsIntoATargetTheObjectMakes) {
    struct Case {
        const char* mpName;
        bool mbTangent;
        int32_t mStride;
        int32_t mNormalOffset;
    };
    const Case cases[] = {{"normal layout", false, kMeshSkinNormalStride, 12},
                          {"tangent layout", true, kMeshSkinTangentStride, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        // Needed for more than tidiness: both cases run in the same frame, and the frame guard of
        // the first object would refuse the second deformation.
        ResetObject();
        ASSERT_NE(UseBar(c.mbTangent), nullptr);
        ASSERT_TRUE(Skin());
        ASSERT_NE(Instance().mSkinnedVertexBuffer, nullptr);
        EXPECT_EQ(Target().GetNumVerts(), 2);
        EXPECT_EQ(Target().GetVertSize(), c.mStride);
        EXPECT_EQ(Target().GetUsage(), K3VertexBuffer::eUsageMemory);
        // Weights are an input of the skinning only. Dropping them leaves the stride unchanged, as
        // the target keeps the source's layout.
        EXPECT_EQ(Target().GetComponent(3).mCount, 0u); // no weights in the deformed vertices
        // (1,0,0) half on each bone lands at (0.5, 0.5, 0); (2,0,0) on the turned bone at (0, 2, 0).
        const float expected[2][3] = {{0.5f, 0.5f, 0.0f}, {0.0f, 2.0f, 0.0f}};
        // Normals: (1,0,0) half turned is (0.5, 0.5, 0), unnormalised; (0,1,0) turned is (-1, 0, 0).
        const int32_t normals[2][3] = {{63, 63, 0}, {-127, 0, 0}};
        // Tangents: (0,1,0) half turned is (-0.5, 0.5, 0); (0,0,1) stays.
        const int32_t tangents[2][3] = {{-63, 63, 0}, {0, 0, 127}};
        for (int32_t v = 0; v < 2; ++v)
            for (int32_t a = 0; a < 3; ++a) {
                EXPECT_NEAR(MeshSkinFloat(Target(), v, 4 * a), expected[v][a], 1e-6) << "vertex " << v;
                // Half of 127 is 63.5, so the byte depends on how the conversion rounds; a
                // tolerance of 1 accepts either neighbour.
                EXPECT_NEAR(MeshSkinByte(Target(), v, c.mNormalOffset + a), normals[v][a], 1) << "vertex " << v;
                if (c.mbTangent) {
                    EXPECT_NEAR(MeshSkinByte(Target(), v, 20 + a), tangents[v][a], 1) << "vertex " << v;
                }
            }
        EXPECT_FALSE(mpObject->mbPositionsCompressed);
        EXPECT_FALSE(Instance().mbPositionsAnimated);
    }
}

TEST_F(MeshObjectSkinningTest, DeformsOncePerFrame) {
    ASSERT_NE(UseBar(), nullptr);
    // The deformation may take temporary memory but has to give it all back before it returns, so
    // the mark must be the same afterwards.
    const int64_t before = FastTempAllocator::GetMark();
    ASSERT_TRUE(Skin());
    EXPECT_EQ(FastTempAllocator::GetMark(), before);
    EXPECT_EQ(Instance().mLastSkinningFrame, FrameClock::GetFrameNumber());
    // The pose changes, but this frame's vertices are already made.
    mSkeleton[1].mRot = Quaternion();
    EXPECT_FALSE(Skin());
    // Still the turned pose, (0, 2, 0). Had the second call deformed again with the identity, y
    // would be 0.
    EXPECT_NEAR(MeshSkinFloat(Target(), 1, 4), 2.0f, 1e-6);
    Frame();
    // In the new frame the changed pose takes effect: bone 1 is now the identity and the vertex is
    // back at (2, 0, 0).
    ASSERT_TRUE(Skin());
    EXPECT_NEAR(MeshSkinFloat(Target(), 1, 0), 2.0f, 1e-6);
    EXPECT_NEAR(MeshSkinFloat(Target(), 1, 4), 0.0f, 1e-6);
}

TEST_F(MeshObjectSkinningTest, NoMeshOrNoSkinningStreamWritesNothing) {
    // No mesh at all.
    EXPECT_FALSE(Skin());
    EXPECT_EQ(Instance().mSkinnedVertexBuffer, nullptr);
    // A mesh without the software-skinning stream, next frame.
    Frame();
    D3DMesh members;
    members.mName = "rigid.d3dmesh";
    ASSERT_NE(UseMesh(members, MeshFileBuffers{}), nullptr);
    // The frame has moved on since the first call, so this false can only come from the missing
    // stream and not from the frame guard.
    EXPECT_FALSE(Skin());
    EXPECT_EQ(Instance().mSkinnedVertexBuffer, nullptr);
}

// Vertex animations blend into the animated vertices before skinning (identity bones here).
TEST_F(MeshObjectSkinningTest, VertexAnimationsBlendByTheirContribution) {
    // One row describes the mesh's animated range, the contribution both values answer with, which
    // of the two mixers exist, and the expected vertex 1.
    struct Case {
        const char* mpName;
        int32_t mAnimatedVertexCount;
        float mContribution;
        bool mbPositions;
        bool mbNormals;
        Vector3 mExpectedPosition; // vertex 1
        int32_t mExpectedNormal[3];
        bool mbAnimated;
        int32_t mNumVertices = 1; // of the animation, from vertex 1
    };
    // Vertex 1 is (2, 0, 0) with normal (0, 1, 0); the samples are (2, 0, 4) and (1, 0, 0).
    const Case cases[] = {
        {"half way", 2, 0.5f, true, true, {2.0f, 0.0f, 2.0f}, {89, 89, 0}, true},
        {"all the way", 2, 1.0f, true, true, {2.0f, 0.0f, 4.0f}, {127, 0, 0}, true},
        {"positions only", 2, 0.5f, true, false, {2.0f, 0.0f, 2.0f}, {0, 127, 0}, true},
        {"contribution at the threshold", 2, 1e-6f, true, true, {2.0f, 0.0f, 0.0f}, {0, 127, 0}, false},
        {"no animated vertices", 0, 1.0f, true, true, {2.0f, 0.0f, 0.0f}, {0, 127, 0}, false},
        {"a count below 0 means none", -1, 1.0f, true, true, {2.0f, 0.0f, 0.0f}, {0, 127, 0}, false},
        // The samples stop at the last animated vertex, whatever the record claims.
        {"a count past the animated vertices", 2, 0.5f, true, true, {2.0f, 0.0f, 2.0f}, {89, 89, 0}, true, 1 << 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        ResetObject();
        mSkeleton[1].mRot = Quaternion();
        D3DMesh members;
        MeshSkinMakeBar(members);
        members.mAnimatedVertexCount = c.mAnimatedVertexCount;
        D3DMeshVertexAnimation animation;
        // The range starts at vertex 1, so element 0 of a sample belongs to vertex 1. With two
        // animated vertices there is room for one element, and the claimed 1 << 28 is cut down to
        // 2 - 1 = 1.
        animation.mName = Symbol("bulge");
        animation.mStartIndex = 1;
        animation.mNumVertices = c.mNumVertices;
        members.mVertexAnimations.Add(animation);
        MeshFileBuffers buffers;
        buffers.mStreams[D3DMesh::kSlotSoftwareSkinning] = MeshSkinStream(kMeshSkinBarVertices, false);
        ASSERT_NE(UseMesh(members, buffers), nullptr);

        RenderObject_Mesh::VertexAnimationInstance* values = Instance().mVertexAnimationInstances.AddDefault();
        ASSERT_NE(values, nullptr);
        // The mixers hold the values without owning them; without a controller they are computed at
        // time 0 and weight 1.
        std::unique_ptr<MeshSkinRecordingValue<K3PositionSampleData>> positions(
            c.mbPositions ? new MeshSkinRecordingValue<K3PositionSampleData>(
                                {Vector3{2.0f, 0.0f, 4.0f}, Vector3{9.0f, 9.0f, 9.0f}}, c.mContribution)
                          : nullptr);
        std::unique_ptr<MeshSkinRecordingValue<K3NormalSampleData>> normals(
            c.mbNormals ? new MeshSkinRecordingValue<K3NormalSampleData>({Vector3{1.0f, 0.0f, 0.0f}}, c.mContribution)
                        : nullptr);
        // A mixer is made only where the case has a value for it. In "positions only" the normal
        // mixer stays null, and the skinning must then leave the normals as they are.
        if (positions) {
            values->mpPositionMixer = new AnimationMixer<MeshSkinSample<K3PositionSampleData>>();
            values->mpPositionMixer->AddEntry(nullptr, positions.get());
        }
        if (normals) {
            values->mpNormalMixer = new AnimationMixer<MeshSkinSample<K3NormalSampleData>>();
            values->mpNormalMixer->AddEntry(nullptr, normals.get());
        }

        // Samples and animated vertices are temporary, so both the main and the scratch mark have
        // to return to where they were, also in the cases where nothing moves.
        const int64_t mark = FastTempAllocator::GetMark();
        const int64_t scratchMark = FastTempAllocator::GetScratchMark();
        ASSERT_TRUE(Skin());
        EXPECT_EQ(FastTempAllocator::GetMark(), mark);
        EXPECT_EQ(FastTempAllocator::GetScratchMark(), scratchMark);

        EXPECT_NEAR(MeshSkinFloat(Target(), 1, 0), c.mExpectedPosition.x, 1e-6);
        EXPECT_NEAR(MeshSkinFloat(Target(), 1, 4), c.mExpectedPosition.y, 1e-6);
        EXPECT_NEAR(MeshSkinFloat(Target(), 1, 8), c.mExpectedPosition.z, 1e-6);
        // The blended normal is brought back to unit length, unlike a skinned one. Half way
        // between (0, 1, 0) and (1, 0, 0) lies (0.5, 0.5, 0), which becomes (0.707, 0.707, 0) and
        // is stored as 89 rather than 63.
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(MeshSkinByte(Target(), 1, 12 + a), c.mExpectedNormal[a], 1) << "axis " << a;
        // Vertex 0 lies outside the animation's range.
        EXPECT_NEAR(MeshSkinFloat(Target(), 0, 0), 1.0f, 1e-6);
        EXPECT_NEAR(MeshSkinFloat(Target(), 0, 8), 0.0f, 1e-6);
        EXPECT_EQ(Instance().mbPositionsAnimated, c.mbAnimated);
        // Having a normal mixer is not enough; its contribution must also lie above the threshold.
        // At exactly 1e-6 both flags stay false.
        EXPECT_EQ(Instance().mbNormalsAnimated, c.mbAnimated && c.mbNormals);

        // Each row of the table supplies positions, and the checks from here on read `positions`
        // without testing it. A row without positions would need a guard like the one for the
        // normals below.
        if (c.mAnimatedVertexCount <= 0) {
            EXPECT_EQ(positions->mCalls, 0); // nothing to move: the values are not asked
            continue;
        }
        // Asked once, at time 0 with weight 1, into a fresh temporary sample of the animation's size.
        EXPECT_EQ(positions->mCalls, 1);
        // The threshold row passes here too: the value is asked once, and only the contribution it
        // answers with shows that there is nothing to blend.
        EXPECT_EQ(positions->mTime, 0.0f);
        EXPECT_EQ(positions->mWeight, 1.0f);
        EXPECT_EQ(positions->mCountOnEntry, 1);
        // The contribution starts at 0, so a value that leaves the output alone would move
        // nothing.
        EXPECT_EQ(positions->mContributionOnEntry, 0.0f);
        EXPECT_FALSE(positions->mbOnHeap);
        if (normals) {
            EXPECT_EQ(normals->mCalls, 1);
            EXPECT_EQ(normals->mCountOnEntry, 1);
        }
    }
}

TEST_F(MeshObjectSkinningTest, ToonMeshesPackOutlinePositionsOnlyWithoutOpenGLES2) {
    struct Case {
        const char* mpName;
        bool mbToon;
        bool mbGLES2;
        bool mbCompressed;
    };
    const Case cases[] = {
        {"toon on ES-CM 1.1", true, false, true},
        {"toon on ES 2.0", true, true, false},
        {"plain on ES-CM 1.1", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        ResetObject();
        mView.mbGLES2 = c.mbGLES2;
        // Set directly, because UpdateToonOutlineSize is not called here. The skinning reads the
        // stored size to widen the bounds.
        mpObject->mToonOutlineScale = 0.1f;
        ASSERT_NE(UseBar(false, c.mbToon ? D3DMesh::eToonRendering : 0u), nullptr);
        ASSERT_TRUE(Skin());
        EXPECT_EQ(mpObject->mbPositionsCompressed, c.mbCompressed);
        // -1 is neither a possible factor nor the expected offset, so it shows whether
        // SetOutlineDecompression wrote anything.
        float decompress[2] = {-1.0f, -1.0f};
        mpObject->SetOutlineDecompression(decompress);
        if (!c.mbCompressed) {
            EXPECT_EQ(decompress[0], -1.0f); // left alone
            EXPECT_NEAR(MeshSkinFloat(Target(), 1, 4), 2.0f, 1e-6);
            continue;
        }
        // Bounds -0.5..2 under both bones, widened by the outline size: -0.6..2.1.
        const float scale = 61440.0f / 2.7f, centre = 0.75f;
        // One scale and one offset serve all three axes. The bounds -0.6 to 2.1 have the centre
        // 0.75 and the half width 1.35, so the ends land on 1.35 × 61440 / 2.7 = 30720 either way,
        // inside the int16 range.
        EXPECT_NEAR(mpObject->mCompressedPositionScale, scale, 0.05f);
        EXPECT_NEAR(mpObject->mCompressedPositionOffset, centre, 1e-5f);
        // The pair undoes the packing as stored × [0] + [1]. An x of 0.5 is stored as about (0.5 -
        // 0.75) × 22755.6 = -5689 and comes back as 0.5.
        EXPECT_NEAR(decompress[0], 1.0f / scale, 1e-9f);
        EXPECT_NEAR(decompress[1], centre, 1e-5f);
        EXPECT_EQ(Target().GetComponent(0).mType, K3VertexComponent::eVTypeS16);
        const float expected[2][3] = {{0.5f, 0.5f, 0.0f}, {0.0f, 2.0f, 0.0f}};
        for (int32_t v = 0; v < 2; ++v)
            for (int32_t a = 0; a < 3; ++a) {
                const float back =
                    float(MeshSkinS16(Target().GetData(), Target().GetVertSize(), v, 2 * a)) * decompress[0] +
                    decompress[1];
                // The tolerance is two int16 steps, about 0.00009 units, which leaves room for
                // rounding in the packing and in the float arithmetic.
                EXPECT_NEAR(back, expected[v][a], 2.0f / scale) << "vertex " << v << " axis " << a;
            }
    }
}

TEST_F(MeshObjectSkinningTest, OutlineSizeFollowsTheCameraAtTheMeshCentre) {
    Agent* cameraAgent = AddAgent(mpScene, "OutlineCam",
                                  MakeClassSet("outline_cam.prop", {Template(eModuleCamera)},
                                               "Field of View | float | 60\nClip Plane - Near | float | 0.1\n"
                                               "Clip Plane - Far | float | 100\n"));
    ASSERT_NE(cameraAgent, nullptr);
    // Makes this the scene's current camera, which the outline size is measured against; the
    // assertion below confirms it before any size is compared.
    WriteKey(cameraAgent, "Camera Push", true);
    Camera* camera = CameraOf(cameraAgent);
    ASSERT_EQ(mpScene->GetCamera(), camera);
    Agent* agent = CreateAgentInScene(mpScene, String("OutlinedBar"), MakeClassSet("outlined_bar.prop", {}, ""),
                                      Vector3{0.0f, 0.0f, 10.0f}, Quaternion(), false);
    ASSERT_NE(agent, nullptr);
    mpObject->mpAgent = agent; // as SetAgent leaves it, without the key bindings
    mpScene->AddRenderObject(mpObject);
    D3DMesh* mesh = UseBar();
    ASSERT_NE(mesh, nullptr);
    mesh->mToonOutlineSize = 2.0f;

    struct Case {
        const char* mpName;
        Vector3 mAgentPosition;
        float mMin;
        float mMax;
    };
    const Case cases[] = {
        {"unclamped", {0.0f, 0.0f, 10.0f}, 0.0f, 0.0f},
        {"moved since the last read", {0.0f, 3.0f, 30.0f}, 0.0f, 0.0f},
        {"nearer than the least depth", {0.0f, 0.0f, 10.0f}, 20.0f, 0.0f},
        {"farther than the greatest depth", {0.0f, 0.0f, 30.0f}, 0.0f, 15.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        // Reads the transform before the move, so the node has worked out its old position. The
        // size must then come from the new one and not from that earlier result.
        agent->GetNode()->GetGlobalTransform();
        agent->GetNode()->SetWorldPosition(c.mAgentPosition);
        mesh->mToonMinZConstOutlineSize = c.mMin;
        mesh->mToonMaxZConstOutlineSize = c.mMax;
        // The world centre: the box centre (1, 0, 0) carried by the agent.
        const Vector3 centre = c.mAgentPosition + Vector3{1.0f, 0.0f, 0.0f};
        // With both limits 0 the plain pixel scale is expected, and one non-zero limit is enough
        // for the clamped one. Note the argument order: the greatest depth comes before the least.
        const float pixelScale = c.mMin != 0.0f || c.mMax != 0.0f ? camera->GetPixelScaleClamped(centre, c.mMax, c.mMin)
                                                                  : camera->GetPixelScale(centre);
        // With a pixel scale of 0 the expected size would be 0 as well, and the comparison below
        // would prove nothing.
        ASSERT_NE(pixelScale, 0.0f);
        const float size = mpObject->UpdateToonOutlineSize(Instance());
        EXPECT_NEAR(size, 2.0f * pixelScale * 0.03f, 1e-6f * std::fabs(pixelScale));
        // The result is also stored in the object, where the skinning and the static outline pick
        // it up. It has to be updated before either of them runs in a frame.
        EXPECT_EQ(mpObject->mToonOutlineScale, size);
    }
}

// Interleaved vertices of a static mesh: 3 int16 positions, normal bytes at 10-12, stride 14.
class MeshObjectStaticOutlineTest : public MeshObjectSkinningTest {
protected:
    // Positions are already packed to int16 as in the mesh file, so the expected outlines are in
    // these steps and not in world units.
    struct StaticVertex {
        int16_t mPos[3];
        int8_t mNormal[3];
    };

    void UseStatic(const std::vector<StaticVertex>& vertices) {
        D3DMesh members;
        members.mName = "statue.d3dmesh";
        members.mBoundingBox.mMin = Vector3{-1.0f, -1.0f, -1.0f}; // coordinates -1..1: scale 30720
        members.mBoundingBox.mMax = Vector3{1.0f, 1.0f, 1.0f};
        MeshFileBuffers buffers;
        MeshFileBuffer& b = buffers.mStreams[D3DMesh::kSlotInterleaved];
        b.mbPresent = true;
        b.mCount = int32_t(vertices.size());
        b.mVertSize = 14;
        b.mType = 0;
        b.mUsage = K3VertexBuffer::eUsageMemory;
        b.mComponents[0] = K3VertexComponent{0, 3, K3VertexComponent::eVTypeS16};
        b.mComponents[2] = K3VertexComponent{10, 3, K3VertexComponent::eVTypeS8};
        // The filler is not zero, so reading the unused bytes 6 to 9 or 13 by mistake would show
        // up in the results.
        b.mData.assign(vertices.size() * 14u, 0xCD);
        for (size_t i = 0; i < vertices.size(); ++i) {
            memcpy(b.mData.data() + i * 14, vertices[i].mPos, 6);
            memcpy(b.mData.data() + i * 14 + 10, vertices[i].mNormal, 3);
        }
        ASSERT_NE(UseMesh(members, buffers), nullptr);
    }

    // The outline buffer's bytes as the null GL backend holds them.
    std::vector<int32_t> OutlineValues() {
        // The static outline lives in the same field as the skinned target, so an instance holds
        // one or the other.
        K3VertexBuffer* outline = Instance().mSkinnedVertexBuffer;
        std::vector<int32_t> values;
        if (!outline)
            return values;
        GL::BindBuffer(GL_ARRAY_BUFFER, outline->GetGLBuffer());
        const auto* data = static_cast<const uint8_t*>(GL::MapBufferOES(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES));
        // If the buffer could not be mapped, the list stays empty and the caller's comparison
        // fails. The stride of 6 is three int16 values without padding.
        for (int32_t v = 0; data && v < outline->GetNumVerts(); ++v)
            for (int32_t a = 0; a < 3; ++a)
                values.push_back(MeshSkinS16(data, 6, v, 2 * a));
        GL::UnmapBufferOES(GL_ARRAY_BUFFER);
        GL::BindBuffer(GL_ARRAY_BUFFER, 0);
        return values;
    }
};

TEST_F(MeshObjectStaticOutlineTest, OutlinePositionsMoveInwardByTheScaledNormal) {
    UseStatic({
        {{1000, -1000, 5}, {127, -128, -1}},
        {{0, 0, 0}, {127, 0, -128}},
        {{32767, -32768, 100}, {-128, 127, 0}},
    });
    struct Case {
        const char* mpName;
        float mSize;
        std::vector<int32_t> mExpected;
    };
    // k = trunc(size × 30720), within ±2047; outline = position - ((k × normal byte) >> 7).
    const Case cases[] = {
        // k = 307: 1000 - 304, -1000 + 307, 5 - (-307 >> 7 = -3).
        {"k 307", 0.01f, {696, -693, 8, -304, 0, 307, 32767, -32768, 100}},
        // k clamped to 2047: 2047 × 127 >> 7 = 2031; the extremes saturate.
        {"k clamped high", 1.0f, {-1031, 1047, 21, -2031, 0, 2047, 32767, -32768, 100}},
        // k clamped to -2047: -2047 × 127 >> 7 = -2032 (rounded down, not toward zero).
        {"k clamped low", -1.0f, {3032, -3047, -10, 2032, 0, -2047, 30720, -30736, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        // The cases share one object and one frame. Each size is far enough from the last for a
        // rebuild, which depends on the change of size and not on the frame.
        mpObject->mToonOutlineScale = c.mSize;
        mpObject->UpdateStaticOutlineVertices(Instance());
        EXPECT_EQ(OutlineValues(), c.mExpected);
    }
    K3VertexBuffer* outline = Instance().mSkinnedVertexBuffer;
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(outline->GetNumVerts(), 3);
    EXPECT_EQ(outline->GetVertSize(), 6);
    EXPECT_EQ(outline->GetUsage(), K3VertexBuffer::eUsageDynamic);
    // The outline positions are announced in component 12 and not in slot 0, where the skinned
    // target has its positions.
    EXPECT_EQ(outline->GetComponent(12), (K3VertexComponent{0, 3, K3VertexComponent::eVTypeS16}));
    EXPECT_TRUE(mpObject->mbPositionsCompressed);
    // The box reaches from -1 to 1, so the scale is 30720 / 1 and the centre, which gives the
    // offset, is 0.
    EXPECT_FLOAT_EQ(mpObject->mCompressedPositionScale, 30720.0f);
    EXPECT_FLOAT_EQ(mpObject->mCompressedPositionOffset, 0.0f);
    float decompress[2] = {};
    mpObject->SetOutlineDecompression(decompress);
    EXPECT_FLOAT_EQ(decompress[0], 1.0f / 30720.0f);
    EXPECT_FLOAT_EQ(decompress[1], 0.0f);
}

TEST_F(MeshObjectStaticOutlineTest, RebuildsOnlyOnASizeChangeOrARecordedChange) {
    UseStatic({{{0, 0, 0}, {127, 0, 0}}});
    struct Case {
        const char* mpName;
        float mSize;
        Vector3 mChange;
        bool mbRebuilt;
    };
    const Case cases[] = {
        {"first build", 0.01f, {}, true},
        {"a small growth", 0.0105f, {}, false},
        {"a small shrink", 0.0095f, {}, false},
        {"past a tenth", 0.0112f, {}, true},
        {"back to nothing", 0.0f, {}, true},
        {"nothing again", 0.0f, {}, false},
        {"from nothing", 1e-5f, {}, true},
        {"below the least change", 1e-5f + 5e-7f, {}, false},
        {"a recorded change", 1e-5f, {0.0f, 2e-4f, 0.0f}, true},
        {"a change too small to count", 1e-5f, {5e-5f, 0.0f, 0.0f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        // The cache holds the size of the last rebuild, and later sizes are compared with that,
        // not with the previous call. After 0.01 both 0.0105 and 0.0095 are 5% off and leave it
        // alone; 0.0112 is 12% off and replaces it.
        const float last = mpObject->mToonOutlineCache[0];
        mpObject->mToonOutlineScale = c.mSize;
        // Written in each case, also with zeros, so a change left over from one row can't trigger
        // the rebuild of the next.
        mpObject->SetToonOutlineChange(2, c.mChange);
        mpObject->UpdateStaticOutlineVertices(Instance());
        EXPECT_EQ(mpObject->mToonOutlineCache[0], c.mbRebuilt ? c.mSize : last);
        const Vector3 left = mpObject->GetToonOutlineChange(2);
        // A rebuild uses up the recorded change, while a refused one keeps it. Only x is looked at
        // on the expected side, so a new row that isn't rebuilt must put its change in x.
        EXPECT_EQ(left.x == 0.0f && left.y == 0.0f && left.z == 0.0f, c.mbRebuilt || c.mChange.x == 0.0f);
        // A rebuild writes the outline of the current size: 0 - ((k × 127) >> 7).
        if (c.mbRebuilt) {
            // No clamp is needed in this formula, as the largest size here gives trunc(0.0112 ×
            // 30720) = 344, well below 2047. That row expects -((344 × 127) >> 7) = -341.
            const int32_t k = int32_t(c.mSize * 30720.0f);
            const std::vector<int32_t> values = OutlineValues();
            ASSERT_EQ(values.size(), 3u);
            // At 1e-5 k is 0 and the outline equals that of size 0, so in those rows the cached
            // size above, not this value, tells that a rebuild took place.
            EXPECT_EQ(values[0], -((k * 127) >> 7));
        }
    }
}
