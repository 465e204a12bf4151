// The mesh's records (triangle sets, texture references, skinning and vertex-animation records) and
// the small render value types: defaults, descriptions, wire forms with and without size blocks,
// round trips through MetaStream and hostile counts.
#include "common/ConsoleCapture.h"
#include "common/TypeRegistrationForTests.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/FileMemory.h"
#include "core/String.h"
#include "meta/ContainerReflection.h"
#include "meta/DArrayReflection.h"
#include "meta/MemberDescription.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/RegisterAllTypes.h"
#include "meta/SArrayReflection.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescription.h"
#include "meta/ValueTypeReflection.h"
#include "render/D3DMeshSkinning.h"
#include "render/D3DMeshTexture.h"
#include "render/D3DMeshTriangleSet.h"
#include "render/LightGroupInstance.h"
#include "render/RenderValueTypes.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using MrBytes = std::vector<uint8_t>;

// A memory window whose file says it holds no size blocks (as some archives do).
class MrBlocklessFile : public FileInterface_MemBuffer {
public:
    // MrRead hands this file to the stream when its blocks argument is false. The bytes are held
    // just as in the base class; the one difference is this answer, so the reading code runs
    // unchanged on bodies that carry no size words.
    bool HasSizeBlocks() const override { return false; }
};

// The whole stream file of one object written through its eMetaOpSerialize.
template <class T>
MrBytes MrWrite(T& object) {
    // The file is declared before the stream so that it is destroyed after it; the stream works on
    // a pointer to it until Close. The expectations here don't stop the function, so a failed
    // write still returns bytes and shows up as a test failure.
    FileMemory file;
    MetaStream stream;
    EXPECT_TRUE(stream.OpenFile(&file, MetaStream::eModeWrite));
    EXPECT_TRUE(stream.SetWriteMagic(kMetaMagicSymbolPlain));
    EXPECT_NE(PerformMetaOperation(&object, GetTypeDescription<T>(), nullptr, eMetaOpSerialize, &stream), eOpFailed);
    EXPECT_EQ(stream.Close(), 1);
    // Taken after Close, once the stream has finished with the file. The round brackets choose the
    // constructor that makes a buffer of that many bytes; braces would mean a list holding one
    // element.
    MrBytes bytes(size_t(file.GetSize()));
    // Rewinds first, so that Read copies the file from its first byte, header included.
    file.Seek(0, FileInterface::kSeekStart);
    file.Read(bytes.data(), int32_t(bytes.size()));
    return bytes;
}

// The bytes eMetaOpSerialize of the object adds to a stream being written.
template <class T>
uint32_t MrWrittenSize(T& object) {
    FileMemory file;
    MetaStream stream;
    EXPECT_TRUE(stream.OpenFile(&file, MetaStream::eModeWrite));
    // Both positions are taken while the stream is open, and only their difference is returned.
    // What OpenFile had already accounted for cancels out, so the size checks below count the
    // object's own bytes and size words.
    const uint32_t before = stream.GetPosition();
    PerformMetaOperation(&object, GetTypeDescription<T>(), nullptr, eMetaOpSerialize, &stream);
    const uint32_t after = stream.GetPosition();
    stream.Close();
    return after - before;
}

// Reads the object from a stream file; true when eMetaOpSerialize succeeded and the stream has no
// error. `bytesLeft` (optional) receives what the read left unread.
template <class T>
bool MrRead(MrBytes& bytes, T& object, bool blocks = true, uint32_t* bytesLeft = nullptr) {
    FileInterface_MemBuffer plainFile;
    MrBlocklessFile blocklessFile;
    // Both files are built and one is used. The conditional gives a reference to the chosen object
    // as its base class, without a copy, so the override of HasSizeBlocks still answers for the
    // blockless one.
    FileInterface_MemBuffer& file = blocks ? plainFile : blocklessFile;
    file.Init(bytes.data(), int32_t(bytes.size()), 0, false);
    file.SetName("records.bin");
    MetaStream stream;
    // Leaves before bytesLeft is touched. Callers start their counter at 99, so a count of 0 can
    // only have come from a read that got as far as the stream body.
    if (!stream.OpenFile(&file, MetaStream::eModeRead))
        return false;
    const int32_t result = PerformMetaOperation(&object, GetTypeDescription<T>(), nullptr, eMetaOpSerialize, &stream);
    // Two conditions, because a cut-off body may show up as the stream's error state as well as in
    // the returned result; either one makes the read a failure.
    const bool ok = result != eOpFailed && !stream.HasError();
    // Asked before Close, while the stream still has its place in the body. Zero means the object
    // took exactly the bytes it was given.
    if (bytesLeft)
        *bytesLeft = stream.GetBytesLeft();
    stream.Close();
    return ok;
}

// A plain stream file with no version entries around a hand-made body.
MrBytes MrStreamAround(const MrBytes& body) {
    // The tag is a little-endian 32-bit word, so its letters lie reversed in memory: E, R, T, M.
    // The zero word after it is the entry count, and the body therefore starts at byte 8.
    MrBytes bytes = {0x45, 0x52, 0x54, 0x4D, 0, 0, 0, 0}; // "MTRE", no version entries
    bytes.reserve(bytes.size() + body.size());
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// Writes the lowest byte first whatever the host's byte order: 40 becomes 28 00 00 00 and
// 0x7FFFFFFF becomes FF FF FF 7F.
void MrPutU32(MrBytes& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(value >> (8 * i)));
}
// Same order in two bytes: 5 becomes 05 00, and 65535 becomes FF FF.
void MrPutU16(MrBytes& bytes, uint16_t value) {
    bytes.push_back(uint8_t(value));
    bytes.push_back(uint8_t(value >> 8));
}
void MrPutFloat(MrBytes& bytes, float value) {
    // The bit pattern is copied, since a cast would convert the number instead: 0.5f must go out
    // as 0x3F000000, where a cast to an integer would give 0.
    uint32_t word = 0;
    std::memcpy(&word, &value, 4);
    MrPutU32(bytes, word);
}
// A Symbol as files hold it: the hash, then an empty debug text.
void MrPutSymbol(MrBytes& bytes, Symbol symbol) {
    // Low half first, so the two words together form one little-endian 64-bit value. With the zero
    // text length a Symbol takes 12 bytes, a number the size sums below rely on.
    MrPutU32(bytes, uint32_t(symbol.mCrc64));
    MrPutU32(bytes, uint32_t(symbol.mCrc64 >> 32));
    MrPutU32(bytes, 0);
}

std::vector<std::string> MrMemberNames(TypeDescription* description) {
    std::vector<std::string> names;
    // Follows the linked list from its head, so the names come out in description order. The tests
    // compare whole vectors, which makes a swapped pair fail just as a missing member does.
    for (MemberDescription* member = description->mpFirstMember; member; member = member->mpNext)
        names.push_back(member->mpName);
    return names;
}

class MeshRecordsTest : public ::testing::Test {
protected:
    // Runs before each test body, because the tests look up type descriptions and their operations
    // from the first line on.
    void SetUp() override { RegisterTypesForTests(); }
};

// ---- Render value types ----

TEST_F(MeshRecordsTest, ValueTypeDefaultsAndBlockRules) {
    TypeDescription* zTest = GetTypeDescription<ZTestFunction>();
    // Made through the description, which knows the type only at run time, so this checks that New
    // runs the constructor and its default of 4. The object has to go back through Delete of the
    // same description.
    auto* made = static_cast<ZTestFunction*>(zTest->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mZTestType, 4);
    zTest->Delete(made);
    EXPECT_EQ(CameraFacingTypes{}.mCameraFacingType, 0);
    EXPECT_STREQ(zTest->mpName, "ZTestFunction");
    EXPECT_NE(zTest->GetOperation(34), nullptr);
    EXPECT_NE(zTest->GetOperation(4), nullptr);
    EXPECT_NE(GetTypeDescription<CameraFacingTypes>()->GetOperation(4), nullptr);

    EXPECT_EQ(MrMemberNames(GetTypeDescription<Sphere>()), (std::vector<std::string>{"mCenter", "mRadius"}));
    // The sphere is written inside a size block and the box is not. That is why the sums below
    // count 4 + 16 bytes for a sphere but a bare 24 for a box.
    EXPECT_FALSE(GetTypeDescription<Sphere>()->mFlags & kTypeNoSizeBlock);
    EXPECT_TRUE(GetTypeDescription<BoundingBox>()->mFlags & kTypeNoSizeBlock);
}

// ---- Triangle sets ----

TEST_F(MeshRecordsTest, NewTriangleSetHasTheMaterialDefaults) {
    D3DMeshTriangleSet set;
    // The accessor checks further down depend on this value: it includes the bit for receiving
    // shadows and leaves out the one for toon rendering.
    EXPECT_EQ(set.mFlags.mFlags, 0x180);
    EXPECT_EQ(set.mAlphaMode, 3);
    // -1 marks a slot with no texture. Zero can't serve for that, as it is a valid index, so the
    // slots need this explicit start value.
    for (int32_t index : set.mTxIndex)
        EXPECT_EQ(index, -1);
    // The outer brackets around the braced value keep its commas from splitting the macro's
    // arguments.
    EXPECT_EQ(set.mToonOutlineColor, (Color{1, 0, 0, 1}));
    EXPECT_EQ(set.mDiffuseColor, (Color{1, 1, 1, 1}));
    EXPECT_EQ(set.mSpecularColor, (Color{0, 0, 0, 1}));
    EXPECT_EQ(set.mBonePaletteIndex, -1);
    EXPECT_EQ(set.mBoneMatrixIndex, -1);
    EXPECT_EQ(set.mToonNumShades, 3);
    EXPECT_FLOAT_EQ(set.mUVScreenSpaceScaling, 0.5f);
    EXPECT_FLOAT_EQ(set.mReceiveShadowIntensity, -1.0f);
    EXPECT_EQ(set.mLocalTransform.mRot.w, 1.0f);

    // The accessors are called through the base class, which is how code that knows nothing of
    // triangle sets would reach them. They must answer from the set's own flags, indices and
    // sizes.
    const ShaderParams& params = set;
    EXPECT_EQ(params.GetToonOutlineSize(), (Vector2{1.5f, 0.5f}));
    EXPECT_FALSE(params.HasSecondTexture());
    EXPECT_FALSE(params.HasSpecularMap());
    EXPECT_TRUE(params.ReceivesShadows());
    EXPECT_FALSE(params.IsToonRendering());
    EXPECT_EQ(params.GetEnvLightPivotPoint(), Vector3{});
}

TEST_F(MeshRecordsTest, AccessorsFollowFlagsAndTextureIndices) {
    struct Case {
        uint32_t flag;
        // A pointer to a member of the base class, so one loop can run accessors that differ only
        // in the bit they look at.
        bool (ShaderParams::*accessor)() const;
    };
    const Case cases[] = {
        {D3DMeshTriangleSet::eFlagSelfIlluminated, &ShaderParams::IsSelfIlluminated},
        {D3DMeshTriangleSet::eFlagEnvLightUseSphericalNormal, &ShaderParams::UsesSphericalEnvNormal},
        {D3DMeshTriangleSet::eFlagToonRendering, &ShaderParams::IsToonRendering},
        {D3DMeshTriangleSet::eFlagBumpAsNormalMap, &ShaderParams::IsBumpAsNormalMap},
        {D3DMeshTriangleSet::eFlagReceiveShadows, &ShaderParams::ReceivesShadows},
    };
    for (const Case& c : cases) {
        D3DMeshTriangleSet set;
        // Just the one bit is set here; below, all the others are set and this one is clear. An
        // accessor that looked at a wrong or an additional bit would fail one of the two halves.
        set.mFlags.mFlags = int32_t(c.flag);
        EXPECT_TRUE((set.*c.accessor)()) << c.flag;
        set.mFlags.mFlags = int32_t(~c.flag);
        EXPECT_FALSE((set.*c.accessor)()) << c.flag;
    }
    D3DMeshTriangleSet set;
    // Index 0 must count as a texture being present. A check for non-zero instead of non-negative
    // would fail here.
    set.mTxIndex[eMeshTextureLightMap] = 0;
    set.mTxIndex[eMeshTextureSpecular] = 2;
    // The size comes back halved in x, 8 giving 4, while y is 0.5 as it was for the default set.
    set.mToonOutlineSize = 8.0f;
    EXPECT_TRUE(set.HasSecondTexture());
    EXPECT_TRUE(set.HasSpecularMap());
    EXPECT_EQ(set.GetToonOutlineSize(), (Vector2{4.0f, 0.5f}));
}

TEST_F(MeshRecordsTest, TriangleSetDescriptionListsTheFileOrder) {
    TypeDescription* description = GetTypeDescription<D3DMeshTriangleSet>();
    EXPECT_STREQ(description->mpName, "D3DMesh::TriangleSet");
    // This order is also the order of the bytes in the file, since the set is written from its
    // member list. Moving, adding or dropping an entry changes the format. mEnvLightPivotPoint is
    // absent, so reading a set can't change it.
    const std::vector<std::string> expected = {"mFlags",
                                               "mBonePaletteIndex",
                                               "mBoneMatrixIndex",
                                               "mMinVertIndex",
                                               "mMaxVertIndex",
                                               "mStartIndex",
                                               "mNumPrimitives",
                                               "mBoundingBox",
                                               "mBoundingSphere",
                                               "mTxIndex",
                                               "mTriStrips",
                                               "mNumTotalIndices",
                                               "mfBumpHeight",
                                               "mfDetailBumpHeight",
                                               "mfEccentricity",
                                               "mSpecularColor",
                                               "mAmbientColor",
                                               "mToonOutlineColor",
                                               "mToonOutlineSize",
                                               "mToonMaxZConstOutlineSize",
                                               "mToonMinZConstOutlineSize",
                                               "mGlowIntensity",
                                               "mReceiveShadowIntensity",
                                               "mAlphaMode",
                                               "mfReflectivity",
                                               "mToonNumShades",
                                               "mUVGenMode",
                                               "mUVScreenSpaceScaling",
                                               "mSpecularOnAlpha",
                                               "mToonSphericalNormalBoneName",
                                               "mCameraFacingType",
                                               "mLocalTransform",
                                               "mSubsurfaceScateringRadius",
                                               "mDiffuseColor"};
    EXPECT_EQ(MrMemberNames(description), expected);
    MemberDescription* alpha = description->GetMemberDescription("mAlphaMode");
    ASSERT_NE(alpha, nullptr);
    EXPECT_TRUE(alpha->mFlags & kMemberEnum);
    // The whole list is searched, so the entry may stand anywhere in it. The value and the name
    // must match in the same entry, and the name is compared as text because two equal strings may
    // have different addresses.
    bool found = false;
    for (EnumDescription* entry = alpha->mpFirstEnum; entry; entry = entry->mpNext)
        found |= entry->mValue == 3 && std::string(entry->mpName) == "RenderDevice::kBlendAlphaTest";
    EXPECT_TRUE(found);
    MemberDescription* flags = description->GetMemberDescription("mFlags");
    EXPECT_TRUE(flags->mFlags & 0x40000);
    // Flag members name their bits through the same list that enum members use for their values.
    // The head of the list is what is checked here.
    EXPECT_STREQ(flags->mpFirstEnum->mpName, "eFlagEnvLightUseSphericalNormal");
}

// Values are set away from the known defaults, such as alpha mode 9 instead of 3 and 6 shades
// instead of 3, so a member lost in a copy or on its way through a file shows up as a difference.
// The pivot point is left for the callers to set.
D3DMeshTriangleSet MrOddTriangleSet() {
    D3DMeshTriangleSet set;
    set.mFlags.mFlags = 0x1234;
    set.mBonePaletteIndex = 2;
    set.mBoneMatrixIndex = 5;
    set.mMinVertIndex = 7;
    set.mMaxVertIndex = 70;
    set.mStartIndex = 30;
    set.mNumPrimitives = 11;
    set.mBoundingBox = {{-1, -2, -3}, {4, 5, 6}};
    set.mBoundingSphere = {{1, 2, 3}, 9};
    // Fills the eleven slots with -1 to 9, covering both the unset mark and the valid index 0.
    for (int32_t i = 0; i < 11; ++i)
        set.mTxIndex[i] = i - 1;
    set.mTriStrips.Add(4);
    // The largest 16-bit value, which would come back as -1 if it passed through a signed type.
    // The two strip values also account for the 4 extra bytes in the size check.
    set.mTriStrips.Add(65535);
    set.mNumTotalIndices = 33;
    set.mfBumpHeight = 2.5f;
    set.mfDetailBumpHeight = 0.25f;
    set.mfEccentricity = 0.75f;
    set.mSpecularColor = {0.1f, 0.2f, 0.3f, 0.4f};
    set.mAmbientColor = {0.5f, 0.6f, 0.7f, 0.8f};
    set.mToonOutlineColor = {0, 1, 0, 1};
    set.mToonOutlineSize = 7;
    set.mToonMaxZConstOutlineSize = 8;
    set.mToonMinZConstOutlineSize = 1;
    set.mGlowIntensity = 0.125f;
    set.mReceiveShadowIntensity = 0.5f;
    set.mAlphaMode = 9;
    set.mfReflectivity = 0.3f;
    set.mToonNumShades = 6;
    set.mUVGenMode = 1;
    set.mUVScreenSpaceScaling = 2;
    set.mSpecularOnAlpha = 0.9f;
    set.mToonSphericalNormalBoneName = Symbol("head");
    set.mCameraFacingType = 2;
    set.mLocalTransform.mRot = {0, 0, 1, 0};
    set.mLocalTransform.mTrans = {3, 4, 5};
    set.mSubsurfaceScateringRadius = 0.05f;
    set.mDiffuseColor = {0.9f, 0.8f, 0.7f, 0.6f};
    return set;
}

// Floats are compared exactly, because copies and files carry the bits without arithmetic. The
// pivot point is not compared here: it is not in the file, so callers that need it check it
// themselves.
void MrExpectSameTriangleSet(const D3DMeshTriangleSet& a, const D3DMeshTriangleSet& b) {
    EXPECT_EQ(a.mFlags, b.mFlags);
    EXPECT_EQ(a.mBonePaletteIndex, b.mBonePaletteIndex);
    EXPECT_EQ(a.mBoneMatrixIndex, b.mBoneMatrixIndex);
    EXPECT_EQ(a.mMinVertIndex, b.mMinVertIndex);
    EXPECT_EQ(a.mMaxVertIndex, b.mMaxVertIndex);
    EXPECT_EQ(a.mStartIndex, b.mStartIndex);
    EXPECT_EQ(a.mNumPrimitives, b.mNumPrimitives);
    EXPECT_EQ(a.mBoundingBox.mMin, b.mBoundingBox.mMin);
    EXPECT_EQ(a.mBoundingBox.mMax, b.mBoundingBox.mMax);
    EXPECT_EQ(a.mBoundingSphere, b.mBoundingSphere);
    EXPECT_EQ(a.mTxIndex, b.mTxIndex);
    // The sizes must agree before the loop indexes both arrays by the length of the first. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(a.mTriStrips.GetSize(), b.mTriStrips.GetSize());
    for (int32_t i = 0; i < a.mTriStrips.GetSize(); ++i)
        EXPECT_EQ(a.mTriStrips[i], b.mTriStrips[i]);
    EXPECT_EQ(a.mNumTotalIndices, b.mNumTotalIndices);
    EXPECT_EQ(a.mfBumpHeight, b.mfBumpHeight);
    EXPECT_EQ(a.mfDetailBumpHeight, b.mfDetailBumpHeight);
    EXPECT_EQ(a.mfEccentricity, b.mfEccentricity);
    EXPECT_EQ(a.mSpecularColor, b.mSpecularColor);
    EXPECT_EQ(a.mAmbientColor, b.mAmbientColor);
    EXPECT_EQ(a.mToonOutlineColor, b.mToonOutlineColor);
    EXPECT_EQ(a.mToonOutlineSize, b.mToonOutlineSize);
    EXPECT_EQ(a.mToonMaxZConstOutlineSize, b.mToonMaxZConstOutlineSize);
    EXPECT_EQ(a.mToonMinZConstOutlineSize, b.mToonMinZConstOutlineSize);
    EXPECT_EQ(a.mGlowIntensity, b.mGlowIntensity);
    EXPECT_EQ(a.mReceiveShadowIntensity, b.mReceiveShadowIntensity);
    EXPECT_EQ(a.mAlphaMode, b.mAlphaMode);
    EXPECT_EQ(a.mfReflectivity, b.mfReflectivity);
    EXPECT_EQ(a.mToonNumShades, b.mToonNumShades);
    EXPECT_EQ(a.mUVGenMode, b.mUVGenMode);
    EXPECT_EQ(a.mUVScreenSpaceScaling, b.mUVScreenSpaceScaling);
    EXPECT_EQ(a.mSpecularOnAlpha, b.mSpecularOnAlpha);
    EXPECT_EQ(a.mToonSphericalNormalBoneName, b.mToonSphericalNormalBoneName);
    EXPECT_EQ(a.mCameraFacingType, b.mCameraFacingType);
    EXPECT_EQ(a.mLocalTransform.mRot, b.mLocalTransform.mRot);
    EXPECT_EQ(a.mLocalTransform.mTrans, b.mLocalTransform.mTrans);
    EXPECT_EQ(a.mSubsurfaceScateringRadius, b.mSubsurfaceScateringRadius);
    EXPECT_EQ(a.mDiffuseColor, b.mDiffuseColor);
}

TEST_F(MeshRecordsTest, TriangleSetTakesEveryMemberFromTheFile) {
    D3DMeshTriangleSet written = MrOddTriangleSet();
    MrBytes bytes = MrWrite(written);
    D3DMeshTriangleSet read;
    read.mEnvLightPivotPoint = {1, 1, 1}; // not in the file: kept
    // Starts at a value no complete read would leave, so the zero below has to come from MrRead.
    uint32_t left = 99;
    ASSERT_TRUE(MrRead(bytes, read, true, &left));
    EXPECT_EQ(left, 0u);
    MrExpectSameTriangleSet(read, written);
    EXPECT_EQ(read.mEnvLightPivotPoint, (Vector3{1, 1, 1}));
    // 28 bytes of flags and ints, the box 24 (no block), then in blocks the sphere 4 + 16, the
    // indices 4 + 44 and the strips 4 + 4 + 2 per value; 4 + 12 + 48 + 20 + 24 of values, the
    // Symbol 8 + 4, 4, the transform 4 + 28, 4 and the diffuse colour 16.
    D3DMeshTriangleSet fresh;
    // Added up in order, the total is 52 after the box, 72 after the sphere, 120 after the
    // indices, 128 after an empty strip array, 236 after the plain values and 304 after the
    // diffuse colour.
    EXPECT_EQ(MrWrittenSize(fresh), 304u);
    // Two strip values of 2 bytes each make the difference. The Symbol made from "head" costs the
    // same 12 bytes as an empty one, since its text is not written.
    EXPECT_EQ(MrWrittenSize(written), 304u + 4u);
}

TEST_F(MeshRecordsTest, TriangleSetCopyAndAssignKeepStripStorageRules) {
    D3DMeshTriangleSet source = MrOddTriangleSet();
    source.mEnvLightPivotPoint = {7, 8, 9};
    D3DMeshTriangleSet copy(source);
    MrExpectSameTriangleSet(copy, source);
    EXPECT_EQ(copy.mEnvLightPivotPoint, source.mEnvLightPivotPoint);
    // A copy takes over the capacity as well as the values, but in storage of its own. Sharing the
    // storage would let a change to one set alter the other, and both would release it.
    EXPECT_EQ(copy.mTriStrips.GetCapacity(), source.mTriStrips.GetCapacity());
    EXPECT_NE(copy.mTriStrips.Data(), source.mTriStrips.Data());

    D3DMeshTriangleSet target;
    // Twenty values give the target more room than the source's two need, so the assignment has no
    // reason to allocate. The address is remembered to prove that it didn't.
    for (int i = 0; i < 20; ++i)
        target.mTriStrips.Add(uint16_t(i));
    const unsigned short* storage = target.mTriStrips.Data();
    target = source;
    MrExpectSameTriangleSet(target, source);
    EXPECT_EQ(target.mTriStrips.Data(), storage); // large enough: kept
}

TEST_F(MeshRecordsTest, TriangleSetArraySlotsIgnoreBadIndices) {
    DCArray<D3DMeshTriangleSet> sets;
    sets.Resize(2);
    sets[1].mStartIndex = 12;
    // The calls go through the type-erased interface, where indices arrive unchecked from generic
    // code. Negative ones are ignored or answered with null, whereas one past the end still
    // removes an element, as shown below.
    ContainerInterface& slots = sets;
    slots.RemoveElement(-1);
    EXPECT_EQ(sets.GetSize(), 2);
    slots.Resize(-3);
    EXPECT_EQ(sets.GetSize(), 2);
    // With two elements, 2 is the first index past the end, so this checks the boundary itself.
    EXPECT_EQ(slots.GetElement(2), nullptr);
    EXPECT_EQ(slots.GetElement(-1), nullptr);
    // Inserts at the front and moves the rest up by one: the set with start index 12 goes from
    // slot 1 to slot 2. Both the key and the value may be null.
    slots.AddElement(0, nullptr, nullptr);
    ASSERT_EQ(sets.GetSize(), 3);
    EXPECT_EQ(sets[0].mFlags.mFlags, 0x180); // inserted without a value: a default set
    EXPECT_EQ(sets[2].mStartIndex, 12);
    slots.RemoveElement(100); // past the end: drops the last
    EXPECT_EQ(sets.GetSize(), 2);
    EXPECT_STREQ(GetTypeDescription<DCArray<D3DMeshTriangleSet>>()->mpName, "DCArray<D3DMesh::TriangleSet>");
}

// ---- Texture references ----

class MeshRecordsCacheTest : public MeshRecordsTest {
protected:
    void SetUp() override {
        // The base fixture goes first, so the types are registered before the cache exists.
        MeshRecordsTest::SetUp();
        mpCache = new ObjectCache();
    }
    void TearDown() override {
        // The cache goes before the handle records are swept, so that records it alone was holding
        // are unreferenced by then. The handles of the test are locals of its body and are already
        // destroyed.
        delete mpCache;
        HandleObjectInfo::DeleteUnreferenced();
    }
    ObjectCache* mpCache = nullptr;
};

TEST_F(MeshRecordsCacheTest, TextureReferenceNameSymbolDropsTheExtension) {
    struct Case {
        const char* name;
        const char* symbolText;
    };
    // Only the last extension is cut off: "a.b.d3dtx" keeps "a.b". "Brick" matches "brick" because
    // symbols ignore letter case.
    const Case cases[] = {{"Brick.d3dtx", "brick"}, {"a.b.d3dtx", "a.b"}};
    for (const Case& c : cases) {
        D3DMeshTexture written;
        written.mName.SetObject(String(c.name));
        written.mFlags.mFlags = D3DMeshTexture::eFlagHasSpecular;
        written.mBoundingBox = {{0, 0, 0}, {1, 2, 3}};
        written.mBoundingSphere = {{0.5f, 1, 1.5f}, 2};
        written.mMaxObjAreaPerUVArea = 12.5f;
        MrBytes bytes = MrWrite(written);
        D3DMeshTexture read;
        ASSERT_TRUE(MrRead(bytes, read)) << c.name;
        // The writer never set mNameSymbol, and it is not among the members in the file. The
        // reading side has to derive it from the name that arrived in mName.
        EXPECT_EQ(read.mNameSymbol, Symbol(c.symbolText)) << c.name;
        // Two handles to the same name must lead to one shared record, not to two equal ones.
        EXPECT_EQ(read.mName.GetHandleObjectInfo(), written.mName.GetHandleObjectInfo()) << c.name;
        EXPECT_EQ(read.mFlags, written.mFlags);
        EXPECT_EQ(read.mBoundingBox.mMax, written.mBoundingBox.mMax);
        EXPECT_EQ(read.mBoundingSphere, written.mBoundingSphere);
        EXPECT_EQ(read.mMaxObjAreaPerUVArea, 12.5f);

        D3DMeshTexture copy(read);
        EXPECT_EQ(copy.mNameSymbol, read.mNameSymbol);
        EXPECT_EQ(copy.mName.GetHandleObjectInfo(), read.mName.GetHandleObjectInfo());
    }
    // A name without an extension is used whole.
    EXPECT_EQ(D3DMeshTexture::MakeNameSymbol(String("wall")), Symbol("wall"));
    EXPECT_EQ(D3DMeshTexture::MakeNameSymbol(String("")), Symbol());
}

TEST_F(MeshRecordsTest, TextureReferenceWireForm) {
    D3DMeshTexture texture;
    EXPECT_EQ(texture.mMaxObjAreaPerUVArea, -1.0f);
    EXPECT_TRUE(texture.mNameSymbol.IsEmpty());
    // Handle in a block (4 + an empty name's 4), flags 4, box 24 unblocked, sphere 4 + 16, ratio 4.
    EXPECT_EQ(MrWrittenSize(texture), 8u + 4u + 24u + 20u + 4u);
    // mNameSymbol is missing from the list because it is derived from mName, and so adds nothing
    // to the size counted above.
    EXPECT_EQ(MrMemberNames(GetTypeDescription<D3DMeshTexture>()),
              (std::vector<std::string>{"mName", "mFlags", "mBoundingBox", "mBoundingSphere", "mMaxObjAreaPerUVArea"}));
    EXPECT_STREQ(GetTypeDescription<D3DMeshTexture>()->mpName, "D3DMesh::Texture");
}

// ---- Skinning and vertex-animation records ----

TEST_F(MeshRecordsTest, SkinningEntryIs22BytesWithBlocksAnd18Without) {
    D3DMeshSkinningEntry entry;
    entry.mNumVerts = 40;
    entry.mBoneCount = 2;
    entry.mTextureIndex = 1;
    entry.mBoneIndex = {{3, 7, 0}};
    // Three 32-bit values make 12 bytes. The bone index array follows in a block: 4 for its size
    // word and 6 for three 16-bit values.
    EXPECT_EQ(MrWrittenSize(entry), 22u);

    // The same record by hand for a file without blocks. The size word before the bone indices is
    // left out, which gives 12 + 6 = 18 bytes.
    MrBytes body;
    MrPutU32(body, 40);
    MrPutU32(body, 3);
    MrPutU32(body, 9);
    MrPutU16(body, 5);
    MrPutU16(body, 6);
    MrPutU16(body, 65535);
    ASSERT_EQ(body.size(), 18u);
    MrBytes bytes = MrStreamAround(body);
    D3DMeshSkinningEntry read;
    uint32_t left = 99;
    // Read through the blockless file. A reader that still expected a size word would take 5 and 6
    // for it and run out of bytes.
    ASSERT_TRUE(MrRead(bytes, read, false, &left));
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(read.mNumVerts, 40u);
    EXPECT_EQ(read.mBoneCount, 3u);
    EXPECT_EQ(read.mTextureIndex, 9u);
    EXPECT_EQ(read.mBoneIndex, (SArray<unsigned short, 3>{{5, 6, 65535}}));
}

TEST_F(MeshRecordsTest, EmptyRecordArrayInABlockIsEightBytes) {
    FileMemory file;
    MetaStream stream;
    ASSERT_TRUE(stream.OpenFile(&file, MetaStream::eModeWrite));
    DCArray<D3DMeshSkinningEntry> skinning;
    const uint32_t before = stream.GetPosition();
    // The block's size word takes 4 bytes and the array's count of zero another 4. An empty array
    // therefore still leaves a trace in the file.
    stream.BeginBlock();
    PerformMetaOperation(&skinning, GetTypeDescription<DCArray<D3DMeshSkinningEntry>>(), nullptr, eMetaOpSerialize,
                         &stream);
    stream.EndBlock();
    EXPECT_EQ(stream.GetPosition() - before, 8u);
    stream.Close();
}

TEST_F(MeshRecordsTest, RecordDescriptionsListTheirMembersInFileOrder) {
    struct Case {
        TypeDescription* description;
        const char* name;
        std::vector<std::string> members;
    };
    const Case cases[] = {
        {GetTypeDescription<D3DMeshVertexAnimation>(),
         "D3DMesh::VertexAnimation",
         {"mName", "mResourceGroupMembership", "mStartIndex", "mNumVertices"}},
        {GetTypeDescription<D3DMeshPaletteEntry>(), "D3DMesh::PaletteEntry", {"mBoneName"}},
        {GetTypeDescription<D3DMeshSkinningEntry>(),
         "D3DMesh::SkinningEntry",
         {"mNumVerts", "mBoneCount", "mTextureIndex", "mBoneIndex"}},
        {GetTypeDescription<D3DMeshBoneEntry>(), "D3DMesh::BoneEntry", {"mBoneName", "mTextureIndex"}},
        {GetTypeDescription<D3DMeshAnimatedVertexEntry>(),
         "D3DMesh::AnimatedVertexEntry",
         {"mGroupName", "mSubGroupName", "mBufferIndices", "mResourceGroupMembership", "mBufferOffset"}},
        {GetTypeDescription<D3DMeshAnimatedVertexGroupEntry>(),
         "D3DMesh::AnimatedVertexGroupEntry",
         {"mName", "mSubEntries", "mVertexOffset"}},
        {GetTypeDescription<D3DMeshAnimatedVertexSubGroupEntry>(),
         "D3DMesh::AnimatedVertexSubGroupEntry",
         {"mName", "mResourceGroupMembership", "mVertexIndices", "mVertexOffset", "mNumVertices"}},
        {GetTypeDescription<DArray<int32_t>>(), "DArray<int>", {"mSize", "mCapacity"}},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.description->mpName, c.name);
        EXPECT_EQ(MrMemberNames(c.description), c.members) << c.name;
        // The records have no serialize operation of their own and are written member by member
        // from the lists above. DArray needs one, because its described members are just the size
        // and capacity, and the elements would be lost.
        EXPECT_EQ(c.description->GetOperation(eMetaOpSerialize) != nullptr, std::string(c.name) == "DArray<int>")
            << c.name;
    }
}

TEST_F(MeshRecordsTest, GroupTablesRoundTrip) {
    D3DMeshAnimatedVertexGroupEntry group;
    group.mName = Symbol("mouth");
    group.mVertexOffset = 12;
    // This reference points into the map and is still used after "jaw" is inserted, so it relies
    // on the map not moving entries when another is added.
    D3DMeshAnimatedVertexSubGroupEntry& lips = group.mSubEntries[Symbol("lips")];
    lips.mName = Symbol("lips");
    lips.mResourceGroupMembership[Symbol("talk")] = 0.5f;
    lips.mResourceGroupMembership[Symbol("smile")] = 1.0f;
    for (int32_t i = 0; i < 11; ++i)
        lips.mVertexIndices.Add(i * 3);
    lips.mVertexOffset = 2;
    lips.mNumVertices = 11;
    // Only the name is set. The offset and count stay at -1, which checks that unset values
    // survive the file too.
    group.mSubEntries[Symbol("jaw")].mName = Symbol("jaw");

    MrBytes bytes = MrWrite(group);
    D3DMeshAnimatedVertexGroupEntry read;
    ASSERT_TRUE(MrRead(bytes, read));
    EXPECT_EQ(read.mName, group.mName);
    EXPECT_EQ(read.mVertexOffset, 12);
    // Checked before the lookups, because operator[] adds an entry for a missing key and would
    // change the count.
    ASSERT_EQ(read.mSubEntries.size(), 2u);
    const D3DMeshAnimatedVertexSubGroupEntry& readLips = read.mSubEntries[Symbol("lips")];
    EXPECT_EQ(readLips.mVertexIndices, lips.mVertexIndices);
    EXPECT_EQ(readLips.mResourceGroupMembership.size(), 2u);
    EXPECT_EQ(readLips.mResourceGroupMembership.at(Symbol("talk")), 0.5f);
    EXPECT_EQ(readLips.mVertexOffset, 2);
    EXPECT_EQ(readLips.mNumVertices, 11);
    const D3DMeshAnimatedVertexSubGroupEntry& jaw = read.mSubEntries[Symbol("jaw")];
    EXPECT_EQ(jaw.mVertexOffset, -1);
    EXPECT_EQ(jaw.mNumVertices, -1);

    // The entry that ties a group and subgroup to a buffer goes through a stream of its own, with
    // two containers between plain members, so a misread block would shift the offset behind them.
    D3DMeshAnimatedVertexEntry entry;
    entry.mGroupName = Symbol("mouth");
    entry.mSubGroupName = Symbol("lips");
    entry.mBufferIndices.Add(4);
    entry.mResourceGroupMembership[Symbol("talk")] = 0.25f;
    entry.mBufferOffset = 64;
    MrBytes entryBytes = MrWrite(entry);
    D3DMeshAnimatedVertexEntry readEntry;
    ASSERT_TRUE(MrRead(entryBytes, readEntry));
    EXPECT_EQ(readEntry.mSubGroupName, entry.mSubGroupName);
    EXPECT_EQ(readEntry.mBufferIndices, entry.mBufferIndices);
    EXPECT_EQ(readEntry.mBufferOffset, 64);
    EXPECT_EQ(D3DMeshAnimatedVertexEntry{}.mBufferOffset, -1);
}

TEST_F(MeshRecordsTest, SubGroupInsertedWithoutValueStartsUnset) {
    Map<Symbol, D3DMeshAnimatedVertexSubGroupEntry> entries;
    const Symbol key("brow");
    // A null value asks for a default entry under the given key. Its offset and count must be -1,
    // as the constructor sets them, and not the zeros of cleared memory.
    static_cast<ContainerInterface&>(entries).AddElement(0, &key, nullptr);
    ASSERT_EQ(entries.size(), 1u);
    // Looked up with at, which never inserts, so the checks see the entry that AddElement made.
    const D3DMeshAnimatedVertexSubGroupEntry& entry = entries.at(key);
    EXPECT_EQ(entry.mVertexOffset, -1);
    EXPECT_EQ(entry.mNumVertices, -1);
    EXPECT_EQ(entry.mVertexIndices.GetSize(), 0);
    EXPECT_TRUE(entry.mResourceGroupMembership.empty());
}

TEST_F(MeshRecordsTest, VertexAnimationMapKeepsTheLastOfARepeatedKey) {
    // A vertex animation whose map lists "Blink" twice and "BLINK" once: one key (letters fold),
    // holding the value read last.
    MrBytes body;
    MrPutSymbol(body, Symbol("eyes"));
    // The map is built apart from the body because its length has to be known before the size word
    // in front of it can be written.
    MrBytes map;
    MrPutU32(map, 3);
    MrPutSymbol(map, Symbol("Blink"));
    MrPutFloat(map, 0.25f);
    MrPutSymbol(map, Symbol("blink"));
    MrPutFloat(map, 0.5f);
    MrPutSymbol(map, Symbol("BLINK"));
    MrPutFloat(map, 0.75f);
    // The size word counts itself. The map holds 4 bytes of count and three pairs of 12 + 4, which
    // is 52, so the word says 56.
    MrPutU32(body, uint32_t(map.size() + 4)); // the map's size block
    body.insert(body.end(), map.begin(), map.end());
    MrPutU32(body, 100);
    MrPutU32(body, 24);
    MrBytes bytes = MrStreamAround(body);

    D3DMeshVertexAnimation animation;
    ASSERT_TRUE(MrRead(bytes, animation));
    EXPECT_EQ(animation.mName, Symbol("eyes"));
    ASSERT_EQ(animation.mResourceGroupMembership.size(), 1u);
    EXPECT_EQ(animation.mResourceGroupMembership.at(Symbol("blink")), 0.75f);
    EXPECT_EQ(animation.mStartIndex, 100);
    EXPECT_EQ(animation.mNumVertices, 24);

    DCArray<D3DMeshVertexAnimation> animations;
    animations.Add(animation);
    // The result points into the array, so it lasts only as long as the array is neither changed
    // nor destroyed. The search ignores letter case, and a name that isn't there gives null.
    EXPECT_EQ(FindVertexAnimation(animations, Symbol("EYES")), &animations[0]);
    EXPECT_EQ(FindVertexAnimation(animations, Symbol("ears")), nullptr);
}

TEST_F(MeshRecordsTest, DArrayReadAppendsAndRaisesCapacityByTheCount) {
    DArray<int32_t> written;
    for (int32_t i = 0; i < 5; ++i)
        written.Add(i * i);
    MrBytes bytes = MrWrite(written);
    DArray<int32_t> read;
    // Reading adds to what the array holds. The -7 stays at index 0 and the squares 0, 1, 4, 9 and
    // 16 follow it, which makes six values with 16 at index 5.
    read.Add(-7);
    ASSERT_TRUE(MrRead(bytes, read));
    ASSERT_EQ(read.GetSize(), 6);
    EXPECT_EQ(read[0], -7);
    EXPECT_EQ(read[5], 16);
    // At least 13, though only six values are in use: the count of 5 is added to the room the
    // array already had instead of being measured against its new size.
    EXPECT_GE(read.GetCapacity(), 5 + 8);

    DArray<int32_t> copy(read);
    EXPECT_EQ(copy, read);
    EXPECT_EQ(copy.GetCapacity(), read.GetCapacity());
}

// Counts far beyond the bytes present fail the read with the stream's error and reserve nothing
// in proportion to the count.
TEST_F(MeshRecordsTest, HostileCountsFailWithoutLargeReservations) {
    struct Case {
        const char* label;
        MrBytes body;
        bool (*read)(MrBytes&);
    };
    // These readers capture nothing, so the unary plus in the table below can turn each into the
    // plain function pointer that Case holds.
    auto readInts = [](MrBytes& bytes) {
        DArray<int32_t> array;
        const bool ok = MrRead(bytes, array);
        // A little room is fine, but it must not follow the count. The largest count used here
        // would ask for about 8 GiB of 4-byte values.
        EXPECT_LE(array.GetCapacity(), 16) << "reserved for a hostile count";
        return ok;
    };
    auto readSkinning = [](MrBytes& bytes) {
        DCArray<D3DMeshSkinningEntry> array;
        const bool ok = MrRead(bytes, array);
        EXPECT_LE(array.GetCapacity(), 16) << "reserved for a hostile count";
        return ok;
    };
    auto readPalettes = [](MrBytes& bytes) {
        DCArray<DCArray<D3DMeshPaletteEntry>> palettes;
        return MrRead(bytes, palettes);
    };
    auto readMap = [](MrBytes& bytes) {
        Map<Symbol, float> map;
        return MrRead(bytes, map);
    };
    MrBytes hugeCount;
    // The largest positive 32-bit count, followed by just 4 bytes of data, enough for one int and
    // for no other kind of element read here.
    MrPutU32(hugeCount, 0x7FFFFFFFu); // positive: 0 or less would read as empty
    MrPutU32(hugeCount, 1);
    MrBytes shortSkinning;
    // The count is honest here and the entry is what falls short: only its first two values are
    // present, so the failure comes in the middle of a record.
    MrPutU32(shortSkinning, 1);
    MrPutU32(shortSkinning, 5);
    MrPutU32(shortSkinning, 1); // then nothing
    // One outer array whose inner count is 2^30. Multiplied by 4, or by the 12 bytes of a Symbol,
    // that count gives 0 in 32-bit arithmetic, so a size worked out that way would look small
    // enough.
    MrBytes innerPalette;
    MrPutU32(innerPalette, 1);
    MrPutU32(innerPalette, 0x40000000u);
    const Case cases[] = {
        {"DArray<int> count", hugeCount, +readInts},
        {"skinning count", hugeCount, +readSkinning},
        {"skinning entry cut short", shortSkinning, +readSkinning},
        {"inner palette count", innerPalette, +readPalettes},
        {"map count", hugeCount, +readMap},
    };
    for (const Case& c : cases) {
        ConsoleCapture console;
        // The body is copied for each case, as the huge count serves three of them and the readers
        // take bytes they may change.
        MrBytes bytes = MrStreamAround(c.body);
        EXPECT_FALSE(c.read(bytes)) << c.label;
    }
}

TEST_F(MeshRecordsTest, RecordArraysRoundTripWithBlocksAndWithout) {
    DCArray<D3DMeshBoneEntry> bones;
    for (uint32_t i = 0; i < 3; ++i) {
        D3DMeshBoneEntry bone;
        // The temporary string lives until the end of the statement, long enough for the Symbol to
        // be made from its characters.
        bone.mBoneName = Symbol(("bone" + std::to_string(i)).c_str());
        bone.mTextureIndex = i + 10;
        bones.Add(bone);
    }
    MrBytes bytes = MrWrite(bones);
    DCArray<D3DMeshBoneEntry> read;
    ASSERT_TRUE(MrRead(bytes, read));
    ASSERT_EQ(read.GetSize(), 3);
    EXPECT_EQ(read[2].mBoneName, Symbol("bone2"));
    EXPECT_EQ(read[2].mTextureIndex, 12u);

    // The records carry no blocks of their own, so a blockless reader takes the same bytes.
    DCArray<D3DMeshBoneEntry> blockless;
    uint32_t left = 99;
    ASSERT_TRUE(MrRead(bytes, blockless, false, &left));
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(blockless.GetSize(), 3);
}

// ---- Light-group instance records ----

TEST_F(MeshRecordsTest, LightGroupInstanceStartsEmptyAndCopiesKeepEntryCapacity) {
    LightGroupInstance source;
    EXPECT_EQ(source.mGroupName, Symbol("default"));
    EXPECT_EQ(source.mbUpdateRequested, 1);
    EXPECT_EQ(source.mbBakedLightsChanged, 1);
    // The box starts inside out, with the largest float as its minimum and the lowest as its
    // maximum. The first point merged in then sets both corners, and no stray origin is included.
    EXPECT_EQ(source.mBoundingBox.mMin.x, 3.4028235e38f);
    EXPECT_EQ(source.mBoundingBox.mMax.z, -3.4028235e38f);
    EXPECT_EQ(source.mpLightGroup, nullptr);

    // Reserves room for eight entries while three are added, so the copy below can show that it
    // takes over the capacity and not merely the size.
    ASSERT_TRUE(source.mSHLights.Grow(8));
    // The countdowns are 1, 2 and 3, so the last entry must read 3 in the copy.
    for (uint32_t i = 0; i < 3; ++i)
        source.mSHLights.Add(LightGroupInstance::SHLightEntry{nullptr, float(i + 1), uint8_t(i & 1)});
    source.mMainLights[2].mBakeCountdown = 0.5f;
    source.mGroupName = Symbol("rim");
    LightGroupInstance copy(source);
    EXPECT_EQ(copy.mSHLights.GetCapacity(), 8);
    ASSERT_EQ(copy.mSHLights.GetSize(), 3);
    EXPECT_EQ(copy.mSHLights[2].mBakeCountdown, 3.0f);
    EXPECT_EQ(copy.mMainLights[2].mBakeCountdown, 0.5f);
    EXPECT_EQ(copy.mGroupName, Symbol("rim"));

    LightGroupInstance target;
    // Given more room than the source has, so the assignment can reuse the storage. Only the
    // entries and their number change, not the address.
    ASSERT_TRUE(target.mSHLights.Grow(16));
    const LightGroupInstance::SHLightEntry* storage = target.mSHLights.Data();
    target = source;
    EXPECT_EQ(target.mSHLights.Data(), storage); // large enough: kept
    EXPECT_EQ(target.mSHLights.GetSize(), 3);
    EXPECT_EQ(target.mGroupName, Symbol("rim"));
}

TEST_F(MeshRecordsTest, LightGroupInstanceArrayReadOfCountZeroLeavesItAlone) {
    DCArray<LightGroupInstance> instances;
    // Two instances are there before the read. The stream holds nothing but a count of zero, which
    // adds no entries and must not clear the array either, so the name in slot 1 is still there
    // afterwards.
    instances.Resize(2);
    instances[1].mGroupName = Symbol("key");
    MrBytes body;
    MrPutU32(body, 0);
    MrBytes bytes = MrStreamAround(body);
    ASSERT_TRUE(MrRead(bytes, instances));
    ASSERT_EQ(instances.GetSize(), 2);
    EXPECT_EQ(instances[1].mGroupName, Symbol("key"));
    EXPECT_STREQ(GetTypeDescription<DCArray<LightGroupInstance>>()->mpName, "DCArray<LightGroupInstance>");
}

TEST_F(MeshRecordsTest, SymbolMapsCompareByPairs) {
    auto equal = [](Map<Symbol, Symbol>& a, Map<Symbol, Symbol>& b) {
        MetaEquivalenceData data;
        // The other map goes in through the data record and the answer comes back in its mbEqual,
        // which is why the value returned by the operation is ignored.
        data.mpOther = &b;
        PerformMetaOperation(&a, GetTypeDescription<Map<Symbol, Symbol>>(), nullptr, eMetaOpEquivalence, &data);
        return data.mbEqual;
    };
    Map<Symbol, Symbol> a, b;
    a[Symbol("x")] = Symbol("1");
    a[Symbol("y")] = Symbol("2");
    // The same pairs as in the first map, added in the opposite order, which must make no
    // difference.
    b[Symbol("y")] = Symbol("2");
    b[Symbol("x")] = Symbol("1");
    EXPECT_TRUE(equal(a, b));
    // Each pair of the first map still has its match in the second. Only the number of pairs tells
    // them apart, so walking the first map alone would call them equal.
    b[Symbol("z")] = Symbol("3");
    EXPECT_FALSE(equal(a, b));
}

} // namespace
