/*
 * Checks the version record computed for a described type: a CRC-32 chained over four flag bytes
 * and then, for a type with serialised members, each such member's name and its type's CRC. The
 * tests rebuild the expected CRC with the Chain helpers and compare it with the record. The sample
 * types get their descriptions from getters that fill a function-local static on first use. The
 * fixture shuts the type registry down after each test, and the test that changes a type's flags
 * depends on that shutdown to have the description built again.
 */
#include "meta/TypeVersionRecord.h"

#include "core/String.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MemberDescription.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

namespace {

struct TwoMembers {
    int mCount = 0;
    String mName;
};
struct AllSkipped {
    int mA = 0;
    String mB;
};
struct Nested {
    TwoMembers mInner;
    unsigned long long mId = 0;
};

// zlib's CRC-32 continued over bytes.
uLong Chain(uLong crc, const void* bytes, size_t length) {
    return crc32(crc, static_cast<const Bytef*>(bytes), static_cast<uInt>(length));
}
// Feeds the value low byte first whatever the host's byte order: 0x2144DF1C goes in as 1C DF 44
// 21.
uLong ChainLittleEndian(uLong crc, uint32_t value) {
    unsigned char bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return Chain(crc, bytes, 4);
}
uLong ChainText(uLong crc, const char* text) { return Chain(crc, text, strlen(text)); }

// The four bytes that open each chain. Their CRC-32 is 0xFFFFFFFF for the blocked form and
// 0x2144DF1C for the unblocked one, which is where those two constants in the tests come from.
const unsigned char kBlocked[4] = {0xFF, 0xFF, 0xFF, 0xFF};
const unsigned char kNotBlocked[4] = {0, 0, 0, 0};

} // namespace

QV_TYPE_NAME(TwoMembers, "TwoMembers");
QV_TYPE_NAME(AllSkipped, "AllSkipped");
QV_TYPE_NAME(Nested, "Nested");
QV_DECLARE_TYPE_DESCRIPTION(TwoMembers);
QV_DECLARE_TYPE_DESCRIPTION(AllSkipped);
QV_DECLARE_TYPE_DESCRIPTION(Nested);

TypeDescription* TypeDescriptionGetter<TwoMembers>::Get() {
    static TypeDescription sDescription;
    // An initialised description is returned as it is, so its members are added once per build and
    // not on each call.
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<TwoMembers> builder(sDescription);
    // Static because the description links to these objects by pointer and goes on using them
    // after the getter returns.
    static MemberDescription sCount, sName;
    // The order of these two lines counts: members are chained in the order they are added, so
    // swapping them changes the CRC.
    QV_META_MEMBER(builder, sCount, TwoMembers, mCount);
    QV_META_MEMBER(builder, sName, TwoMembers, mName);
    return builder.Get();
}

// Built with flags chosen by the test: kTypeNoSizeBlock or not.
uint32_t gAllSkippedFlags = 0;
// gAllSkippedFlags is read only while the description is being built. A new value has no effect on
// a description that is already initialised.
TypeDescription* TypeDescriptionGetter<AllSkipped>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<AllSkipped> builder(sDescription, gAllSkippedFlags);
    static MemberDescription sA, sB;
    // With both members marked as not serialised, neither name nor type CRC enters the chain and
    // the record lists no members.
    QV_META_MEMBER(builder, sA, AllSkipped, mA, kMemberNotSerialized);
    QV_META_MEMBER(builder, sB, AllSkipped, mB, kMemberNotSerialized);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<Nested>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Nested> builder(sDescription);
    static MemberDescription sInner, sId;
    QV_META_MEMBER(builder, sInner, Nested, mInner);
    QV_META_MEMBER(builder, sId, Nested, mId, kMemberNoSizeBlock);
    return builder.Get();
}

class TypeVersionRecordTest : public ::testing::Test {
protected:
    void TearDown() override { TypeRegistry::Shutdown(); }
};

TEST_F(TypeVersionRecordTest, ScalarsAndString) {
    for (TypeDescription* scalar :
         {GetTypeDescription<int>(), GetTypeDescription<unsigned int>(), GetTypeDescription<float>(),
          GetTypeDescription<bool>(), GetTypeDescription<long long>()}) {
        TypeVersionRecord* record = GetTypeVersionRecord(scalar);
        // A scalar has no members to chain, so its CRC is that of the four zero bytes alone.
        EXPECT_EQ(record->mVersionCrc, 0x2144DF1Cu) << scalar->mpName;
        EXPECT_FALSE(record->mbBlocked);
        EXPECT_EQ(record->mMemberCount, 0);
    }
    TypeVersionRecord* string = GetTypeVersionRecord(GetTypeDescription<String>());
    // String is blocked and adds no members either, which leaves the CRC of four 0xFF bytes.
    EXPECT_EQ(string->mVersionCrc, 0xFFFFFFFFu);
    EXPECT_TRUE(string->mbBlocked);
    EXPECT_EQ(string->mSize, 24);
    EXPECT_EQ(string->mTypeSymbol, Symbol("String"));
}

TEST_F(TypeVersionRecordTest, TwoMemberClassChainsNamesAndMemberCrcs) {
    TypeVersionRecord* record = GetTypeVersionRecord(GetTypeDescription<TwoMembers>());
    // The chain starts from 0, zlib's initial value, with the blocked bytes because TwoMembers is
    // built without kTypeNoSizeBlock.
    uLong expected = Chain(0, kBlocked, 4);
    expected = ChainText(expected, "mCount");
    expected = ChainLittleEndian(expected, 0x2144DF1C);
    expected = ChainText(expected, "mName");
    expected = ChainLittleEndian(expected, 0xFFFFFFFF);
    EXPECT_EQ(record->mVersionCrc, expected);
    // Compares the pointers, not the contents: a second request must answer the same record.
    EXPECT_EQ(record, GetTypeVersionRecord(GetTypeDescription<TwoMembers>())); // built once

    // ASSERT rather than EXPECT, so a short list ends the test before mpMembers is indexed.
    ASSERT_EQ(record->mMemberCount, 2);
    const TypeVersionMemberRecord& count = record->mpMembers[0];
    EXPECT_EQ(std::string(count.mName.c_str()), "mCount");
    EXPECT_EQ(std::string(count.mTypeName.c_str()), "int");
    EXPECT_EQ(count.mTypeSymbol, Symbol("int"));
    EXPECT_FALSE(count.mbBlocked);
    EXPECT_EQ(count.mSize, 4);
    EXPECT_EQ(count.mVersionCrc, 0x2144DF1Cu);
    EXPECT_TRUE(record->mpMembers[1].mbBlocked);
}

TEST_F(TypeVersionRecordTest, NestedLayoutIsCoveredRecursively) {
    // The inner type's finished CRC is chained as a single value, so a change to the layout of
    // TwoMembers also changes the CRC of Nested.
    uint32_t inner = GetTypeVersionRecord(GetTypeDescription<TwoMembers>())->mVersionCrc;
    TypeVersionRecord* record = GetTypeVersionRecord(GetTypeDescription<Nested>());
    uLong expected = Chain(0, kBlocked, 4);
    expected = ChainText(expected, "mInner");
    expected = ChainLittleEndian(expected, inner);
    expected = ChainText(expected, "mId");
    expected = ChainLittleEndian(expected, 0x2144DF1C);
    EXPECT_EQ(record->mVersionCrc, expected);
    ASSERT_EQ(record->mMemberCount, 2);
    // The record carries the name the type is registered under, not the spelling used in the
    // struct.
    EXPECT_EQ(std::string(record->mpMembers[1].mTypeName.c_str()), "unsigned __int64");
    EXPECT_FALSE(record->mpMembers[1].mbBlocked);
}

TEST_F(TypeVersionRecordTest, MembersAllSkippedLeaveOnlyTheFlagBytes) {
    gAllSkippedFlags = 0;
    TypeVersionRecord* blocked = GetTypeVersionRecord(GetTypeDescription<AllSkipped>());
    EXPECT_EQ(blocked->mMemberCount, 0);
    EXPECT_EQ(blocked->mVersionCrc, Chain(0, kBlocked, 4));

    // Without this shutdown the getter would hand back the description built with flags 0, and the
    // flags set below would be ignored.
    TypeRegistry::Shutdown();
    gAllSkippedFlags = kTypeNoSizeBlock;
    TypeVersionRecord* unblocked = GetTypeVersionRecord(GetTypeDescription<AllSkipped>());
    EXPECT_EQ(unblocked->mMemberCount, 0);
    EXPECT_EQ(unblocked->mVersionCrc, Chain(0, kNotBlocked, 4));
    // The flags are global, so they are put back for whichever test builds AllSkipped next.
    gAllSkippedFlags = 0;
}

TEST_F(TypeVersionRecordTest, NotSerializedTypeAnswersNotApplicable) {
    TypeDescription description;
    description.mFlags = kTypeNotSerialized;
    TypeVersionRecord record;
    // Calls the default operation directly. The CRC must stay 0, not become the CRC of the flag
    // bytes that a serialised type without members gets.
    EXPECT_EQ(ComputeSerializedVersionInfo(nullptr, &description, nullptr, &record), eOpNotApplicable);
    EXPECT_EQ(record.mVersionCrc, 0u);
}

TEST_F(TypeVersionRecordTest, InstalledOperationReplacesDefault) {
    TypeDescription description;
    static OperationNode sNode;
    // Assigned on each run rather than initialised once, so a repeated run starts from the same
    // node contents.
    sNode = {eMetaOpTypeVersionRecord,
             +[](void*, TypeDescription*, MemberDescription*, void* record) -> int32_t {
                 static_cast<TypeVersionRecord*>(record)->mVersionCrc = 0x1234;
                 return eOpDone;
             },
             nullptr};
    description.InstallOperation(&sNode);
    TypeVersionRecord* record = GetTypeVersionRecord(&description);
    EXPECT_EQ(record->mVersionCrc, 0x1234u);
    // This record belongs to a description local to the test, and the test deletes it; the tests
    // on registered types leave their records alone.
    delete record;
}

TEST(TypeVersionRecordGrowthTest, GrowsByFourThenDoubles) {
    TypeVersionRecord record;
    int32_t capacities[12];
    for (int i = 0; i < 12; ++i) {
        // The returned reference is used at once, since a later AddMember may move the array when
        // it grows.
        record.AddMember().mName = String::FromInt(i);
        capacities[i] = record.mMemberCapacity;
    }
    // Entry i is the capacity after i + 1 members: the first makes room for 4, the fifth for 8 and
    // the ninth for 16.
    EXPECT_EQ(capacities[0], 4);
    EXPECT_EQ(capacities[4], 8);
    EXPECT_EQ(capacities[8], 16);
    // Member 0 has been through two regrowths by now, so the names show that growing keeps the
    // earlier entries.
    EXPECT_EQ(std::string(record.mpMembers[11].mName.c_str()), "11");
    EXPECT_EQ(std::string(record.mpMembers[0].mName.c_str()), "0");
}
