// The chore resource's queries and editing: lengths, agent and resource lookup, blocking resources,
// renaming, the default remap, the key lookup of language playback, and the type's operations.
#include "ChoreFixtures.h"

#include "common/ConsoleCapture.h"
#include "meta/MetaOperation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The fixture registers the engine types before each test and sets up nothing else, so resource
// names here have no object cache to resolve through. The tests build their chores on the stack
// and drive them directly. The default agent remap is static state of Chore, and the test that
// sets it also empties it.
class ChoreTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterTypesForTests(); }
};

TEST_F(ChoreTest, NewChoreHasItsDefaults) {
    Chore chore;
    EXPECT_EQ(chore.mFlags.mFlags, int32_t(Chore::kFlagDefault));
    EXPECT_EQ(chore.GetNumResources(), 0);
    EXPECT_EQ(chore.GetNumAgents(), 0);
    EXPECT_EQ(chore.ComputeLength(), 0.0f);
    EXPECT_EQ(Chore::GetDefaultFadeTime(), 0.25f);

    ChoreResource resource;
    EXPECT_EQ(resource.mResLength, 2.0f);
    EXPECT_EQ(resource.mPriority, 1);
    EXPECT_TRUE(resource.mbEnabled);
    EXPECT_TRUE(resource.mbViewEmptyGraphs);
    EXPECT_TRUE(resource.mResourceProperties.mPropertyFlags.Test(0x4));
    // A resource without blocks answers 0 as its first start, so callers need no separate check
    // for an empty block list.
    EXPECT_EQ(resource.GetFirstBlockStart(), 0.0f);

    ChoreAgent agent;
    EXPECT_TRUE(agent.mAttachment.mbAttachPreserveWorldPos);
    EXPECT_EQ(agent.mAttachment.mAttachQuat.w, 1.0f);
}

// SetLength: positive sets, 0 computes, -2 keeps a longer current length but answers the computed one.
TEST_F(ChoreTest, SetLengthTable) {
    // The two resources below end at 3.5 and 1.0, so the computed length is 3.5 in every row. With
    // -2, a current 5.0 stays while the answer is still 3.5, but a current 1.0 grows to 3.5. With
    // -1 the current 5.0 drops to 3.5, so -1 acts like 0 and only -2 protects a longer length.
    struct Case {
        float mCurrent;
        float mAsked;
        float mAnswer;
        float mAfter;
    } const cases[] = {
        {0.0f, 0.0f, 3.5f, 3.5f}, {5.0f, -2.0f, 3.5f, 5.0f}, {1.0f, -2.0f, 3.5f, 3.5f},
        {5.0f, 2.0f, 2.0f, 2.0f}, {5.0f, -1.0f, 3.5f, 3.5f},
    };
    for (const Case& c : cases) {
        Chore chore;
        // The block starts at 0.5 and ends at 3.5; the length follows the end time, not the 3.0
        // the block spans.
        chore.AddResourceRecord("a.anm", 1.0f)->mBlocks.Add(MakeBlock(0.5f, 3.5f));
        chore.AddResourceRecord("b.anm", 1.0f)->mBlocks.Add(MakeBlock(0.0f, 1.0f));
        chore.mLength = c.mCurrent;
        EXPECT_EQ(chore.SetLength(c.mAsked), c.mAnswer) << c.mCurrent << " " << c.mAsked;
        EXPECT_EQ(chore.mLength, c.mAfter) << c.mCurrent << " " << c.mAsked;
    }
}

TEST_F(ChoreTest, ComputeLengthTakesBlocksAndControlTracks) {
    Chore chore;
    ChoreResource* a = chore.AddResourceRecord("a.anm", 1.0f);
    a->mBlocks.Add(MakeBlock(0.0f, 1.0f));
    a->mBlocks.Add(MakeBlock(1.0f, 2.0f));
    EXPECT_EQ(chore.ComputeLength(), 2.0f);
    ChoreResource* b = chore.AddResourceRecord("b.anm", 1.0f);
    // The last key at 4.25 lies past every block end (2.0), so the control track alone decides the
    // length, even though its value there is 0.
    AddFloatTrack(b->mControlAnimation, "contribution", 2, {{0.0f, 1.0f}, {4.25f, 0.0f}});
    EXPECT_EQ(chore.ComputeLength(), 4.25f);
    // A resource starting before 0 still counts from its first block at 0.
    a->mBlocks[0].mStartTime = -1.0f;
    EXPECT_EQ(a->GetFirstBlockStart(), 0.0f);
}

TEST_F(ChoreTest, LookupsIgnoreLetterCaseAndCheckIndices) {
    Chore chore;
    FillSampleChore(chore);
    EXPECT_EQ(chore.FindAgentIndex("hero"), 0);
    EXPECT_EQ(chore.FindAgentIndex("FRIEND"), 1);
    EXPECT_EQ(chore.FindAgentIndex("nobody"), -1);
    // The sample chore has two agents and three resources, so 2 and 3 are the first indices past
    // the end. Both getters answer null for these and for -1.
    EXPECT_EQ(chore.GetAgent(2), nullptr);
    EXPECT_EQ(chore.GetAgent(-1), nullptr);
    EXPECT_EQ(chore.GetResource(3), nullptr);
    EXPECT_EQ(chore.GetResource(-1), nullptr);
    // This record is appended at index 3 and differs from the one at index 0 only in letter case.
    // The search must report both, in index order.
    chore.AddResourceRecord("WAVE.ANM", 1.0f);
    DCArray<int32_t> found;
    EXPECT_TRUE(chore.FindResourcesByName("Wave.anm", found));
    ASSERT_EQ(found.GetSize(), 2);
    EXPECT_EQ(found[0], 0);
    EXPECT_EQ(found[1], 3);
    DCArray<int32_t> none;
    EXPECT_FALSE(chore.FindResourcesByName("missing.anm", none));
    DCArray<String> names;
    chore.GetAgentNames(names);
    ASSERT_EQ(names.GetSize(), 2);
    EXPECT_EQ(names[0], "Hero");
    EXPECT_EQ(names[1], "Friend");
}

// Without an object cache nothing resolves: the resource gets length 0 and both control tracks, and
// adding prints one level-2 line.
TEST_F(ChoreTest, AddResourceWithoutObjectMakesTimeAndContribution) {
    Chore chore;
    ConsoleCapture capture;
    const int32_t index = chore.AddResource("walk.anm");
    EXPECT_EQ(index, 0);
    ASSERT_EQ(capture.Count(), 1u);
    EXPECT_EQ(capture.Last().mLevel, 2);
    ChoreResource* resource = chore.GetResource(index);
    EXPECT_EQ(resource->GetChore(), &chore);
    EXPECT_EQ(resource->mResLength, 0.0f);
    // Without a second argument FindValue takes a value of whichever kind; with one, the kind must
    // match too. That is why asking for "time" as kind 2 finds nothing below: the track is kind 1.
    AnimationValueInterfaceBase* time = resource->FindValue(Symbol("time"));
    AnimationValueInterfaceBase* contribution = resource->FindValue(Symbol("contribution"));
    ASSERT_NE(time, nullptr);
    ASSERT_NE(contribution, nullptr);
    EXPECT_EQ(time->GetValueKind(), 1);
    EXPECT_EQ(contribution->GetValueKind(), 2);
    EXPECT_EQ(static_cast<KeyframedValue<float>*>(contribution)->mMaxVal, 1.0f);
    EXPECT_EQ(resource->FindValue(Symbol("time"), 2), nullptr);
    // Reusing by name (option 0x8) takes the first resource; without it a second is made.
    EXPECT_EQ(chore.AddResource("WALK.anm", Chore::kReuseNamedResource), 0);
    EXPECT_EQ(chore.AddResource("walk.anm"), 1);
    EXPECT_EQ(chore.mNumResources, 2);
    // A second call does not add a second pair of tracks.
    resource->EnsureTimeAndContribution();
    EXPECT_EQ(resource->mControlAnimation.GetValueCount(), 2);
}

TEST_F(ChoreTest, AddAndRemoveAgents) {
    Chore chore;
    EXPECT_EQ(chore.AddAgent("A"), 0);
    EXPECT_EQ(chore.AddAgent("B"), 1);
    // The name matches "A" without regard to case, so the existing index comes back and the agent
    // count stays at 2.
    EXPECT_EQ(chore.AddAgent("a"), 0);
    EXPECT_EQ(chore.mNumAgents, 2);
    ChoreAgent* b = chore.GetAgent(1);
    // The agent stores the index without needing a matching resource, as this chore has none.
    // Adding 7 again leaves a single entry.
    b->AddResourceIndex(7);
    b->AddResourceIndex(7);
    EXPECT_EQ(b->GetNumResources(), 1);
    EXPECT_EQ(b->GetChore().Get(), &chore);
    // Removing the first agent moves B down to index 0, while the pointer taken earlier still
    // names the same record. Agent indices held across a removal must be looked up again; B's own
    // resource list is unchanged.
    chore.RemoveAgent(0);
    EXPECT_EQ(chore.mNumAgents, 1);
    EXPECT_EQ(chore.GetAgent(0), b);
    EXPECT_EQ(b->GetResourceIndex(0), 7);
    // An index out of range removes nothing.
    chore.RemoveAgent(5);
    EXPECT_EQ(chore.GetNumAgents(), 1);
}

TEST_F(ChoreTest, BlockingResourceIsMadeOnce) {
    Chore chore;
    ConsoleCapture capture;
    ChoreAgent* agent = chore.GetAgent(chore.AddAgent("Hero"));
    // With false this is a pure lookup that answers null; only true creates the resource.
    EXPECT_EQ(agent->GetBlockingResource(false), nullptr);
    ChoreResource* first = agent->GetBlockingResource(true);
    ChoreResource* second = agent->GetBlockingResource(true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(chore.GetNumResources(), 1);
    // The name is built from the agent's name plus " blocking", so renaming the agent has to
    // rename this resource as well.
    EXPECT_EQ(first->mResName, "Hero blocking");
    EXPECT_EQ(first->mPriority, 100000);
    EXPECT_TRUE(first->mFlags.Test(ChoreResource::kFlagBlocking));
    EXPECT_TRUE(first->mbIsAgentResource);
    // An agent resource gets no "time" or "contribution" track, unlike one added under an
    // animation name.
    EXPECT_EQ(first->mControlAnimation.GetValueCount(), 0);
    EXPECT_EQ(agent->GetNumResources(), 1);
    EXPECT_EQ(agent->GetResourceIndex(0), 0);
}

TEST_F(ChoreTest, RenamingAnAgentRenamesItsOwnAndBlockingResources) {
    Chore chore;
    ConsoleCapture capture;
    ChoreAgent* agent = chore.GetAgent(chore.AddAgent("Hero"));
    // "hero" matches the agent "Hero" despite the case, which makes resource 0 the agent's own.
    // The blocking resource made next takes index 1.
    chore.AddResource("hero");
    agent->GetBlockingResource(true);
    EXPECT_EQ(agent->GetAgentResource(), chore.GetResource(0));
    agent->SetAgentName("Villain");
    EXPECT_EQ(agent->mAgentName, "Villain");
    EXPECT_EQ(chore.GetResource(0)->mResName, "Villain");
    EXPECT_EQ(chore.GetResource(1)->mResName, "Villain blocking");
    // Looking it up without creating proves that the link between agent and blocking resource
    // survives the rename.
    EXPECT_EQ(agent->GetBlockingResource(false), chore.GetResource(1));
}

TEST_F(ChoreTest, DefaultAgentRemapIsReplacedWhole) {
    Map<String, String> remap;
    remap.emplace(String("default"), String("Hero"));
    remap.emplace(String("other"), String("Friend"));
    Chore::SetDefaultAgentRemap(remap);
    EXPECT_EQ(Chore::GetDefaultAgentRemap().size(), 2u);
    Map<String, String> second;
    second.emplace(String("x"), String("y"));
    Chore::SetDefaultAgentRemap(second);
    ASSERT_EQ(Chore::GetDefaultAgentRemap().size(), 1u);
    EXPECT_EQ(Chore::GetDefaultAgentRemap().begin()->second, "y");
    // The remap outlives this test's locals, so it is emptied here to keep it from reaching later
    // tests in the same process.
    Chore::SetDefaultAgentRemap(Map<String, String>());
    EXPECT_TRUE(Chore::GetDefaultAgentRemap().empty());
}

// Keys at 1, 2, 3: which key language playback starts from.
TEST_F(ChoreTest, FindKeyAtOrBeforeTable) {
    KeyframedValue<float> track(Symbol("t"));
    // Only an empty track answers -1. Once keys exist, a time before the first one still gives key
    // 0, as the 0.0 row shows.
    EXPECT_EQ(FindKeyAtOrBefore(track, 1.0f), -1);
    track.AddKey(1.0f, 10.0f);
    track.AddKey(2.0f, 20.0f);
    track.AddKey(3.0f, 30.0f);
    // A key counts from its exact time on: 2.999 still gives key 1 and 3.0 gives key 2. Times past
    // the end stay on the last key.
    struct Case {
        float mTime;
        int32_t mKey;
    } const cases[] = {{0.0f, 0}, {1.0f, 0}, {1.5f, 0}, {2.0f, 1}, {2.999f, 1}, {3.0f, 2}, {9.0f, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(FindKeyAtOrBefore(track, c.mTime), c.mKey) << c.mTime;
}

TEST_F(ChoreTest, TypeOperations) {
    TypeDescription* type = GetTypeDescription<Chore>();
    ASSERT_EQ(type, GetChoreDescription());
    EXPECT_STREQ(type->mpExtension, "chore");
    EXPECT_EQ(FindTypeDescriptionByExtension("CHORE"), type);
    // A chore cannot be copied through its type description, so generic code must not count on
    // this function being there.
    EXPECT_EQ(type->mpFunctions->mpCopyConstruct, nullptr);

    Chore chore;
    chore.mLength = 4.5f;
    float length = 0.0f;
    // The operation reports the stored mLength; this chore has no resources, so a computed length
    // would be 0 instead of 4.5.
    EXPECT_EQ(PerformMetaOperation(&chore, type, nullptr, eMetaOpGetLength, &length), eOpDone);
    EXPECT_EQ(length, 4.5f);
    const String name("named.chore");
    EXPECT_EQ(PerformMetaOperation(&chore, type, nullptr, eMetaOpSetObjectName, const_cast<String*>(&name)), eOpDone);
    EXPECT_EQ(chore.GetName(), "named.chore");
    // A chore with no resources has nothing to load and still reports success.
    EXPECT_EQ(PerformMetaOperation(&chore, type, nullptr, eMetaOpLoadDependentResources, nullptr), eOpDone);
}

// The checksum covers the members and every resource and agent record.
TEST_F(ChoreTest, StateChecksumCoversTheRecords) {
    // Each call starts from fresh checksum data, so results can be compared without one call
    // feeding into the next.
    auto checksum = [](Chore& chore) {
        MetaStateChecksumData data;
        EXPECT_EQ(PerformMetaOperation(&chore, GetChoreDescription(), nullptr, eMetaOpStateChecksum, &data), eOpDone);
        return data.mCrc;
    };
    Chore a;
    Chore b;
    // Two chores filled separately must agree, so the checksum may depend on values but not on
    // where the records live in memory.
    FillSampleChore(a);
    FillSampleChore(b);
    EXPECT_EQ(checksum(a), checksum(b));
    b.GetResource(1)->mPriority = 7;
    const uint32_t priorityChanged = checksum(b);
    EXPECT_NE(checksum(a), priorityChanged);
    // Restoring the priority brings the checksums level again, so the difference found next can
    // come only from the agent's attachment.
    b.GetResource(1)->mPriority = a.GetResource(1)->mPriority;
    EXPECT_EQ(checksum(a), checksum(b));
    b.GetAgent(1)->mAttachment.mAttachToNode = "hand";
    EXPECT_NE(checksum(a), checksum(b));
}

TEST_F(ChoreTest, ExtentsModeConvertsByExactName) {
    TypeDescription* type = GetTypeDescription<Chore::EnumExtentsMode>();
    EXPECT_EQ(GetExternalTypeDescription("Chore::EnumExtentsMode"), type);
    Chore::EnumExtentsMode mode;
    String text("eSpillout");
    EXPECT_EQ(PerformMetaOperation(&mode, type, nullptr, eMetaOpFromString, &text), eOpDone);
    EXPECT_EQ(mode.mVal, Chore::EnumExtentsMode::eSpillout);
    String out;
    EXPECT_EQ(PerformMetaOperation(&mode, type, nullptr, eMetaOpToString, &out), eOpDone);
    EXPECT_EQ(out, "eSpillout");
    ConsoleCapture capture;
    // Only the first capital differs, and that is enough to fail. The failed conversion leaves the
    // earlier value in place and writes to the console.
    String wrong("espillout");
    EXPECT_EQ(PerformMetaOperation(&mode, type, nullptr, eMetaOpFromString, &wrong), eOpFailed);
    EXPECT_EQ(mode.mVal, Chore::EnumExtentsMode::eSpillout);
    EXPECT_FALSE(capture.Empty());
}

} // namespace
