// The ".chore" file: write -> read -> write is byte-identical, records point back at their chore,
// embedded objects in both record versions, the dependency list's three forms, and the refusal of
// damaged files (one "Cache" line, nothing kept).
#include "ChoreFixtures.h"

#include "common/ConsoleCapture.h"
#include "meta/ContainerReflection.h"
#include "meta/MetaOperation.h"
#include "meta/SymbolReflection.h"
#include "meta/resource/HandleObjectInfo.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

// Builds chores in memory, writes them and reads them back, or damages the bytes on the way and
// expects a refusal. Sound files come from the chore's own writer. Damaged ones are made by
// patching a plain stream at a place found by a known hash, or by serializing the records by hand.
// ConsoleCapture counts the lines a read gives, and a refused chore must end up without resources.
// TearDown runs after the test's chores are gone, so the handle records they referred to can be
// released before the next test.
class ChoreFileTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterTypesForTests(); }
    void TearDown() override { HandleObjectInfo::DeleteUnreferenced(); }

    static bool Read(Chore& chore, const std::vector<uint8_t>& bytes, const char* name = "test.chore") {
        return chore.ReadFileBytes(bytes.data(), bytes.size(), name);
    }
};

// An Animation embedded in a resource through a private record (as the reader makes them).
void EmbedAnimation(ChoreResource& resource, float length) {
    auto* inner = new Animation();
    inner->mName = Symbol("inner");
    inner->mLength = length;
    AddFloatTrack(*inner, "Intensity", 5, {{0.0f, 0.0f}, {length, 1.0f}});
    TypeDescription* type = GetTypeDescription<Animation>();
    HandleObjectInfo* record = HandleObjectInfo::Create(resource.mResName, type, inner);
    resource.mbEmbedded = true;
    resource.SetEmbeddedObject(inner, type, record);
}

TEST_F(ChoreFileTest, WriteReadWriteIsIdentical) {
    Chore chore;
    FillSampleChore(chore);
    // Makes a fourth resource after the three of the sample, which is why the embedded checks
    // below use index 3.
    EmbedAnimation(*chore.AddResourceRecord("inline.anm", 1.0f), 1.5f);
    DCArray<String> dependencies;
    dependencies.Add(String("props.prop"));
    chore.mDependencies.SetNames(dependencies);
    const std::vector<uint8_t> first = chore.WriteFileBytes();
    ASSERT_FALSE(first.empty());

    Chore read;
    ASSERT_TRUE(Read(read, first));
    // The plain forms are compared first because FirstDifference gives the position of a mismatch,
    // or -1 for none. The comparison of the real file bytes that follows says no more than equal
    // or not.
    EXPECT_EQ(FirstDifference(WritePlainChore(read), WritePlainChore(chore)), -1);
    EXPECT_EQ(read.WriteFileBytes(), first);

    EXPECT_EQ(read.mName, "sample.chore");
    EXPECT_EQ(read.mRenderDelay, 2);
    EXPECT_EQ(read.mChoreSceneFile, "room.scene");
    EXPECT_EQ(read.mSynchronizedToLocalization, Symbol("line_17.lang"));
    EXPECT_EQ(read.mLength, 3.5f);
    ASSERT_NE(read.mDependencies.GetNames(), nullptr);
    EXPECT_EQ((*read.mDependencies.GetNames())[0], "props.prop");
    EXPECT_EQ(read.mNumResources, 4);
    EXPECT_EQ(read.mNumAgents, 2);
    // The back pointers must lead to the chore that was read into, not to the one that was
    // written.
    for (int32_t i = 0; i < read.GetNumResources(); ++i) {
        EXPECT_EQ(read.GetResource(i)->GetChore(), &read);
        EXPECT_EQ(read.GetResource(i)->mVersion, 1);
    }
    for (int32_t i = 0; i < read.GetNumAgents(); ++i)
        EXPECT_EQ(read.GetAgent(i)->GetChore().Get(), &read);

    const ChoreResource& wave = *read.GetResource(0);
    ASSERT_EQ(wave.mBlocks.GetSize(), 2);
    EXPECT_EQ(wave.mBlocks[1].mStartTime, 2.5f);
    EXPECT_EQ(wave.mBlocks[1].mEndTime, 3.5f);
    EXPECT_TRUE(wave.mBlocks[1].mbLoopingBlock);
    EXPECT_EQ(wave.mBlocks[1].mScale, 0.5f);
    EXPECT_EQ(wave.mResourceGroupInclude.at(String("arms")), 0.75f);
    EXPECT_NE(wave.FindValue(Symbol("contribution"), 2), nullptr);
    const ChoreResource& sound = *read.GetResource(1);
    EXPECT_FALSE(sound.mbEnabled);
    EXPECT_EQ(sound.mAAStatus, 3);
    EXPECT_TRUE(sound.mFlags.Test(ChoreResource::kFlagMusic));
    // The third sample resource names no loadable object, and reading must leave its handle null
    // instead of failing.
    EXPECT_TRUE(read.GetResource(2)->mhObject.IsNull());

    const ChoreResource& embedded = *read.GetResource(3);
    ASSERT_TRUE(embedded.mbEmbedded);
    ASSERT_EQ(embedded.GetEmbeddedType(), GetTypeDescription<Animation>());
    // Both pointers are equal here because the object is declared as its own type. With a base as
    // declared type they can differ, as a later test shows.
    auto* inner = static_cast<Animation*>(embedded.mhObject.GetHandleObjectPointer());
    ASSERT_EQ(inner, embedded.GetEmbeddedObject());
    EXPECT_EQ(inner->mLength, 1.5f);
    EXPECT_NE(inner->FindValue(Symbol("Intensity")), nullptr);
    HandleObjectInfo* record = embedded.mhObject.GetHandleObjectInfo();
    // The record has no file to be loaded from again, so it must count as loaded and must not be
    // purged; nor may it be marked as a cache resource.
    EXPECT_TRUE(record->HasFlag(HandleObjectInfo::eNonPurgable));
    EXPECT_TRUE(record->HasFlag(HandleObjectInfo::eLoaded));
    EXPECT_FALSE(record->HasFlag(HandleObjectInfo::eCacheResource));
    EXPECT_EQ(record->GetObjectName(), "inline.anm");

    const ChoreAgent& hero = *read.GetAgent(0);
    EXPECT_EQ(hero.mAgentName, "Hero");
    ASSERT_EQ(hero.GetNumResources(), 2);
    EXPECT_EQ(hero.GetResourceIndex(1), 2);
    EXPECT_TRUE(hero.mFlags.Test(ChoreAgent::kFlagNoAgentTransform));
    EXPECT_TRUE(hero.mAttachment.mbDoAttach);
    EXPECT_EQ(hero.mAttachment.mAttachTo, "Table");
    EXPECT_EQ(hero.mAttachment.mAttachToNode, "top");
    EXPECT_EQ(hero.mAttachment.mAttachPos.z, 3.0f);
    EXPECT_EQ(hero.mAABinding.mActorName, Symbol("Actor1"));
}

// Every record is written as version 1; the tool's block selection mark is never stored.
TEST_F(ChoreFileTest, WriterStoresVersionOneAndDropsSelection) {
    Chore chore;
    ChoreResource* resource = chore.AddResourceRecord("a.anm", 1.0f);
    ChoreResource::Block block = MakeBlock(0.25f, 0.75f, true, 2.0f);
    // Set to true on purpose, so that a false after the round trip shows the mark was left out of
    // the stored block.
    block.mbSelected = true;
    resource->mBlocks.Add(block);
    const std::vector<uint8_t> bytes = chore.WriteFileBytes();
    EXPECT_EQ(resource->mVersion, 1);
    Chore read;
    ASSERT_TRUE(Read(read, bytes));
    const ChoreResource::Block& back = read.GetResource(0)->mBlocks[0];
    EXPECT_EQ(back.mStartTime, 0.25f);
    EXPECT_EQ(back.mEndTime, 0.75f);
    EXPECT_TRUE(back.mbLoopingBlock);
    EXPECT_EQ(back.mScale, 2.0f);
    EXPECT_FALSE(back.mbSelected);
}

// A resource marked embedded whose object cannot be had is written as not embedded.
TEST_F(ChoreFileTest, EmbeddedWithoutObjectIsWrittenPlain) {
    Chore chore;
    ChoreResource* resource = chore.AddResourceRecord("lost.anm", 1.0f);
    // Sets the mark without giving the resource an object, which is the state the writer has to
    // cope with.
    resource->mbEmbedded = true;
    const std::vector<uint8_t> bytes = chore.WriteFileBytes();
    // The writer stores "not embedded" but must leave the live resource's mark as it found it.
    EXPECT_TRUE(resource->mbEmbedded);
    Chore read;
    ASSERT_TRUE(Read(read, bytes));
    EXPECT_FALSE(read.GetResource(0)->mbEmbedded);
}

void WriteInnerAnimation(MetaStream& stream) {
    Animation inner;
    inner.mLength = 0.75f;
    AddFloatTrack(inner, "Intensity", 5, {{0.0f, 1.0f}});
    Animation::MetaSerialize(&inner, GetTypeDescription<Animation>(), nullptr, &stream);
}

// Version 0 records name the embedded object's types as strings; the object follows as written by
// writeObject.
std::vector<uint8_t> WriteVersionZeroChore(const char* concrete, const char* declared,
                                           void (*writeObject)(MetaStream&) = &WriteInnerAnimation) {
    return WriteChoreStream([&](MetaStream& stream) {
        Chore chore;
        // The count is set directly because no record is added to this chore; the reader relies on
        // it to know that one resource follows.
        chore.mNumResources = 1;
        TypeRegistry::DefaultSerialize(&chore, GetChoreDescription(), nullptr, &stream);
        ChoreResource resource;
        // Has to be set before the members are serialized, as the stored version tells the reader
        // to expect type names as strings.
        resource.mVersion = 0;
        resource.mResName = "old.anm";
        resource.mbEmbedded = true;
        TypeRegistry::DefaultSerialize(&resource, GetTypeDescription<ChoreResource>(), nullptr, &stream);
        String concreteText(concrete);
        String declaredText(declared);
        // The object's real type comes first and the type it is declared as second. Swapped names
        // would go unnoticed when both are the same, but not in the tests where they differ.
        stream.SerializeString(concreteText);
        stream.SerializeString(declaredText);
        writeObject(stream);
    });
}

TEST_F(ChoreFileTest, ReadsVersionZeroEmbeddedObject) {
    Chore chore;
    ASSERT_TRUE(Read(chore, WriteVersionZeroChore("Animation", "Animation")));
    const ChoreResource& resource = *chore.GetResource(0);
    // Reading keeps the version found in the file; it changes to 1 when the chore is written
    // again.
    EXPECT_EQ(resource.mVersion, 0);
    auto* inner = static_cast<Animation*>(resource.mhObject.GetHandleObjectPointer());
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->mLength, 0.75f);
    // Written again, the record is version 1 and reads back the same object.
    Chore again;
    ASSERT_TRUE(Read(again, chore.WriteFileBytes()));
    EXPECT_EQ(again.GetResource(0)->mVersion, 1);
    EXPECT_EQ(static_cast<Animation*>(again.GetResource(0)->GetEmbeddedObject())->mLength, 0.75f);
}

// A track declared by one of its bases: the record holds the base part (at another address), and
// the object is deleted through its own type (the sanitizers see a wrong deletion).
TEST_F(ChoreFileTest, EmbeddedObjectDeclaredByABase) {
    TypeDescription* concrete = GetTypeDescription<KeyframedValue<float>>();
    TypeDescription* base = GetTypeDescription<AnimationValueInterfaceBase>();
    ASSERT_TRUE(concrete->IsDerivedFrom(base));
    const std::vector<uint8_t> bytes =
        WriteVersionZeroChore("KeyframedValue<float>", "AnimationValueInterfaceBase", [](MetaStream& stream) {
            KeyframedValue<float> track(Symbol("Intensity"));
            track.AddKey(0.0f, 1.0f);
            track.AddKey(2.0f, 3.0f);
            PerformMetaOperation(&track, GetTypeDescription<KeyframedValue<float>>(), nullptr, eMetaOpSerialize,
                                 &stream);
        });
    {
        // The inner scope destroys both chores before the test ends, so a deletion through the
        // wrong type happens within this test.
        Chore chore;
        ASSERT_TRUE(Read(chore, bytes));
        const ChoreResource& resource = *chore.GetResource(0);
        auto* track = static_cast<KeyframedValue<float>*>(resource.GetEmbeddedObject());
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(resource.GetEmbeddedType(), concrete);
        EXPECT_EQ(resource.mhObject.GetTypeDescription(), base);
        EXPECT_EQ(resource.mhObject.GetHandleObjectPointer(), static_cast<AnimationValueInterfaceBase*>(track));
        // The base part does not start where the track starts, so the handle's pointer must not be
        // cast straight to the track type. The embedded pointer together with the embedded type is
        // the pair that leads to the whole object.
        EXPECT_NE(resource.mhObject.GetHandleObjectPointer(), static_cast<void*>(track));
        EXPECT_EQ(track->Evaluate(2.0f), 3.0f);
        // Written again, the record names both types and reads back alike.
        Chore again;
        ASSERT_TRUE(Read(again, chore.WriteFileBytes()));
        EXPECT_EQ(again.GetResource(0)->GetEmbeddedType(), concrete);
        EXPECT_EQ(again.GetResource(0)->mhObject.GetTypeDescription(), base);
    }
}

// An embedded object whose reader names its own failure gives the only line; one whose reader fails
// silently gets the chore's line. Either way the stream says which, so exactly one line names it.
TEST_F(ChoreFileTest, DamagedEmbeddedObjectGivesOneLine) {
    // Kept in a named variable because the case table stores its c_str pointer, which must stay
    // valid through the loop.
    const String listType = GetTypeDescription<DCArray<int32_t>>()->GetTypeName();
    struct Case {
        const char* mConcrete;
        void (*mpWrite)(MetaStream&);
        const char* mLine;
    } const cases[] = {
        // The container reader refuses a count beyond the bytes and names it.
        {listType.c_str(),
         [](MetaStream& stream) {
             // Announces a million elements and writes none, so the count itself has to be refused
             // before elements are read.
             uint32_t count = 1000000;
             stream.SerializeUInt32(count);
         },
         "container count"},
        // The track's keys end early: its reader says nothing, the chore names the object.
        {"KeyframedValue<float>",
         [](MetaStream& stream) {
             // Only the first word is written, so the stream ends where the reader still expects
             // the rest of the track.
             uint32_t version = 0;
             stream.SerializeUInt32(version);
         },
         "embedded KeyframedValue<float> is damaged"},
    };
    for (const Case& c : cases) {
        Chore chore;
        ConsoleCapture capture;
        EXPECT_FALSE(Read(chore, WriteVersionZeroChore(c.mConcrete, c.mConcrete, c.mpWrite))) << c.mConcrete;
        // Two lines would mean the chore repeated a failure already named by the inner reader;
        // none would mean that a silent failure was lost.
        ASSERT_EQ(capture.Count(), 1u) << c.mConcrete;
        EXPECT_NE(capture.Last().mText.find(c.mLine), std::string::npos) << capture.Last().mText;
        EXPECT_EQ(chore.GetNumResources(), 0);
    }
}

// Chores embedded in chores: a few levels read; deeper nesting is refused, not followed down the stack.
TEST_F(ChoreFileTest, EmbeddingDepthIsBounded) {
    // Each pass embeds a new chore in the one made before and then moves into it, so a depth of 4
    // gives the top chore and four nested ones. The bytes are taken after the chain is complete.
    auto nested = [](int32_t depth) {
        auto* top = new Chore();
        Chore* level = top;
        for (int32_t i = 0; i < depth; ++i) {
            ChoreResource* resource = level->AddResourceRecord("inner.chore", 1.0f);
            auto* inner = new Chore();
            TypeDescription* type = GetChoreDescription();
            resource->mbEmbedded = true;
            resource->SetEmbeddedObject(inner, type, HandleObjectInfo::Create(resource->mResName, type, inner));
            level = inner;
        }
        std::vector<uint8_t> bytes = top->WriteFileBytes();
        delete top;
        return bytes;
    };
    Chore shallow;
    EXPECT_TRUE(Read(shallow, nested(4)));
    Chore deep;
    ConsoleCapture capture;
    EXPECT_FALSE(Read(deep, nested(40)));
    // The refusal happens many levels down, yet the outer chores must pass it on without adding
    // lines of their own.
    ASSERT_EQ(capture.Count(), 1u);
    EXPECT_NE(capture.Last().mText.find("nest deeper"), std::string::npos) << capture.Last().mText;
    EXPECT_EQ(deep.GetNumResources(), 0);
}

// Damaged embedded objects: unknown types and a declared type the object is not.
TEST_F(ChoreFileTest, RefusesEmbeddedObjectsOfWrongTypes) {
    struct Case {
        const char* mConcrete;
        const char* mDeclared;
        const char* mCause;
    } const cases[] = {
        {"NoSuchType", "Animation", "unknown type"},
        {"Animation", "NoSuchType", "unknown type"},
        {"Animation", "PropertySet", "is not a PropertySet"},
        {"PropertySet", "Animation", "is not a Animation"},
    };
    // The first two cases make each name unknown in turn. The last two use known types that are
    // unrelated, so the refusal must come from comparing the types and not from looking them up.
    for (const Case& c : cases) {
        Chore chore;
        ConsoleCapture capture;
        EXPECT_FALSE(Read(chore, WriteVersionZeroChore(c.mConcrete, c.mDeclared))) << c.mConcrete;
        ASSERT_EQ(capture.Count(), 1u) << c.mConcrete;
        EXPECT_EQ(capture.Last().mLevel, kConsoleLevelError);
        EXPECT_EQ(capture.Last().Category(), kConsoleCategoryCache);
        EXPECT_NE(capture.Last().mText.find(c.mCause), std::string::npos) << capture.Last().mText;
        EXPECT_NE(capture.Last().mText.find("test.chore"), std::string::npos);
        EXPECT_EQ(chore.GetNumResources(), 0);
        // The stored count is checked beside the array: after a refusal both must be 0, or later
        // code could trust a count that has no records behind it.
        EXPECT_EQ(chore.mNumResources, 0);
    }
}

// The chore's members alone, with record counts the bytes cannot hold.
TEST_F(ChoreFileTest, RefusesCountsBeyondTheBytes) {
    struct Case {
        int32_t mResources;
        int32_t mAgents;
    } const cases[] = {{1000000, 0}, {0, 1000000}, {-1, 0}, {0, -5}, {2, 0}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = WriteChoreStream([&](MetaStream& stream) {
            Chore chore;
            chore.mNumResources = c.mResources;
            chore.mNumAgents = c.mAgents;
            // Serializes the members alone, so the stream ends right after the counts it
            // announces.
            TypeRegistry::DefaultSerialize(&chore, GetChoreDescription(), nullptr, &stream);
        });
        Chore chore;
        ConsoleCapture capture;
        EXPECT_FALSE(Read(chore, bytes)) << c.mResources << " " << c.mAgents;
        EXPECT_EQ(capture.Count(), 1u) << c.mResources << " " << c.mAgents;
        EXPECT_EQ(chore.GetNumResources(), 0);
        EXPECT_EQ(chore.GetNumAgents(), 0);
    }
}

// The chore's clock runs over its lengths and block times: one that is not a number, or a length
// below 0, refuses the file with a line naming it; large finite values load.
TEST_F(ChoreFileTest, RefusesTimesThatAreNotTimes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* mCase;
        float mLength;
        float mResourceLength;
        float mBlockEnd;
        const char* mpCause; // null: the chore loads
    } kCases[] = {
        {"length far below 0", -9.17e36f, 1.0f, 1.0f, "its length -9.17e+36 is not a length"},
        {"length NaN", nan, 1.0f, 1.0f, "its length nan is not a length"},
        {"resource length infinite", 1.0f, inf, 1.0f, "resource 0 has a length inf that is not a length"},
        {"block end NaN", 1.0f, 1.0f, nan, "resource 0 block 0 has a time or scale that is not finite"},
        {"large finite", 3e38f, 3e38f, 3e38f, nullptr},
    };
    for (const auto& c : kCases) {
        Chore chore;
        ChoreResource* resource = chore.AddResourceRecord("wave.anm", 1.0f);
        resource->mResLength = c.mResourceLength;
        ChoreResource::Block block;
        block.mStartTime = 0.0f;
        block.mEndTime = c.mBlockEnd;
        resource->mBlocks.Add(block);
        chore.mLength = c.mLength;
        // The writer lets these values through unchanged, so the refusal tested here is the
        // reader's.
        const std::vector<uint8_t> bytes = WritePlainChore(chore);
        Chore read;
        ConsoleCapture capture;
        // A case without a cause is expected to load, so the expected result is derived from the
        // null pointer: 3e38 is close to the largest float but still finite.
        EXPECT_EQ(Read(read, bytes, "times.chore"), c.mpCause == nullptr) << c.mCase;
        if (!c.mpCause)
            continue;
        ASSERT_EQ(capture.Count(), 1u) << c.mCase;
        EXPECT_EQ(capture.Last().mLevel, kConsoleLevelError);
        // The line must carry the name passed to Read as well as the cause, since the chore was
        // never given a name of its own.
        EXPECT_NE(capture.Last().mText.find("chore \"times.chore\": " + std::string(c.mpCause)), std::string::npos)
            << capture.Last().mText;
        EXPECT_EQ(read.GetNumResources(), 0) << c.mCase;
    }
}

// A control animation its own reader refuses: that reader's line is the only one.
TEST_F(ChoreFileTest, DamagedControlAnimationGivesOneLine) {
    Chore chore;
    ChoreResource* resource = chore.AddResourceRecord("wave.anm", 1.0f);
    resource->mControlAnimation.mName = Symbol("control of wave");
    AddFloatTrack(resource->mControlAnimation, "contribution", 2, {{0.0f, 1.0f}});
    std::vector<uint8_t> bytes = WritePlainChore(chore);
    // The name's hash serves as a landmark in the plain bytes. The two 4-byte members before it
    // put the version 8 bytes earlier, so a hash at 200 means a version at 192.
    const uint64_t name = resource->mControlAnimation.mName.mCrc64;
    const int64_t at = FindBytes(bytes, &name, 8);
    // Rules out both a hash that was not found and one so close to the start that the patch would
    // land before the first byte.
    ASSERT_GE(at, 8);
    const int32_t version = 9; // mVersion, mFlags, then mName
    std::memcpy(bytes.data() + at - 8, &version, 4);
    Chore read;
    ConsoleCapture capture;
    EXPECT_FALSE(Read(read, bytes));
    ASSERT_EQ(capture.Count(), 1u);
    EXPECT_NE(capture.Last().mText.find("animation"), std::string::npos) << capture.Last().mText;
    EXPECT_EQ(read.GetNumResources(), 0);
}

// Agent resource indices outside the resource array are dropped, one level-1 line each.
TEST_F(ChoreFileTest, DropsAgentResourceIndicesOutsideTheResources) {
    Chore chore;
    chore.AddResourceRecord("a.anm", 1.0f);
    ChoreAgent* agent = chore.AddAgentRecord("Hero");
    agent->mResources.Add(5);
    agent->mResources.Add(0);
    agent->mResources.Add(-1);
    Chore read;
    ConsoleCapture capture;
    ASSERT_TRUE(Read(read, chore.WriteFileBytes()));
    ASSERT_EQ(read.GetAgent(0)->GetNumResources(), 1);
    EXPECT_EQ(read.GetAgent(0)->GetResourceIndex(0), 0);
    ASSERT_EQ(capture.Count(), 2u);
    EXPECT_EQ(capture.Lines()[0].mLevel, kConsoleLevelWarning);
    EXPECT_NE(capture.Lines()[0].mText.find("\"Hero\""), std::string::npos);
}

// The dependency block: u32 size, then the marker and what follows it.
struct DependencyBlock {
    // Stays -1 when the hash is not found, which the tests check before using the offset.
    int64_t mOffset = -1; // of the size word
    uint32_t mSize = 0;
};

// Chores written plain with a recognisable Symbol just before the dependency block.
std::vector<uint8_t> WriteWithDependencies(bool withList, DependencyBlock& block) {
    Chore chore;
    // An unusual name, so that its hash is unlikely to occur elsewhere in the bytes and can mark
    // the spot.
    chore.mSynchronizedToLocalization = Symbol("marker before the dependencies");
    if (withList) {
        DCArray<String> names;
        names.Add(String("x.prop"));
        chore.mDependencies.SetNames(names);
    }
    std::vector<uint8_t> bytes = WritePlainChore(chore);
    const uint64_t crc = chore.mSynchronizedToLocalization.mCrc64;
    const int64_t at = FindBytes(bytes, &crc, 8);
    if (at >= 0) {
        // The empty text still takes 4 bytes for its length: a hash at 100 puts the size word at
        // 112.
        block.mOffset = at + 8 + 4; // the hash, then its empty debug text
        std::memcpy(&block.mSize, bytes.data() + block.mOffset, 4);
    }
    return bytes;
}

// Replaces the block's marker byte by the given bytes, fixing the block size.
std::vector<uint8_t> ReplaceMarker(std::vector<uint8_t> bytes, const DependencyBlock& block,
                                   std::vector<uint8_t> marker) {
    const size_t at = size_t(block.mOffset) + 4;
    bytes.erase(bytes.begin() + int64_t(at));
    bytes.insert(bytes.begin() + int64_t(at), marker.begin(), marker.end());
    // The size counts its own four bytes. A block of 5, the size word and one marker byte, becomes
    // 5 - 1 + 4 = 8 with a four-byte marker; a stale size would not match the bytes that follow.
    const uint32_t size = block.mSize - 1 + uint32_t(marker.size());
    std::memcpy(bytes.data() + block.mOffset, &size, 4);
    return bytes;
}

TEST_F(ChoreFileTest, DependencyMarkerForms) {
    DependencyBlock plain;
    const std::vector<uint8_t> without = WriteWithDependencies(false, plain);
    ASSERT_GE(plain.mOffset, 0);
    // Four bytes of size and one of marker: without a list nothing else is stored in the block.
    ASSERT_EQ(plain.mSize, 5u);
    ASSERT_EQ(without[size_t(plain.mOffset) + 4], '0');
    DependencyBlock listed;
    const std::vector<uint8_t> with = WriteWithDependencies(true, listed);
    ASSERT_GE(listed.mOffset, 0);
    ASSERT_EQ(with[size_t(listed.mOffset) + 4], '1');

    // The newer markers are the characters '0' and '1', while the older form has a whole word
    // there. The last case has a first byte of 0 but a word that is not zero, so deciding by the
    // first byte alone would lose its list.
    struct Case {
        const char* mWhat;
        std::vector<uint8_t> mBytes;
        bool mHasList;
    } const cases[] = {
        {"'0'", without, false},
        {"'1'", with, true},
        {"older form, zero word", ReplaceMarker(without, plain, {0, 0, 0, 0}), false},
        {"older form, presence word", ReplaceMarker(with, listed, {1, 0, 0, 0}), true},
        {"older form, high byte", ReplaceMarker(with, listed, {0, 0, 0, 2}), true},
    };
    for (const Case& c : cases) {
        Chore chore;
        // The chore starts with a list of its own, so the cases without one show that reading
        // clears the old names, and the others that it replaces them.
        DCArray<String> stale;
        stale.Add(String("stale.prop"));
        chore.mDependencies.SetNames(stale);
        ConsoleCapture capture;
        ASSERT_TRUE(Read(chore, c.mBytes)) << c.mWhat;
        EXPECT_TRUE(capture.Empty()) << c.mWhat;
        if (c.mHasList) {
            ASSERT_NE(chore.mDependencies.GetNames(), nullptr) << c.mWhat;
            EXPECT_EQ((*chore.mDependencies.GetNames())[0], "x.prop");
        } else {
            EXPECT_EQ(chore.mDependencies.GetNames(), nullptr) << c.mWhat;
        }
    }
}

// A '1' list must be a DCArray<String>: another registered type or an unknown Symbol fails.
TEST_F(ChoreFileTest, RefusesDependencyListsOfOtherTypes) {
    DependencyBlock block;
    const std::vector<uint8_t> with = WriteWithDependencies(true, block);
    ASSERT_GE(block.mOffset, 0);
    const uint64_t listType = GetTypeDescription<DCArray<String>>()->mNameSymbol.mCrc64;
    const int64_t at = FindBytes(with, &listType, 8);
    // The type's hash must lie behind the start of the block, so that the patch changes the list's
    // type and nothing earlier in the file.
    ASSERT_GT(at, block.mOffset);
    const uint64_t replacements[] = {GetTypeDescription<DCArray<int32_t>>()->mNameSymbol.mCrc64,
                                     Symbol("NoSuchList").mCrc64};
    for (uint64_t replacement : replacements) {
        std::vector<uint8_t> bytes = with;
        // One hash replaces another of the same width, so the block size stays right and the type
        // is the single thing wrong.
        std::memcpy(bytes.data() + at, &replacement, 8);
        Chore chore;
        ConsoleCapture capture;
        EXPECT_FALSE(Read(chore, bytes));
        ASSERT_EQ(capture.Count(), 1u);
        EXPECT_NE(capture.Last().mText.find("DCArray<String>"), std::string::npos);
        EXPECT_EQ(chore.mDependencies.GetNames(), nullptr);
    }
}

// Every cut of a full chore file is refused or read whole, without reading past the bytes.
TEST_F(ChoreFileTest, TruncatedFilesNeverReadPastTheirBytes) {
    Chore chore;
    FillSampleChore(chore);
    EmbedAnimation(*chore.AddResourceRecord("inline.anm", 1.0f), 1.0f);
    const std::vector<uint8_t> bytes = WritePlainChore(chore);
    // Collects the lines from the many failing reads in the loop; their number is not checked
    // here.
    ConsoleCapture capture;
    for (size_t size = 0; size < bytes.size(); ++size) {
        // Each cut is a separate vector of exactly that size, so a read past the end leaves its
        // allocation, where a memory checker can see it, and does not land in the rest of the full
        // file.
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + int64_t(size));
        Chore read;
        // A cut that still loads is accepted. What matters is that a refused one keeps neither
        // resources nor agents from the records read before the end.
        if (!Read(read, cut)) {
            EXPECT_EQ(read.GetNumResources(), 0) << size;
            EXPECT_EQ(read.GetNumAgents(), 0) << size;
        }
    }
    Chore whole;
    // Shows that the uncut bytes load, so the refusals above come from the cutting and not from
    // the file.
    EXPECT_TRUE(Read(whole, bytes));
}

} // namespace
