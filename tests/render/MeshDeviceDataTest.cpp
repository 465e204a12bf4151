// The device side of a mesh: which buffer serves a vertex stream kind, release callbacks, memory
// accounting, the index scratch pages, rereads into the same mesh, and loads that must fail whole.
// Runs on the null GL backend, whose GL buffer names are counted.
#include "common/ConsoleCapture.h"
#include "common/TypeRegistrationForTests.h"
#include "core/Callbacks/FunctionImpl.h"
#include "core/FastTempAllocator.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/RegisterAllTypes.h"
#include "render/D3DMesh.h"
#include "render/D3DMeshDataScratch.h"
#include "render/D3DMeshFile.h"
#include "render/GlApi.h"
#include "render/K3IndexBuffer.h"
#include "render/K3RenderResource.h"
#include "render/K3Texture.h"
#include "render/K3VertexArray.h"
#include "render/K3VertexBuffer.h"
#include "render/MeshStreamCoding.h"
#include "render/MeshStreamEncoder.h"
#include "meta/resource/Handle.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using MDDBytes = std::vector<uint8_t>;
using VC = K3VertexComponent;

// Gives each test the null GL backend with its call counts at zero, so the balance of buffer names
// concerns that test alone.
class MeshDeviceDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTypesForTests();
        UseNullGlApi();
        ResetGlCallCounts();
    }
    // Every GL buffer name made has been deleted exactly once.
    static void ExpectNamesBalanced(const char* what) {
        // Compares the number of generate and delete calls, so it holds only once every mesh of
        // the test has let go of its device buffers. A test has to call it after those meshes are
        // destroyed, released or emptied by a failed read.
        EXPECT_EQ(GetGlCallCount(eGl_GenBuffers), GetGlCallCount(eGl_DeleteBuffers)) << what;
    }

    ObjectCache mCache;
};

// The by-value bytes outlive the read and leave the caller's array untouched, so one file image
// can serve several meshes. Reading into a mesh that already holds data is allowed and is what the
// reread test relies on.
bool MDDRead(MDDBytes bytes, D3DMesh& mesh) {
    FileInterface_MemBuffer file;
    file.Init(bytes.data(), int32_t(bytes.size()), 0, false);
    file.SetName("dev.d3dmesh");
    MetaStream stream;
    if (!stream.OpenFile(&file, MetaStream::eModeRead))
        return false;
    // A load counts as good only if the operation finished and the stream recorded no error.
    return PerformMetaOperation(&mesh, GetD3DMeshDescription(), nullptr, eMetaOpSerialize, &stream) == eOpDone &&
           !stream.HasError();
}

// Writes into memory that is thrown away. Callers only learn whether the mesh agreed to be
// written.
bool MDDWrite(D3DMesh& mesh) {
    FileMemory file;
    MetaStream stream;
    EXPECT_TRUE(stream.OpenFile(&file, MetaStream::eModeWrite));
    return PerformMetaOperation(&mesh, GetD3DMeshDescription(), nullptr, eMetaOpSerialize, &stream) == eOpDone;
}

// A fan of `count` vertices (one triangle per neighbour pair) with positions, normals and first
// texture coordinates, in plain GL streams.
struct MDDFan {
    // Flat arrays with three floats per position, normal and tangent and two per coordinate, all
    // in the same vertex order.
    std::vector<float> mPositions, mNormals, mCoordinates, mTangents;
    std::vector<uint16_t> mIndices;
};

// A count of 6 gives 4 triangles: (0,1,2), (0,2,3), (0,3,4) and (0,4,5). The indices are 16-bit,
// so the count must not exceed 65,536.
MDDFan MDDMakeFan(int32_t count) {
    MDDFan fan;
    for (int32_t v = 0; v < count; ++v) {
        const float a = 0.01f * float(v);
        // The changing factors keep positions irregular, so that misplaced or swapped vertices
        // show up when buffers are compared with the source.
        fan.mPositions.insert(fan.mPositions.end(), {std::cos(a) * float(v % 7), std::sin(a) * float(v % 5), 0.1f * a});
        fan.mNormals.insert(fan.mNormals.end(), {0.0f, 0.0f, 1.0f});
        // Tangents along x stand at a right angle to the normals along z, at every vertex.
        fan.mTangents.insert(fan.mTangents.end(), {1.0f, 0.0f, 0.0f});
        // The remainders keep both coordinates between 0 and 1, ends included: v = 10 gives 10 /
        // 10 = 1 and v = 11 starts again at 0.
        fan.mCoordinates.insert(fan.mCoordinates.end(), {float(v % 11) / 10.0f, float(v % 13) / 12.0f});
    }
    // The test is written as v + 1 < count, so counts of 0, 1 and 2 produce no triangle at all.
    for (int32_t v = 1; v + 1 < count; ++v)
        fan.mIndices.insert(fan.mIndices.end(), {0, uint16_t(v), uint16_t(v + 1)});
    return fan;
}

// One triangle set spans the whole fan, three indices to a primitive. The rereads later check that
// this single set is replaced and not added to.
void MDDMembers(D3DMesh& members, const MDDFan& fan) {
    members.mName = "dev.d3dmesh";
    D3DMeshTriangleSet set;
    set.mNumPrimitives = int32_t(fan.mIndices.size() / 3);
    members.mTriangleSets.Add(set);
}

MDDBytes MDDPlainFan(const MDDFan& fan, bool withCoordinates = true) {
    D3DMesh members;
    MDDMembers(members, fan);
    MeshFileBuffers buffers;
    buffers.mIndex = MakePlainIndexBuffer(fan.mIndices);
    // The last argument is not the number GetStream takes. Positions pass 1 here and are found as
    // kind 0 after loading, and coordinates pass 3 and are found as kind 1.
    buffers.mStreams[D3DMesh::kSlotPosition] = MakePlainFloatStream(fan.mPositions, 3, 1);
    if (withCoordinates)
        buffers.mStreams[D3DMesh::kSlotUV1] = MakePlainFloatStream(fan.mCoordinates, 2, 3);
    return MakeMeshFileBytes(members, buffers);
}

// A memory buffer of `count` vertices of `size` bytes declaring the given components.
K3VertexBuffer* MDDBuffer(int32_t count, int32_t size, std::initializer_list<std::pair<int32_t, int32_t>> kindTypes) {
    // The caller hands the result to a mesh through SetVertexBuffer and never deletes it itself.
    auto* buffer = new K3VertexBuffer();
    // Memory usage keeps the buffer out of video memory, which the accounting test depends on.
    EXPECT_TRUE(buffer->Create(count, size, 0, K3VertexBuffer::eUsageMemory));
    for (const auto& [kind, type] : kindTypes)
        buffer->SetComponent(kind, 0, type == VC::eVTypeFloat ? 2u : 4u, type);
    return buffer;
}

// The lookup asks the interleaved buffer, then the software skinning buffer, then the slot of the
// kind itself, and takes the first that declares the component. A buffer sitting in the right slot
// is not enough.
TEST_F(MeshDeviceDataTest, GetStreamPrefersInterleavedThenSkinningThenOwnBuffer) {
    D3DMesh mesh;
    // This buffer also declares kind 6, to prove that GetStream refuses that kind even when a
    // buffer offers it.
    K3VertexBuffer* interleaved = MDDBuffer(4, 16, {{1, VC::eVTypeS16}, {6, VC::eVTypeU8}});
    K3VertexBuffer* skinning = MDDBuffer(4, 16, {{0, VC::eVTypeFloat}, {1, VC::eVTypeFloat}});
    K3VertexBuffer* positions = MDDBuffer(4, 12, {{0, VC::eVTypeFloat}});
    K3VertexBuffer* normals = MDDBuffer(4, 12, {{2, VC::eVTypeFloat}});
    K3VertexBuffer* undeclared = MDDBuffer(4, 8, {}); // a UV2 buffer without its component
    mesh.SetVertexBuffer(D3DMesh::kSlotInterleaved, interleaved);
    mesh.SetVertexBuffer(D3DMesh::kSlotSoftwareSkinning, skinning);
    mesh.SetVertexBuffer(D3DMesh::kSlotPosition, positions);
    mesh.SetVertexBuffer(D3DMesh::kSlotNormal, normals);
    mesh.SetVertexBuffer(D3DMesh::kSlotUV2, undeclared);
    struct Case {
        int32_t mKind;
        const K3VertexBuffer* mpExpected;
    };
    const Case cases[] = {
        {1, interleaved}, // both shared buffers have it: the interleaved one wins
        {0, skinning},    // the skinning buffer before the own position buffer
        {2, normals},     // only the own buffer
        {9, nullptr},     // own buffer without the component
        {5, nullptr},     // no buffer at all
        {6, nullptr},     // kind 6 never, even when a buffer declares it
        {12, nullptr},    {13, nullptr}, {-1, nullptr},
    };
    // HasStream has to agree with GetStream for every kind, out-of-range ones such as -1 and 13
    // included.
    for (const Case& c : cases) {
        EXPECT_EQ(mesh.GetStream(c.mKind), c.mpExpected) << "kind " << c.mKind;
        EXPECT_EQ(mesh.HasStream(c.mKind), c.mpExpected != nullptr) << "kind " << c.mKind;
    }
    EXPECT_EQ(mesh.GetVertexCount(), 4);
    // Taking the shared buffers away one at a time uncovers the next in line: kind 1 moves to the
    // skinning buffer, then kind 0 to the mesh's own positions.
    mesh.SetVertexBuffer(D3DMesh::kSlotInterleaved, nullptr);
    EXPECT_EQ(mesh.GetStream(1), skinning);
    mesh.SetVertexBuffer(D3DMesh::kSlotSoftwareSkinning, nullptr);
    EXPECT_EQ(mesh.GetStream(0), positions);
}

TEST_F(MeshDeviceDataTest, SmallQueries) {
    // Index 7 has a larger limit than its neighbours 6 and 8, and a negative index gets the common
    // value of 22.
    for (const auto& [index, bones] : {std::pair{7, 28}, {0, 22}, {6, 22}, {8, 22}, {-1, 22}})
        EXPECT_EQ(D3DMesh::GetMaxBonesPerPalette(index), bones) << index;

    D3DMesh mesh;
    // A mesh without buffers answers 0 to both queries, so callers need not check for buffers
    // first.
    EXPECT_EQ(mesh.GetVertexCount(), 0);
    EXPECT_EQ(mesh.GetAverageVertexAlpha(), 0.0f);
    mesh.SetVertexBuffer(D3DMesh::kSlotPosition, MDDBuffer(9, 12, {{0, VC::eVTypeFloat}}));
    EXPECT_EQ(mesh.GetVertexCount(), 9);
    // The two buffers disagree on purpose, 9 against 5 vertices, to show that the interleaved one
    // decides the count.
    mesh.SetVertexBuffer(D3DMesh::kSlotInterleaved, MDDBuffer(5, 20, {{0, VC::eVTypeFloat}}));
    EXPECT_EQ(mesh.GetVertexCount(), 5);

    // Alpha is the fourth byte of each colour, averaged.
    K3VertexBuffer* colors = MDDBuffer(4, 4, {{5, VC::eVTypeU8}});
    // The alphas are 0, 1, 51 / 255 = 0.2 and 102 / 255 = 0.4, which average to 0.4. Reading any
    // other channel would give 9 / 255, about 0.035.
    const uint8_t rgba[4][4] = {{9, 9, 9, 0}, {9, 9, 9, 255}, {9, 9, 9, 51}, {9, 9, 9, 102}};
    // The vertices are written between Lock and Unlock, and the query below must find the buffer
    // unlocked again.
    ASSERT_TRUE(colors->Lock());
    for (int32_t v = 0; v < 4; ++v)
        colors->SetVertex(v, rgba[v]);
    colors->Unlock();
    mesh.SetVertexBuffer(D3DMesh::kSlotColor, colors);
    EXPECT_FLOAT_EQ(mesh.GetAverageVertexAlpha(), (0.0f + 1.0f + 0.2f + 0.4f) / 4.0f);
    // The query locks the buffer to read it and must release that lock, or the next user would
    // find the buffer still held.
    EXPECT_FALSE(colors->IsLocked());
    // With no vertices the average would divide by zero, so the answer is a plain 0.
    mesh.SetVertexBuffer(D3DMesh::kSlotColor, MDDBuffer(0, 4, {{5, VC::eVTypeU8}}));
    EXPECT_EQ(mesh.GetAverageVertexAlpha(), 0.0f); // nothing to lock

    D3DMeshVertexAnimation blink;
    blink.mName = Symbol("blink");
    mesh.mVertexAnimations.Add(blink);
    // The same name twice: the search must return the first entry. Symbols ignore case, which is
    // why "BLINK" finds "blink".
    mesh.mVertexAnimations.Add(blink);
    EXPECT_EQ(mesh.FindVertexAnimation(Symbol("BLINK")), &mesh.mVertexAnimations[0]);
    EXPECT_EQ(mesh.FindVertexAnimation(Symbol("wink")), nullptr);
}

// What the release callbacks saw.
struct MDDReleaseLog {
    // A call count and what the latest call found. Each scenario clears it first, since it is
    // shared.
    int32_t mCalls = 0;
    bool mbSawBuffers = false;
};
// Global because the callback is a plain function that receives only the mesh and has nowhere else
// to put its findings.
MDDReleaseLog gMDDReleaseLog;

void MDDOnRelease(D3DMesh& mesh) {
    ++gMDDReleaseLog.mCalls;
    // Callbacks must run while the index buffer and positions are still reachable, so that
    // listeners can drop whatever they built on them.
    gMDDReleaseLog.mbSawBuffers = mesh.GetIndexBuffer() != nullptr && mesh.GetStream(0) != nullptr;
}

TEST_F(MeshDeviceDataTest, ReleaseCallbacksRunOnceBeforeTheBuffersGo) {
    const MDDBytes bytes = MDDPlainFan(MDDMakeFan(6));
    // Video memory is a running total over all resources, so the test compares with this value and
    // not with zero.
    const int32_t videoBefore = K3RenderResource::GetTotalVideoMemory();
    {
        gMDDReleaseLog = {};
        D3DMesh mesh;
        ASSERT_TRUE(MDDRead(bytes, mesh));
        mesh.GetReleaseCallbacks().Add(new FunctionImpl(&MDDOnRelease));
        // The explicit release has to call the listeners, then drop the buffers, then empty the
        // callback list. If the list stayed filled, the destructor would call the same listener a
        // second time.
        mesh.ReleaseDeviceData();
        EXPECT_EQ(gMDDReleaseLog.mCalls, 1);
        EXPECT_TRUE(gMDDReleaseLog.mbSawBuffers);
        EXPECT_EQ(mesh.GetIndexBuffer(), nullptr);
        EXPECT_EQ(mesh.GetStream(0), nullptr);
        EXPECT_TRUE(mesh.GetReleaseCallbacks().IsEmpty());
        EXPECT_EQ(mesh.mTriangleSets.GetSize(), 1); // the members stay
    }                                               // the destructor has nothing left to call
    EXPECT_EQ(gMDDReleaseLog.mCalls, 1);
    {
        // Second scenario: no explicit release, so the destructor alone must do the same work in
        // the same order.
        gMDDReleaseLog = {};
        D3DMesh mesh;
        ASSERT_TRUE(MDDRead(bytes, mesh));
        mesh.GetReleaseCallbacks().Add(new FunctionImpl(&MDDOnRelease));
    }
    // Checked outside the block, because the call only happens when the mesh is destroyed at its
    // end.
    EXPECT_EQ(gMDDReleaseLog.mCalls, 1);
    EXPECT_TRUE(gMDDReleaseLog.mbSawBuffers);
    EXPECT_EQ(K3RenderResource::GetTotalVideoMemory(), videoBefore);
    ExpectNamesBalanced("released and destroyed");
}

// Device buffers count as video memory, and the mesh object, its arrays, the buffer objects and
// memory-only contents count as main memory. Both totals are stored in kilobytes, rounded up.
TEST_F(MeshDeviceDataTest, MemoryAccountingCountsDeviceBytes) {
    const MDDFan fan = MDDMakeFan(3000);
    D3DMesh members;
    MDDMembers(members, fan);
    members.mVertexAnimations.Add(D3DMeshVertexAnimation{});
    MeshFileBuffers buffers;
    buffers.mIndex = MakePlainIndexBuffer(fan.mIndices);
    buffers.mStreams[D3DMesh::kSlotPosition] = MakePlainFloatStream(fan.mPositions, 3, 1);
    buffers.mStreams[D3DMesh::kSlotUV1] = MakePlainFloatStream(fan.mCoordinates, 2, 3);
    MeshFileBuffer& skinning = buffers.mStreams[D3DMesh::kSlotSoftwareSkinning];
    // 100 vertices of 16 bytes are the 1600 bytes in the main memory total. The usage set next is
    // what moves them there from the video total.
    skinning = MakeRawVertexStream(100, 16, 0, 0, MDDBytes(1600, 0));
    skinning.mUsage = K3VertexBuffer::eUsageMemory;

    D3DMesh mesh;
    ASSERT_TRUE(MDDRead(MakeMeshFileBytes(members, buffers), mesh));
    HandleObjectInfo* info = HandleObjectInfo::Create("dev.d3dmesh", GetD3DMeshDescription(), nullptr);
    ASSERT_NE(info, nullptr);
    // This operation makes the mesh report its sizes to the given record, so it must come after
    // the load has filled the buffers.
    PerformMetaOperation(&mesh, GetD3DMeshDescription(), nullptr, eMetaOpSetHandleObjectInfo, info);
    // The fan has 2998 triangles and 8994 indices: 17,988 + 36,000 + 24,000 = 77,988 bytes, which
    // rounds up to 77 KB.
    const uint32_t video = uint32_t(fan.mIndices.size() * 2 + 3000 * 12 + 3000 * 8);
    // Three vertex buffer objects are counted: positions, coordinates and skinning. Only the
    // skinning contents are added, because the other two keep their data on the device.
    const uint32_t main = uint32_t(sizeof(D3DMesh) + sizeof(D3DMeshTriangleSet) + sizeof(D3DMeshVertexAnimation) +
                                   sizeof(K3IndexBuffer) + 3 * sizeof(K3VertexBuffer) + 1600);
    EXPECT_EQ(info->mVideoMemoryKB, (video + 1023) / 1024);
    EXPECT_EQ(info->mMemoryKB, (main + 1023) / 1024);

    // Main-memory buffers hold no video memory, so nothing is recorded.
    D3DMesh cpuOnly;
    // 240,000 bytes of positions, all in main memory. Even the main memory figure stays 0 when the
    // mesh has no video memory.
    cpuOnly.SetVertexBuffer(D3DMesh::kSlotPosition, MDDBuffer(20000, 12, {{0, VC::eVTypeFloat}}));
    HandleObjectInfo* cpuInfo = HandleObjectInfo::Create("cpu.d3dmesh", GetD3DMeshDescription(), nullptr);
    ASSERT_NE(cpuInfo, nullptr);
    PerformMetaOperation(&cpuOnly, GetD3DMeshDescription(), nullptr, eMetaOpSetHandleObjectInfo, cpuInfo);
    EXPECT_EQ(cpuInfo->mVideoMemoryKB, 0);
    EXPECT_EQ(cpuInfo->mMemoryKB, 0);
    // Takes and drops one handle on each record, so that neither is in use when the unreferenced
    // ones are deleted.
    for (HandleObjectInfo* record : {info, cpuInfo}) {
        record->ModifyHandleCount(1);
        record->ModifyHandleCount(-1);
    }
    HandleObjectInfo::DeleteUnreferenced();
}

TEST_F(MeshDeviceDataTest, ScratchPagesServeWhatTheTemporaryBufferCannot) {
    // The number of pages made only grows, so the checks use the difference from here.
    const int64_t made = D3DMeshDataScratch::GetPagesMade();
    {
        // Alloc works only while a scope is open. The outermost scope owns the pages, and nested
        // ones merely add to its depth.
        D3DMeshDataScratch::Scope outer;
        // The mark is needed to give back the temporary buffer, which the next step uses up
        // completely.
        const int32_t mark = FastTempAllocator::GetMark();
        // Fill the temporary buffer so that every block below comes from the pages.
        ASSERT_NE(FastTempAllocator::Alloc(FastTempAllocator::GetFreeBytes(), 1), nullptr);
        // 204,801 bytes are rounded up to 204,804, which keeps the following block aligned to 4.
        uint8_t* first = D3DMeshDataScratch::Alloc(200 * 1024 + 1);
        uint8_t* second = D3DMeshDataScratch::Alloc(200 * 1024);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second - first, 200 * 1024 + 4); // same page, size rounded to 4
        EXPECT_EQ(D3DMeshDataScratch::GetPageCount(), 1);
        {
            D3DMeshDataScratch::Scope inner;
            // The first page cannot take 700 KB more, so a second page is made, large enough for
            // the request.
            uint8_t* large = D3DMeshDataScratch::Alloc(700 * 1024); // a page of its own size
            ASSERT_NE(large, nullptr);
            // Writes the whole block, so a page smaller than requested would be likely to show up
            // as a crash or damaged memory.
            memset(large, 0x5A, 700 * 1024);
            EXPECT_EQ(D3DMeshDataScratch::GetPageCount(), 2);
        }
        EXPECT_EQ(D3DMeshDataScratch::GetPageCount(), 2); // only the outermost scope frees pages
        // Undoes the fill from above, so later users of the temporary buffer find it as it was.
        FastTempAllocator::SetMark(mark);
    }
    EXPECT_EQ(D3DMeshDataScratch::GetPageCount(), 0);
    // Two in total: the shared page and the large one. The count of live pages is back to 0 while
    // this one is not reduced.
    EXPECT_EQ(D3DMeshDataScratch::GetPagesMade(), made + 2);
    EXPECT_EQ(D3DMeshDataScratch::Alloc(16), nullptr); // outside a scope
}

// 600,000 indices (1.2 MB) pass the 1 MB temporary buffer, plain or coded.
TEST_F(MeshDeviceDataTest, IndexDecodeLargerThanTheTemporaryBufferLeavesNoPage) {
    // Values repeat below 50,000 and so fit 16 bits without loss, and the steady step of 7 with
    // its wraps gives the coder both small and large differences.
    std::vector<uint16_t> indices(600000);
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = uint16_t((i * 7) % 50000);
    // Plain and coded indices take different ways through the loader, and both must fall back to a
    // scratch page.
    for (const bool coded : {false, true}) {
        D3DMesh members;
        members.mName = "big.d3dmesh";
        MeshFileBuffers buffers;
        buffers.mIndex = coded ? MakeCodedIndexBuffer(indices) : MakePlainIndexBuffer(indices);
        const int64_t made = D3DMeshDataScratch::GetPagesMade();
        // Taken before the load, to show that the loader puts the temporary buffer back where it
        // found it.
        const int32_t mark = FastTempAllocator::GetMark();
        D3DMesh mesh;
        ASSERT_TRUE(MDDRead(MakeMeshFileBytes(members, buffers), mesh)) << coded;
        // Exactly one page for each load. None would mean that the fallback was not used and the
        // test proved nothing.
        EXPECT_EQ(D3DMeshDataScratch::GetPagesMade(), made + 1) << coded;
        EXPECT_EQ(D3DMeshDataScratch::GetPageCount(), 0) << coded;
        EXPECT_EQ(FastTempAllocator::GetMark(), mark) << coded;
        K3IndexBuffer* buffer = mesh.GetIndexBuffer();
        ASSERT_NE(buffer, nullptr);
        ASSERT_EQ(buffer->GetNumIndices(), 600000);
        // The contents can only be read while the buffer is locked. All 1,200,000 bytes must match
        // the source, which also proves the coding lossless.
        ASSERT_TRUE(buffer->Lock());
        EXPECT_EQ(memcmp(buffer->GetData(), indices.data(), indices.size() * 2), 0) << coded;
        buffer->Unlock();
    }
}

// Rereading keeps the index and vertex buffer objects where the new file still has that stream,
// drops those it no longer has, and clears everything if the read fails. Pointers held outside the
// mesh stay good only in the first case.
TEST_F(MeshDeviceDataTest, RereadReusesTheBuffersItStillNeeds) {
    const MDDFan fan = MDDMakeFan(8);
    D3DMesh mesh;
    ASSERT_TRUE(MDDRead(MDDPlainFan(fan), mesh));
    K3IndexBuffer* indices = mesh.GetIndexBuffer();
    K3VertexBuffer* positions = mesh.GetStream(0);
    ASSERT_TRUE(indices && positions);
    ASSERT_NE(mesh.GetStream(1), nullptr);
    // What a read into a fresh mesh makes, against a reread: the reread makes neither buffer again,
    // so equal pointers below are not new buffers at freed ones' addresses.
    uint64_t made = K3RenderResource::GetResourcesMade();
    {
        D3DMesh fresh;
        ASSERT_TRUE(MDDRead(MDDPlainFan(fan), fresh));
    }
    // The cost of a read with nothing to reuse, the baseline for both rereads below.
    const uint64_t freshMade = K3RenderResource::GetResourcesMade() - made;

    // The same file again: the same buffer objects, filled again.
    made = K3RenderResource::GetResourcesMade();
    ASSERT_TRUE(MDDRead(MDDPlainFan(fan), mesh));
    // Keeping the index and position buffers saves at least two resources, so a reread may make at
    // most freshMade - 2. The bound leaves room for a different number of other resources.
    EXPECT_LE(K3RenderResource::GetResourcesMade() - made + 2, freshMade) << "the buffers were made again";
    EXPECT_EQ(mesh.GetIndexBuffer(), indices);
    EXPECT_EQ(mesh.GetStream(0), positions);
    // Members are replaced by a reread; appending them would give 2 here.
    EXPECT_EQ(mesh.mTriangleSets.GetSize(), 1);
    // The same object must also hold the right data, so the contents are compared as well as the
    // pointer.
    ASSERT_TRUE(positions->Lock());
    EXPECT_EQ(memcmp(positions->GetData(), fan.mPositions.data(), fan.mPositions.size() * 4), 0);
    positions->Unlock();

    // A file without coordinates drops that buffer and keeps the others.
    const MDDFan other = MDDMakeFan(12);
    made = K3RenderResource::GetResourcesMade();
    ASSERT_TRUE(MDDRead(MDDPlainFan(other, false), mesh));
    EXPECT_LE(K3RenderResource::GetResourcesMade() - made + 2, freshMade) << "the kept buffers were made again";
    EXPECT_EQ(mesh.GetStream(1), nullptr);
    EXPECT_EQ(mesh.GetVertexBuffer(D3DMesh::kSlotUV1), nullptr);
    EXPECT_EQ(mesh.GetStream(0), positions);
    // The kept position buffer has gone from 8 to 12 vertices, so reuse does not depend on an
    // equal size.
    EXPECT_EQ(mesh.GetVertexCount(), 12);
    EXPECT_EQ(mesh.GetIndexBuffer()->GetNumIndices(), int32_t(other.mIndices.size()));

    // A damaged reread leaves nothing behind, reused buffers included.
    MDDBytes damaged = MDDPlainFan(other);
    // Five bytes short, so the file ends before its last data does and the read fails after it has
    // begun on a mesh with live buffers.
    damaged.resize(damaged.size() - 5);
    // Must exist before the read whose messages it collects.
    ConsoleCapture capture;
    EXPECT_FALSE(MDDRead(damaged, mesh));
    EXPECT_EQ(mesh.GetIndexBuffer(), nullptr);
    EXPECT_EQ(mesh.GetVertexCount(), 0);
    // The mesh is still alive here, so the counts can only match if the failed read itself freed
    // the buffers.
    ExpectNamesBalanced("after a failed reread");
}

// Coded tangents (coded against zero angles: only whether they load matters here).
MeshFileBuffer MDDCodedTangents(const MDDFan& fan) {
    // Three floats to a tangent, and two angles to each vertex in the array below.
    const int32_t count = int32_t(fan.mTangents.size() / 3);
    const std::vector<float> zeroAngles(size_t(count) * 2, 0.0f);
    std::vector<uint8_t> data = EncodeMeshDirections(fan.mTangents.data(), zeroAngles.data(), count);
    // Marked as compressed, so the loader has to decode it, and that needs normals and
    // coordinates. The damage cases take one of these away at a time.
    return MakeRawVertexStream(count, 12, 2, K3VertexBuffer::kFlagCompressed, std::move(data));
}

// Coded streams that cannot be decoded fail the whole load: no buffer survives, every GL name is
// deleted once, and the video memory goes back to what it was.
TEST_F(MeshDeviceDataTest, DamagedCodedDataFailsTheLoadWhole) {
    const MDDFan fan = MDDMakeFan(10);
    struct Case {
        const char* mpName;
        // Each case changes a valid set of buffers in one way. The lambdas capture nothing and
        // therefore convert to plain function pointers.
        void (*mpDamage)(MeshFileBuffers&, const MDDFan&);
    };
    const Case cases[] = {
        {"coordinate field wider than 32 bits",
         [](MeshFileBuffers& b, const MDDFan& f) {
             b.mStreams[D3DMesh::kSlotUV1] = MakeCodedCoordinateStream(f.mCoordinates);
             // Overwrites one byte of the coded block, so that a field claims 40 bits where 32 is
             // the most a value can have.
             b.mStreams[D3DMesh::kSlotUV1].mData[1] = 40;
         }},
        {"coded block longer than the file",
         [](MeshFileBuffers& b, const MDDFan& f) {
             b.mStreams[D3DMesh::kSlotUV1] = MakeCodedCoordinateStream(f.mCoordinates);
             // Keeps the header and only 6 bytes after it, so the header promises more data than
             // follows.
             b.mStreams[D3DMesh::kSlotUV1].mData.resize(MeshStreamHeader::kByteSize + 6);
         }},
        {"coded indices that end early",
         [](MeshFileBuffers& b, const MDDFan& f) {
             b.mIndex = MakeCodedIndexBuffer(f.mIndices);
             // Asks for 40 more indices than were coded, so the decoder runs out of data before it
             // reaches the count.
             b.mIndex.mCount += 40;
         }},
        {"coded normals without positions",
         [](MeshFileBuffers& b, const MDDFan& f) {
             // The range 0 to 8 covers all triangles of the 10-vertex fan. The normals are coded
             // correctly, and only the positions they are decoded against are then removed.
             b.mStreams[D3DMesh::kSlotNormal] = MakeCodedNormalStream(f.mNormals, f.mPositions, f.mIndices, {0, 8});
             b.mStreams[D3DMesh::kSlotPosition] = MeshFileBuffer{};
         }},
        {"coded tangents without coordinates",
         [](MeshFileBuffers& b, const MDDFan& f) {
             // Plain normals are added so that the missing coordinates are the only thing wrong.
             b.mStreams[D3DMesh::kSlotNormal] = MakePlainFloatStream(f.mNormals, 3, 2);
             b.mStreams[D3DMesh::kSlotTangent] = MDDCodedTangents(f);
             b.mStreams[D3DMesh::kSlotUV1] = MeshFileBuffer{};
         }},
        {"coded tangents without normals",
         [](MeshFileBuffers& b, const MDDFan& f) { b.mStreams[D3DMesh::kSlotTangent] = MDDCodedTangents(f); }},
    };
    const int32_t videoBefore = K3RenderResource::GetTotalVideoMemory();
    for (const Case& c : cases) {
        D3DMesh members;
        MDDMembers(members, fan);
        MeshFileBuffers buffers;
        buffers.mIndex = MakePlainIndexBuffer(fan.mIndices);
        buffers.mStreams[D3DMesh::kSlotPosition] = MakePlainFloatStream(fan.mPositions, 3, 1);
        buffers.mStreams[D3DMesh::kSlotUV1] = MakePlainFloatStream(fan.mCoordinates, 2, 3);
        c.mpDamage(buffers, fan);
        const MDDBytes bytes = MakeMeshFileBytes(members, buffers);
        // An empty file image would fail to load too, and the case would pass without reaching the
        // decoder.
        ASSERT_FALSE(bytes.empty()) << c.mpName;
        // Reset for each case, so an unbalanced count points at the case that caused it.
        ResetGlCallCounts();
        ConsoleCapture capture;
        D3DMesh mesh;
        EXPECT_FALSE(MDDRead(bytes, mesh)) << c.mpName;
        // The failure has to be reported with the mesh's name, so that the bad file can be found
        // from the console.
        EXPECT_TRUE(capture.Contains("dev.d3dmesh")) << c.mpName;
        EXPECT_EQ(mesh.GetIndexBuffer(), nullptr) << c.mpName;
        // Every slot is checked, because streams read before the damaged one had already been
        // given buffers.
        for (int32_t slot = 0; slot < D3DMesh::kSlotCount; ++slot)
            EXPECT_EQ(mesh.GetVertexBuffer(slot), nullptr) << c.mpName << " slot " << slot;
        EXPECT_EQ(K3RenderResource::GetTotalVideoMemory(), videoBefore) << c.mpName;
        ExpectNamesBalanced(c.mpName);
        EXPECT_EQ(D3DMeshDataScratch::GetPageCount(), 0) << c.mpName;
    }

    // The same tangents with their inputs load, and a mesh holding them is not written.
    D3DMesh members;
    MDDMembers(members, fan);
    MeshFileBuffers buffers;
    buffers.mIndex = MakePlainIndexBuffer(fan.mIndices);
    buffers.mStreams[D3DMesh::kSlotPosition] = MakePlainFloatStream(fan.mPositions, 3, 1);
    buffers.mStreams[D3DMesh::kSlotNormal] = MakePlainFloatStream(fan.mNormals, 3, 2);
    buffers.mStreams[D3DMesh::kSlotUV1] = MakePlainFloatStream(fan.mCoordinates, 2, 3);
    buffers.mStreams[D3DMesh::kSlotTangent] = MDDCodedTangents(fan);
    D3DMesh mesh;
    // The counterpart to the last two cases: the same tangent bytes load once normals and
    // coordinates are there, so those failures came from the missing inputs.
    ASSERT_TRUE(MDDRead(MakeMeshFileBytes(members, buffers), mesh));
    ASSERT_NE(mesh.GetStream(7), nullptr);
    ConsoleCapture capture;
    // The write must refuse and still leave the mesh usable, since the caller goes on drawing with
    // it.
    EXPECT_FALSE(MDDWrite(mesh));
    EXPECT_NE(mesh.GetStream(7), nullptr); // a refused write keeps the buffers
}

// A coded tangent stream is declared under the tangent kind only, so a vertex array made from every
// slot, as the mesh render object makes it, takes normals from the normal stream and tangents from
// the tangent stream.
TEST_F(MeshDeviceDataTest, CodedTangentsSupplyOnlyTheTangentKind) {
    const MDDFan fan = MDDMakeFan(10);
    // One range from triangle 0 to 8, the whole fan. Normals and tangents are coded with the same
    // ranges.
    const std::vector<int32_t> ranges{0, int32_t(fan.mIndices.size() / 3)};
    D3DMesh members;
    MDDMembers(members, fan);
    MeshFileBuffers buffers;
    buffers.mIndex = MakePlainIndexBuffer(fan.mIndices);
    buffers.mStreams[D3DMesh::kSlotPosition] = MakePlainFloatStream(fan.mPositions, 3, 1);
    // Each coded stream depends on others: normals on positions and indices, tangents on
    // positions, normals, coordinates and indices. All of them have to be in the file for the load
    // to succeed.
    buffers.mStreams[D3DMesh::kSlotNormal] = MakeCodedNormalStream(fan.mNormals, fan.mPositions, fan.mIndices, ranges);
    buffers.mStreams[D3DMesh::kSlotUV1] = MakePlainFloatStream(fan.mCoordinates, 2, 3);
    buffers.mStreams[D3DMesh::kSlotTangent] =
        MakeCodedTangentStream(fan.mTangents, fan.mPositions, fan.mNormals, fan.mCoordinates, fan.mIndices, ranges);
    // Checks the encoder's side first. If the stream already declared kind 2 here, the checks
    // after loading would blame the loader.
    EXPECT_EQ(buffers.mStreams[D3DMesh::kSlotTangent].mComponents[2].mType, VC::eVTypeNone);
    D3DMesh mesh;
    ASSERT_TRUE(MDDRead(MakeMeshFileBytes(members, buffers), mesh));
    K3VertexBuffer* normals = mesh.GetVertexBuffer(D3DMesh::kSlotNormal);
    K3VertexBuffer* tangents = mesh.GetVertexBuffer(D3DMesh::kSlotTangent);
    ASSERT_NE(normals, nullptr);
    ASSERT_NE(tangents, nullptr);
    // The loaded tangent buffer must not offer normals either, or a vertex array could bind it as
    // the source of kind 2.
    EXPECT_EQ(tangents->GetComponent(2).mType, VC::eVTypeNone);
    EXPECT_EQ(mesh.GetStream(2), normals);
    EXPECT_EQ(mesh.GetStream(7), tangents);
    K3VertexArray array;
    // Empty slots pass null here, as only four of them are filled by this file.
    for (int32_t slot = 0; slot < D3DMesh::kSlotCount; ++slot)
        array.SetVertexBuffer(mesh.GetVertexBuffer(slot));
    EXPECT_EQ(array.GetVertexBuffer(2), normals);
    EXPECT_EQ(array.GetVertexBuffer(7), tangents);
}

TEST_F(MeshDeviceDataTest, PreloadOperationAnswersDone) {
    D3DMesh mesh;
    D3DMeshTexture texture;
    texture.mName = Handle<K3Texture>("wall.d3dtx");
    mesh.mTextures[eMeshTextureDiffuse].Add(texture);
    // A texture entry without a name has no file to refer to, and the operation must pass over it
    // and still finish.
    mesh.mTextures[eMeshTextureDetail].Add(D3DMeshTexture{});
    // The operation receives its time through the user data pointer, so the variable has to stay
    // alive during the call.
    float time = 1.5f;
    EXPECT_EQ(PerformMetaOperation(&mesh, GetD3DMeshDescription(), nullptr, eMetaOpReportHandles, &time), eOpDone);
}

} // namespace
