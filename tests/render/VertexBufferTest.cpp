/*
 * Checks vertex and index buffers: storage and locking, ownership of GL names, the member
 * descriptions, and reading vertex data from a stream, including colour conversion and the refusal
 * of damaged layouts. It runs on the null GL backend, so GL work is judged by call counts and
 * results are read from memory buffers. The context kind comes from a view service, ES 1.1 by
 * default, which a test can replace for a scope. The stream helpers work as a pair: the members
 * are written first and the raw vertex data after them, and the reader needs the members to know
 * how much data follows.
 */
#include "common/ConsoleCapture.h"
#include "common/TypeRegistrationForTests.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "meta/MemberDescription.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/RegisterAllTypes.h"
#include "meta/TypeDescription.h"
#include "render/GlApi.h"
#include "render/K3IndexBuffer.h"
#include "render/K3RenderResource.h"
#include "render/K3VertexArray.h"
#include "render/K3VertexBuffer.h"
#include "render/K3VertexDeclaration.h"
#include "render/PlatformViewServices.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using VBComponent = K3VertexComponent;
using VBBytes = std::vector<uint8_t>;

// A view of the given context kind: on ES 2 dynamic buffers take their storage at lock time, on
// ES 1.1 colours are read as four bytes.
class VertexBufferTestView : public PlatformViewServices {
public:
    explicit VertexBufferTestView(int32_t api) : mApi(api) {}
    int32_t GetGlApiVersion() override { return mApi; }
    bool IsGLES2Context() override { return mApi == 2; }

private:
    int32_t mApi;
};

// Each test starts on the null backend with an ES 1.1 view.
class VertexBufferTest : public ::testing::Test {
protected:
    // The types have to be registered before a test asks for a type description or serialises a
    // buffer.
    void SetUp() override {
        RegisterTypesForTests();
        UseNullGlApi();
        ResetGlCallCounts();
    }

    VertexBufferTestView mEs1{1};
    VertexBufferTestView mEs2{2};
    // Declared after the views because it refers to one of them: members are destroyed in reverse
    // order, so the service is withdrawn before its view goes away.
    ScopedServiceGroup<PlatformViewServices> mView{mEs1};
};

// Writes the buffer's members and its vertex data into a stream, as a mesh does.
VBBytes WriteVertexBuffer(K3VertexBuffer& buffer) {
    FileMemory file;
    MetaStream stream;
    EXPECT_TRUE(stream.OpenFile(&file, MetaStream::eModeWrite));
    EXPECT_EQ(PerformMetaOperation(&buffer, GetTypeDescription<K3VertexBuffer>(), nullptr, eMetaOpSerialize, &stream),
              eOpDone);
    // SerializeData handles only the vertex bytes, so it has to follow the members on both the
    // writing and the reading side.
    EXPECT_TRUE(buffer.SerializeData(stream));
    // The stream is closed before the file is measured, so that the size covers what Close still
    // writes.
    EXPECT_EQ(stream.Close(), 1);
    VBBytes bytes(size_t(file.GetSize()));
    file.Seek(0, FileInterface::kSeekStart);
    file.Read(bytes.data(), int32_t(bytes.size()));
    return bytes;
}

// Reads members and data back into `buffer`; the result of SerializeData.
bool ReadVertexBuffer(VBBytes& bytes, K3VertexBuffer& buffer, bool* streamError = nullptr) {
    FileInterface_MemBuffer file;
    file.Init(bytes.data(), int32_t(bytes.size()), 0, false);
    file.SetName("vertices.obj");
    MetaStream stream;
    EXPECT_TRUE(stream.OpenFile(&file, MetaStream::eModeRead));
    // The result is not checked here, unlike in the writer: damaged members are meant to get this
    // far and be judged by SerializeData.
    PerformMetaOperation(&buffer, GetTypeDescription<K3VertexBuffer>(), nullptr, eMetaOpSerialize, &stream);
    const bool ok = buffer.SerializeData(stream);
    // The stream is local, so its error flag has to be copied out before returning.
    if (streamError)
        *streamError = stream.HasError();
    return ok;
}

// A memory buffer of `count` vertices of `size` bytes with the given bytes and components.
void FillVBMemoryBuffer(K3VertexBuffer& buffer, int32_t count, int32_t size, const VBBytes& data) {
    ASSERT_TRUE(buffer.Create(count, size, 0, K3VertexBuffer::eUsageMemory));
    ASSERT_TRUE(buffer.Lock());
    // The caller must keep `data` within count × size bytes; nothing here checks it.
    memcpy(buffer.GetData(), data.data(), data.size());
    buffer.Unlock();
}

// Writes an int member through the type description, the way a stream would set it.
void PokeVBIntMember(K3VertexBuffer& buffer, const char* name, int32_t value) {
    // Finds the member by its described name and overwrites four bytes at its offset, so it suits
    // 4-byte members only. The storage of the buffer is untouched, which lets a test make the
    // members disagree with it.
    MemberDescription* member = GetTypeDescription<K3VertexBuffer>()->GetMemberDescription(name);
    ASSERT_NE(member, nullptr) << name;
    memcpy(reinterpret_cast<uint8_t*>(&buffer) + member->mOffset, &value, 4);
}

// Copies the values in the byte order of the host. The element type is named at the call, so a
// list can mix 1 and 0.5f and still give floats.
template <class T>
VBBytes VBAsBytes(std::initializer_list<T> values) {
    VBBytes bytes(values.size() * sizeof(T));
    memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

} // namespace

// Walks the linked member lists, so a renamed, added or reordered member fails the test. The names
// have to match letter for letter, including the spelling of mNumIndicies.
TEST_F(VertexBufferTest, DescriptionsListTheMembersInOrder) {
    const std::vector<const char*> expected = {"mNumVerts", "mVertSize", "mType",
                                               "mFlags",    "mUsage",    "mVertexComponents"};
    std::vector<std::string> names;
    for (MemberDescription* m = GetTypeDescription<K3VertexBuffer>()->mpFirstMember; m; m = m->mpNext)
        names.push_back(m->mpName);
    EXPECT_EQ(names, std::vector<std::string>(expected.begin(), expected.end()));
    EXPECT_STREQ(GetTypeDescription<K3VertexBuffer>()->mpName, "K3VertexBuffer");

    names.clear();
    for (MemberDescription* m = GetTypeDescription<K3IndexBuffer>()->mpFirstMember; m; m = m->mpNext)
        names.push_back(m->mpName);
    EXPECT_EQ(names, (std::vector<std::string>{"mbLocked", "mFormat", "mNumIndicies", "mFlags", "mUsage"}));

    MemberDescription* type = GetTypeDescription<VBComponent>()->GetMemberDescription("mType");
    ASSERT_NE(type, nullptr);
    EXPECT_TRUE(type->mFlags & kMemberEnum);
    // The map sorts by value, so the order in which the enum names were registered does not
    // matter.
    std::map<int32_t, std::string> named;
    for (EnumDescription* e = type->mpFirstEnum; e; e = e->mpNext)
        named[e->mValue] = e->mpName;
    EXPECT_EQ(named, (std::map<int32_t, std::string>{{0, "eVTypeNone"},
                                                     {1, "eVTypeFloat"},
                                                     {2, "eVTypeS8"},
                                                     {3, "eVTypeU8"},
                                                     {4, "eVTypeS16"},
                                                     {5, "eVTypeU16"}}))
        << "6 has no name";
    EXPECT_NE(GetTypeDescription<K3VertexDeclaration>()->GetMemberDescription("mStreamFlags"), nullptr);
}

// Size is count times scalar size for types 1 to 5. Type 6 is one 4-byte word whatever the count,
// so counts 3 and 9 both give 4, and it has no GL type. Types 0 and 7 take no bytes.
TEST_F(VertexBufferTest, ComponentSizesAndGlTypes) {
    struct Case {
        int32_t mType;
        uint32_t mCount;
        uint64_t mBytes;
        uint32_t mGlType;
    };
    const Case cases[] = {
        {0, 3, 0, 0},        {1, 3, 12, GL_FLOAT},         {2, 4, 4, GL_BYTE}, {3, 4, 4, GL_UNSIGNED_BYTE},
        {4, 2, 4, GL_SHORT}, {5, 3, 6, GL_UNSIGNED_SHORT}, {6, 3, 4, 0},       {6, 9, 4, 0},
        {7, 2, 0, 0},
    };
    K3VertexBuffer buffer;
    for (const Case& c : cases) {
        EXPECT_EQ(buffer.SetComponent(1, 0, c.mCount, c.mType), c.mBytes) << c.mType;
        EXPECT_EQ(buffer.GetComponent(1).GetGLType(), c.mGlType) << c.mType;
    }
    // Stream kinds run from 0 to 13; outside that range nothing is set and the size is 0.
    EXPECT_EQ(buffer.SetComponent(14, 0, 3, 1), 0u);
    EXPECT_EQ(buffer.SetComponent(-1, 0, 3, 1), 0u);
}

// Create succeeds with no vertices, yet Lock fails, so a successful Create does not mean that
// there is data to write to.
TEST_F(VertexBufferTest, EmptyBufferGetsNoGlBufferAndDoesNotLock) {
    K3VertexBuffer buffer;
    EXPECT_TRUE(buffer.Create(0, 12, 1, K3VertexBuffer::eUsageStatic));
    EXPECT_EQ(buffer.GetGLBuffer(), 0u);
    EXPECT_FALSE(buffer.Lock());
    EXPECT_EQ(GetGlCallCount(eGl_GenBuffers), 0u);
    EXPECT_EQ(GetGlCallCount(eGl_MapBufferOES), 0u);
}

// Locks are counted: the first maps the buffer and the last Unlock unmaps it. The size is 4 × 12 =
// 48 bytes.
TEST_F(VertexBufferTest, NestedLocksUnmapAtTheLastUnlock) {
    K3VertexBuffer buffer;
    ASSERT_TRUE(buffer.Create(4, 12, 1, K3VertexBuffer::eUsageStatic));
    EXPECT_NE(buffer.GetGLBuffer(), 0u);
    EXPECT_EQ(buffer.GetVideoMemorySize(), 48);
    EXPECT_TRUE(buffer.Lock());
    EXPECT_TRUE(buffer.Lock());
    EXPECT_EQ(GetGlCallCount(eGl_MapBufferOES), 1u);
    // False here means that the buffer is still locked by the outer call, not that something
    // failed.
    EXPECT_FALSE(buffer.Unlock());
    EXPECT_EQ(GetGlCallCount(eGl_UnmapBufferOES), 0u);
    EXPECT_TRUE(buffer.Unlock());
    EXPECT_EQ(GetGlCallCount(eGl_UnmapBufferOES), 1u);
    EXPECT_EQ(buffer.GetData(), nullptr);
    // Release keeps the accounted size until the next Create.
    buffer.Release();
    EXPECT_EQ(GetGlCallCount(eGl_DeleteBuffers), 1u);
    EXPECT_EQ(buffer.GetVideoMemorySize(), 48);
}

// Memory buffers keep their data in ordinary memory and do not count as video memory.
TEST_F(VertexBufferTest, MemoryBufferNeverCallsGlAndStaysMapped) {
    K3VertexBuffer buffer;
    ASSERT_TRUE(buffer.Create(3, 8, 0, K3VertexBuffer::eUsageMemory));
    ASSERT_TRUE(buffer.Lock());
    const uint8_t* data = buffer.GetData();
    ASSERT_NE(data, nullptr);
    // The storage starts on a 32-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 32, 0u);
    const uint8_t vertex[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    buffer.SetVertex(2, vertex);
    buffer.SetVertex(3, vertex); // outside: ignored
    EXPECT_TRUE(buffer.Unlock());
    // The pointer stays valid after Unlock, whereas a buffer held by GL returns null then. The
    // stream tests depend on this when they read the data back.
    EXPECT_EQ(buffer.GetData(), data);
    // Vertex 2 starts at byte 2 × 8 = 16.
    EXPECT_EQ(memcmp(data + 16, vertex, 8), 0);
    EXPECT_EQ(GetGlTotalCallCount(), 0u);
    EXPECT_EQ(buffer.GetVideoMemorySize(), 0);
}

// Storage allocations (BufferData) at Create and at each of two locks, by context and usage.
TEST_F(VertexBufferTest, DynamicBuffersOnEs2GetNewStorageAtEveryLock) {
    struct Case {
        bool mEs2;
        int32_t mUsage;
        uint32_t mAtCreate;
        uint32_t mPerLock;
    };
    // A dynamic buffer on ES 1.1 allocates once at Create and again at each lock, giving 1, 2, 3.
    // On ES 2 the first allocation waits for the first lock, giving 0, 1, 2. Static buffers stay
    // at 1.
    const Case cases[] = {
        {true, K3VertexBuffer::eUsageDynamic, 0, 1},
        {false, K3VertexBuffer::eUsageDynamic, 1, 1},
        {true, K3VertexBuffer::eUsageStatic, 1, 0},
        {false, K3VertexBuffer::eUsageStatic, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "es2 " << c.mEs2 << " usage " << c.mUsage);
        // Replaces the ES 1.1 view of the fixture until the end of this iteration; the buffer,
        // declared later, is destroyed first.
        ScopedServiceGroup<PlatformViewServices> view(c.mEs2 ? mEs2 : mEs1);
        ResetGlCallCounts();
        K3VertexBuffer buffer;
        ASSERT_TRUE(buffer.Create(16, 20, 1, c.mUsage));
        EXPECT_EQ(GetGlCallCount(eGl_BufferData), c.mAtCreate);
        // The size, 16 × 20 bytes, is accounted at Create even where no storage has been allocated
        // yet.
        EXPECT_EQ(buffer.GetVideoMemorySize(), 320);
        for (int32_t lock = 1; lock <= 2; ++lock) {
            ASSERT_TRUE(buffer.Lock());
            memset(buffer.GetData(), 0xAB, 320); // the whole storage is writable
            EXPECT_TRUE(buffer.Unlock());
            EXPECT_EQ(GetGlCallCount(eGl_BufferData), c.mAtCreate + lock * c.mPerLock);
        }
    }
}

// Both buffers have kind 2, and the one set later takes it; `other` keeps kind 1, which
// `interleaved` lacks.
TEST_F(VertexBufferTest, SetVertexBufferSuppliesTheKindsItHas) {
    K3VertexBuffer interleaved, other;
    interleaved.SetComponent(0, 0, 3, VBComponent::eVTypeFloat);
    interleaved.SetComponent(2, 12, 3, VBComponent::eVTypeFloat);
    interleaved.SetComponent(5, 24, 4, VBComponent::eVTypeU8);
    other.SetComponent(1, 0, 2, VBComponent::eVTypeFloat);
    other.SetComponent(2, 8, 3, VBComponent::eVTypeFloat);

    K3VertexArray array;
    array.SetVertexBuffer(&other);
    array.SetVertexBuffer(&interleaved);
    // Null is ignored and does not clear the kinds already set.
    array.SetVertexBuffer(nullptr);
    for (int32_t kind = 0; kind < K3VertexArray::kStreamKindCount; ++kind) {
        K3VertexBuffer* expected = (kind == 0 || kind == 2 || kind == 5) ? &interleaved : kind == 1 ? &other : nullptr;
        EXPECT_EQ(array.GetVertexBuffer(kind), expected) << kind;
    }
    // A copy refers to the same buffers but keeps its own table, so resetting it leaves the first
    // array as it was.
    K3VertexArray copy(array);
    EXPECT_EQ(copy.GetVertexBuffer(5), &interleaved);
    copy.Reset();
    EXPECT_EQ(copy.GetVertexBuffer(0), nullptr);
    EXPECT_EQ(array.GetVertexBuffer(0), &interleaved);
}

TEST_F(VertexBufferTest, IndexBufferFormatGivesIndexSize) {
    const struct {
        int32_t mFormat;
        // Only 101 selects 2-byte indices; the other values, including unknown ones, give 4 bytes.
        int32_t mSize;
    } cases[] = {{101, 2}, {102, 4}, {0, 4}, {7, 4}};
    for (const auto& c : cases) {
        K3IndexBuffer indices;
        ASSERT_TRUE(indices.Create(6, c.mFormat, 0));
        EXPECT_EQ(indices.GetIndexSize(), c.mSize) << c.mFormat;
        EXPECT_EQ(indices.GetVideoMemorySize(), 6 * c.mSize);
        ASSERT_TRUE(indices.Lock());
        // The value needs more than 16 bits, so a 2-byte buffer keeps the low half, 0x2345,
        // without reporting an error.
        indices.SetIndex(5, 0x12345);
        indices.SetIndex(6, 7); // outside: ignored
        // Starts at zero because only mSize bytes are copied in. Reading a 2-byte index this way
        // relies on a little-endian host.
        uint32_t stored = 0;
        memcpy(&stored, indices.GetData() + 5 * c.mSize, size_t(c.mSize));
        EXPECT_EQ(stored, c.mSize == 2 ? 0x2345u : 0x12345u);
        EXPECT_TRUE(indices.Unlock());
    }
    K3IndexBuffer empty;
    EXPECT_TRUE(empty.Create(0, 101, 0));
    EXPECT_FALSE(empty.Lock());
    EXPECT_FALSE(empty.Unlock()) << "no GL buffer";
}

// Unlike vertex buffers, index buffer locks do not nest: a second Lock succeeds without counting,
// and one Unlock ends both. Create allocates nothing even with the ES 1.1 view, where a dynamic
// vertex buffer does.
TEST_F(VertexBufferTest, DynamicIndexBufferAllocatesAtEveryLock) {
    K3IndexBuffer indices;
    ASSERT_TRUE(indices.Create(12, 101, K3IndexBuffer::kUsageDynamic));
    EXPECT_EQ(GetGlCallCount(eGl_BufferData), 0u);
    for (uint32_t lock = 1; lock <= 2; ++lock) {
        ASSERT_TRUE(indices.Lock());
        EXPECT_TRUE(indices.Lock()) << "already locked";
        EXPECT_TRUE(indices.Unlock());
        EXPECT_EQ(GetGlCallCount(eGl_BufferData), lock);
    }
}

// A copy borrows the GL name of its source without owning it, so the source has to outlive its
// copies for their name to stay valid.
TEST_F(VertexBufferTest, CopiedIndexBufferNameIsDeletedOnce) {
    // The total covers the whole process, so the test compares against the value at its start.
    const int32_t totalBefore = K3RenderResource::GetTotalVideoMemory();
    {
        K3IndexBuffer source;
        ASSERT_TRUE(source.Create(6, 101, 0));
        const uint32_t name = source.GetGLBuffer();
        {
            K3IndexBuffer copy(source);
            EXPECT_EQ(copy.GetGLBuffer(), name);
            EXPECT_FALSE(copy.OwnsGLBuffer());
            EXPECT_EQ(copy.GetIndexSize(), 2);
            EXPECT_EQ(copy.GetNumIndices(), 6);
            // Six 2-byte indices make 12 bytes, counted for the source alone.
            EXPECT_EQ(K3RenderResource::GetTotalVideoMemory(), totalBefore + 12) << "the storage counts once";
            K3IndexBuffer copyOfCopy(copy);
            // Copying a copy does not pass on ownership either.
            EXPECT_FALSE(copyOfCopy.OwnsGLBuffer());
        }
        // Both copies are destroyed by now, and neither deleted the name.
        EXPECT_EQ(GetGlCallCount(eGl_DeleteBuffers), 0u);
        EXPECT_EQ(source.GetGLBuffer(), name);
    }
    EXPECT_EQ(GetGlCallCount(eGl_DeleteBuffers), 1u);
    EXPECT_EQ(K3RenderResource::GetTotalVideoMemory(), totalBefore);
}

// Create on a copy drops the borrowed name without deleting it and generates one the copy owns.
// The two deletes at the end are one for each buffer.
TEST_F(VertexBufferTest, RecreatedCopyGetsItsOwnName) {
    K3IndexBuffer source;
    ASSERT_TRUE(source.Create(6, 101, 0));
    K3IndexBuffer copy(source);
    ASSERT_TRUE(copy.Create(3, 102, 0));
    EXPECT_TRUE(copy.OwnsGLBuffer());
    EXPECT_NE(copy.GetGLBuffer(), source.GetGLBuffer());
    copy.Release();
    source.Release();
    EXPECT_EQ(GetGlCallCount(eGl_DeleteBuffers), 2u);
}

// Each kind is one bit: 0, 1, 2, 5 and 9 give 0x1 + 0x2 + 0x4 + 0x20 + 0x200 = 0x227, and removing
// 5 leaves 0x207. Kinds 32 and -1 have no bit and change nothing.
TEST_F(VertexBufferTest, DeclarationStreams) {
    K3VertexDeclaration declaration;
    for (int32_t kind : {0, 1, 5, 2, 9})
        declaration.AddStream(kind);
    EXPECT_EQ(declaration.mStreamFlags, 0x227u);
    declaration.RemoveStream(5);
    declaration.AddStream(32);
    declaration.RemoveStream(-1);
    EXPECT_EQ(declaration.mStreamFlags, 0x207u);
}

TEST_F(VertexBufferTest, SerializedDataRoundTripsAndRecreatesTheBuffer) {
    // Stream 5 holds three floats here, which an ES 1.1 view would have converted on reading.
    ScopedServiceGroup<PlatformViewServices> view(mEs2);
    K3VertexBuffer source;
    const VBBytes data = VBAsBytes<float>({1, 2, 3, 0.5f, 0.25f, 0, 4, 5, 6, 1, 1, 1});
    // Twelve floats fill two vertices of 24 bytes, each with a position and a three-float colour.
    FillVBMemoryBuffer(source, 2, 24, data);
    source.SetComponent(0, 0, 3, VBComponent::eVTypeFloat);
    source.SetComponent(5, 12, 3, VBComponent::eVTypeFloat);
    VBBytes bytes = WriteVertexBuffer(source);

    ResetGlCallCounts();
    K3VertexBuffer copy;
    ASSERT_TRUE(ReadVertexBuffer(bytes, copy));
    EXPECT_EQ(copy.GetNumVerts(), 2);
    EXPECT_EQ(copy.GetUsage(), K3VertexBuffer::eUsageMemory);
    EXPECT_EQ(copy.GetComponent(5), source.GetComponent(5)) << "no conversion on ES 2";
    EXPECT_EQ(memcmp(copy.GetData(), data.data(), data.size()), 0);
    // The usage is read from the stream, so the copy becomes a memory buffer too and needs no GL
    // call.
    EXPECT_EQ(GetGlTotalCallCount(), 0u);
}

// The operation fails before it writes anything; an unchanged position shows that no partial
// members are left in the stream.
TEST_F(VertexBufferTest, DynamicBufferIsNotWrittenByItsDescription) {
    K3VertexBuffer dynamic;
    ASSERT_TRUE(dynamic.Create(1, 4, 0, K3VertexBuffer::eUsageDynamic));
    FileMemory file;
    MetaStream stream;
    ASSERT_TRUE(stream.OpenFile(&file, MetaStream::eModeWrite));
    const uint32_t before = stream.GetPosition();
    EXPECT_EQ(PerformMetaOperation(&dynamic, GetTypeDescription<K3VertexBuffer>(), nullptr, eMetaOpSerialize, &stream),
              eOpFailed);
    EXPECT_EQ(stream.GetPosition(), before);
}

// On OpenGL ES 1.1 a colour stream that is not 4 × U8 is read as 4 × U8.
TEST_F(VertexBufferTest, Es1ColourStreamIsConvertedToFourBytes) {
    struct Case {
        const char* mpName;
        int32_t mType;
        uint32_t mCount;
        VBBytes mData; // two vertices, colour only
        VBBytes mExpected;
    };
    // Results are scaled to 255 and cut, so 0.5 gives 127 and 0.25 gives 63. Each scalar position
    // has its own running maximum, which starts at 1 for floats. In the third case position 0 sees
    // 2, then 1: 2/2 gives 255 and 1/2 gives 127. Position 1 sees -1, clamped to 0, then 4/4. A
    // later maximum does not change earlier vertices: 0.5 before 7 stays 127.
    const Case cases[] = {
        {"4 floats",
         VBComponent::eVTypeFloat,
         4,
         VBAsBytes<float>({0.5f, 0.25f, 1, 0, 0.5f, 0.5f, 0.5f, 0.5f}),
         {127, 63, 255, 0, 127, 127, 127, 127}},
        {"one float goes to alpha",
         VBComponent::eVTypeFloat,
         1,
         VBAsBytes<float>({0.5f, 7}),
         {0, 0, 0, 127, 0, 0, 0, 255}},
        {"larger floats normalise by the largest so far",
         VBComponent::eVTypeFloat,
         4,
         VBAsBytes<float>({2, -1, 0.5f, 1, 1, 4, 0.5f, 1}),
         {255, 0, 127, 255, 127, 255, 127, 255}},
        {"U16 values normalise by their largest",
         VBComponent::eVTypeU16,
         2,
         VBAsBytes<uint16_t>({2, 1, 1, 1}),
         {255, 255, 0, 0, 127, 255, 0, 0}},
        {"4 bytes are kept", VBComponent::eVTypeU8, 4, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        // Each case holds two vertices, so half of the data is one vertex.
        const int32_t vertexSize = int32_t(c.mData.size() / 2);
        K3VertexBuffer source;
        FillVBMemoryBuffer(source, 2, vertexSize, c.mData);
        source.SetComponent(5, 0, c.mCount, c.mType);
        VBBytes bytes = WriteVertexBuffer(source);

        K3VertexBuffer read;
        ASSERT_TRUE(ReadVertexBuffer(bytes, read));
        EXPECT_EQ(read.GetComponent(5).mType, VBComponent::eVTypeU8);
        EXPECT_EQ(read.GetComponent(5).mCount, 4u);
        ASSERT_NE(read.GetData(), nullptr);
        const uint8_t* out = read.GetData();
        EXPECT_EQ(VBBytes(out, out + 4), VBBytes(c.mExpected.begin(), c.mExpected.begin() + 4));
        // The conversion keeps the vertex size, so the second colour still starts one old vertex
        // further on, even where four floats have shrunk to four bytes.
        EXPECT_EQ(VBBytes(out + vertexSize, out + vertexSize + 4), VBBytes(c.mExpected.begin() + 4, c.mExpected.end()));
    }
}

// The converter between any two layouts, one vertex of three scalars (or one packed word) each.
TEST_F(VertexBufferTest, ConvertStreamEncodesEveryType) {
    struct Case {
        const char* mpName;
        VBComponent mFrom;
        VBBytes mSource;
        VBComponent mTo;
        VBBytes mExpected;
    };
    const VBBytes floats = VBAsBytes<float>({0.5f, -0.5f, -1.0f});
    // Components are listed as offset, count, type. Scaling cuts towards zero: 0.5 × 127 gives 63
    // and -0.5 gives -63. Type 6 packs signed fields of 11, 11 and 10 bits from the low end, so a
    // negative is stored as 2048 or 1024 minus its size: -0.5 becomes 2048 - 512. In the S8 case
    // each position is divided by its own largest magnitude, so -2 becomes -1 and 0 stays 0.
    const Case cases[] = {
        {"float to S8", {0, 3, 1}, floats, {0, 3, 2}, {63, uint8_t(-63), uint8_t(-127)}},
        {"float to U8 clamps negatives", {0, 3, 1}, floats, {0, 3, 3}, {127, 0, 0}},
        {"float to S16", {0, 3, 1}, floats, {0, 3, 4}, VBAsBytes<int16_t>({16383, -16383, -32767})},
        {"float to U16", {0, 3, 1}, floats, {0, 3, 5}, VBAsBytes<uint16_t>({32767, 0, 0})},
        {"float to float", {0, 3, 1}, floats, {0, 3, 1}, floats},
        {"float to packed normal",
         {0, 3, 1},
         floats,
         {0, 3, 6},
         VBAsBytes<uint32_t>({511u | ((2048u - 512u) << 11) | ((1024u - 512u) << 22)})},
        {"packed normal to float",
         {0, 3, 6},
         VBAsBytes<uint32_t>({1023u | (1024u << 11) | (511u << 22)}),
         {0, 3, 1},
         VBAsBytes<float>({1.0f, -1.0f, 1.0f})},
        {"S8 to float keeps raw values over their largest",
         {0, 3, 2},
         {4, uint8_t(-2), 0},
         {0, 3, 1},
         VBAsBytes<float>({1.0f, -1.0f, 0.0f})},
        {"fewer source scalars give 0", {0, 1, 5}, VBAsBytes<uint16_t>({1}), {0, 3, 1}, VBAsBytes<float>({1, 0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        const int32_t vertexSize = 12;
        VBBytes source = c.mSource;
        // Padded to a full vertex, so that one stride serves every layout in the table.
        source.resize(vertexSize);
        VBBytes out(vertexSize, 0xEE);
        K3VertexBuffer::ConvertStream(source.data(), out.data(), 1, vertexSize, c.mFrom, c.mTo);
        // Only the bytes of the target component are compared; the rest of the vertex is dropped
        // first.
        out.resize(c.mExpected.size());
        EXPECT_EQ(out, c.mExpected);
    }
}

// Damaged members are refused before any GL allocation; the stream gets its error flag.
TEST_F(VertexBufferTest, SerializeDataRefusesLayoutsThatDoNotFit) {
    struct Case {
        const char* mpName;
        int32_t mCount;
        int32_t mSize;
        VBComponent mComponent; // stream kind 2
        const char* mpLine;
    };
    // The sums have to be made in 64 bits. With 32 bits, offset 0xFFFFFFF8 plus 12 bytes would
    // wrap to 4, and 0x40000001 floats of 4 bytes would also wrap to 4, and both would seem to fit
    // a 12-byte vertex. The last case has type 0, which takes no bytes, but its offset is still
    // checked.
    const Case cases[] = {
        {"negative count", -1, 12, {0, 3, 1}, "-1 vertices"},
        {"negative size", 2, -12, {0, 3, 1}, "-12 bytes"},
        {"more bytes than the stream holds", 64, 12, {0, 3, 1}, "run past the data"},
        {"a product beyond 32 bits", 0x7FFFFFFF, 0x7FFFFFFF, {0, 3, 1}, "run past the data"},
        {"type above 6", 2, 12, {0, 3, 7}, "unknown type 7"},
        {"negative type", 2, 12, {0, 3, -1}, "unknown type -1"},
        {"component past the vertex", 2, 12, {4, 3, 1}, "ends past the 12-byte vertex"},
        {"offset wrapping 32 bits", 2, 12, {0xFFFFFFF8u, 3, 1}, "ends past"},
        {"count wrapping 32 bits", 2, 12, {0, 0x40000001u, 1}, "ends past"},
        {"untyped scalars past the vertex", 2, 12, {0xFFFFFFFFu, 3, 0}, "(offset 4294967295, 3 scalars) ends past"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        K3VertexBuffer source;
        FillVBMemoryBuffer(source, 2, 12, VBBytes(24, 1));
        source.SetComponent(2, c.mComponent.mOffset, c.mComponent.mCount, c.mComponent.mType);
        // Only the described members change; the buffer still owns its 24 bytes. Static usage is
        // written so that a reader that accepted the layout would create a GL buffer, which gives
        // the zero counts below their meaning.
        PokeVBIntMember(source, "mNumVerts", c.mCount);
        PokeVBIntMember(source, "mVertSize", c.mSize);
        PokeVBIntMember(source, "mUsage", K3VertexBuffer::eUsageStatic);
        // Members, then the 24 data bytes the intact buffer had.
        FileMemory file;
        MetaStream stream;
        ASSERT_TRUE(stream.OpenFile(&file, MetaStream::eModeWrite));
        // Members and data are written separately here, because SerializeData would work from the
        // damaged counts.
        PerformMetaOperation(&source, GetTypeDescription<K3VertexBuffer>(), nullptr, eMetaOpSerialize, &stream);
        stream.WriteBytes(VBBytes(24, 1).data(), 24);
        ASSERT_EQ(stream.Close(), 1);
        VBBytes bytes(size_t(file.GetSize()));
        file.Seek(0, FileInterface::kSeekStart);
        file.Read(bytes.data(), int32_t(bytes.size()));
        // Puts the members back to match the memory the buffer really holds before it is destroyed
        // at the end of the iteration.
        PokeVBIntMember(source, "mUsage", K3VertexBuffer::eUsageMemory);
        PokeVBIntMember(source, "mNumVerts", 2);
        PokeVBIntMember(source, "mVertSize", 12);

        ResetGlCallCounts();
        ConsoleCapture capture;
        K3VertexBuffer read;
        bool streamError = false;
        EXPECT_FALSE(ReadVertexBuffer(bytes, read, &streamError));
        EXPECT_TRUE(streamError);
        EXPECT_EQ(GetGlCallCount(eGl_GenBuffers), 0u);
        EXPECT_EQ(GetGlCallCount(eGl_BufferData), 0u);
        EXPECT_EQ(read.GetGLBuffer(), 0u);
        // On failure this prints the last captured line, to show which message came instead.
        ASSERT_NE(capture.Find(c.mpLine), nullptr) << (capture.Empty() ? "" : capture.Last().mText);
        EXPECT_EQ(capture.Find(c.mpLine)->Category(), "Render");
    }
}

TEST_F(VertexBufferTest, TruncatedDataFails) {
    ScopedServiceGroup<PlatformViewServices> view(mEs2);
    K3VertexBuffer source;
    FillVBMemoryBuffer(source, 4, 8, VBBytes(32, 9));
    source.SetComponent(1, 0, 2, VBComponent::eVTypeFloat);
    VBBytes bytes = WriteVertexBuffer(source);
    // The vertex data is written last, so cutting one byte leaves the members whole and the data
    // one byte short.
    bytes.resize(bytes.size() - 1);
    K3VertexBuffer read;
    EXPECT_FALSE(ReadVertexBuffer(bytes, read));
}

// The layout itself fits: a float in bytes 0 to 3 and a U16 in bytes 4 and 5 of a 6-byte vertex.
// With the ES 1.1 view of the fixture the colour would have to become four bytes at offset 4,
// ending at 8, so reading fails before any GL buffer is generated.
TEST_F(VertexBufferTest, Es1ColourThatCannotWidenIsRefused) {
    K3VertexBuffer source;
    FillVBMemoryBuffer(source, 2, 6, VBBytes(12, 3));
    source.SetComponent(0, 0, 1, VBComponent::eVTypeFloat);
    source.SetComponent(5, 4, 1, VBComponent::eVTypeU16); // 4 bytes from offset 4 pass the vertex
    VBBytes bytes = WriteVertexBuffer(source);
    ResetGlCallCounts();
    ConsoleCapture capture;
    K3VertexBuffer read;
    EXPECT_FALSE(ReadVertexBuffer(bytes, read));
    EXPECT_EQ(GetGlCallCount(eGl_GenBuffers), 0u);
    EXPECT_NE(capture.Find("stream 5"), nullptr);
}
