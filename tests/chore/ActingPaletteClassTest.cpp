// Palette classes: their groups and ids, the stored form with its repairs, deep copies (also when a
// by-value array relocates them). The end of their statuses: PaletteClassMonitorTest.
#include "ActingFixtures.h"

#include "common/ConsoleCapture.h"
#include "meta/TypeRegistry.h"
#include "meta/resource/HandleObjectInfo.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class ActingPaletteClassTest : public ActingTest {};

// A class stream whose group count is patched: the counts are the two words after the members,
// found as the palette count 0 followed by the group count.
std::vector<uint8_t> WriteWithGroupCount(ActingPaletteClass& paletteClass, uint32_t groupCount) {
    // The stream ends after the two counts, so any group count above 0 promises data that is not
    // there. Palettes come first, then groups, in the order the reader expects.
    std::vector<uint8_t> bytes = WriteChoreStream([&](MetaStream& stream) {
        // A normal write sets this flag by itself, as WriteReadKeepsEverythingAndTheGenerator
        // checks. A stream built by hand must set it, and the class passed in is changed by that.
        paletteClass.mFlags.Set(0x1);
        TypeRegistry::DefaultSerialize(&paletteClass, GetTypeDescription<ActingPaletteClass>(), nullptr, &stream);
        uint32_t palettes = 0;
        stream.SerializeUInt32(palettes);
        stream.SerializeUInt32(groupCount);
    });
    return bytes;
}

// The default group takes id 1 from the class's own counter, which is why the next free id is 2. A
// class is never without a group from the start, and other code here relies on that.
TEST_F(ActingPaletteClassTest, NewClassHasOneDefaultGroup) {
    ActingPaletteClass paletteClass;
    ASSERT_EQ(paletteClass.GetPaletteGroups().GetSize(), 1);
    const ActingPaletteGroup* group = paletteClass.GetPaletteGroups()[0];
    EXPECT_EQ(group->mName, String("Default"));
    EXPECT_EQ(group->miUniqueID, 1);
    EXPECT_FLOAT_EQ(group->mWeight, 1.0f);
    EXPECT_EQ(paletteClass.mDefaultPaletteGroupID, 1);
    EXPECT_EQ(paletteClass.miNextUniqueID, 2);
    EXPECT_EQ(paletteClass.mName, String("please enter class name"));
}

TEST_F(ActingPaletteClassTest, GroupNamesAndLookups) {
    ActingPaletteClass paletteClass;
    paletteClass.AddPaletteGroup(String("new group 1"));
    // An empty name asks for a generated one. "New Group 1" would clash with the existing "new
    // group 1" when case is ignored, so 2 is expected. A name that is given is used as it is.
    EXPECT_EQ(paletteClass.AddNewPaletteGroup(String())->mName, String("New Group 2"));
    EXPECT_EQ(paletteClass.AddNewPaletteGroup(String("Calm"))->mName, String("Calm"));
    EXPECT_EQ(paletteClass.FindPaletteGroup(String("CALM"))->mName, String("Calm"));
    EXPECT_EQ(paletteClass.FindPaletteGroup(String("none")), nullptr);
    paletteClass.mDefaultPaletteGroupID = 77; // stale: the first group answers
    EXPECT_EQ(paletteClass.GetDefaultPaletteGroup(), paletteClass.GetPaletteGroups()[0].Get());
}

// Palettes draw from the same counter as groups: the default group has 1, so the palettes get 2
// and 3. Both start as members of the default group.
TEST_F(ActingPaletteClassTest, PalettesTakeIdsAndTheClassSetAsParent) {
    ActingPaletteClass paletteClass;
    paletteClass.SetPriority(44);
    ActingPalette* first = paletteClass.AddNewPalette();
    ActingPalette* second = paletteClass.AddNewPalette();
    EXPECT_EQ(first->miUniqueID, 2);
    EXPECT_EQ(second->miUniqueID, 3);
    EXPECT_EQ(first->mGroupMembershipUID, 1);
    int32_t priority = 0;
    // The palette has no priority of its own. The true argument lets the lookup go on to the
    // parent, the class's set, where 44 is found.
    first->EnsureOverridableValues()->GetKeyValue(Symbol("Priority"), priority, true);
    EXPECT_EQ(priority, 44);
    // An unknown id is ignored. The next call removes by id and not by position: id 2 is the first
    // palette, at index 0, and its pointer must not be used afterwards.
    paletteClass.RemovePalette(99);
    paletteClass.RemovePalette(2);
    ASSERT_EQ(paletteClass.GetPalettes().GetSize(), 1);
    EXPECT_EQ(paletteClass.GetPalettes()[0].Get(), second);
}

TEST_F(ActingPaletteClassTest, WriteReadKeepsEverythingAndTheGenerator) {
    ActingPaletteClass source;
    source.mName = "calm";
    source.mAlternateNames.Add(String("relaxed"));
    source.mInstantChange = true;
    source.AddPaletteGroup(String("Restless"))->mIdleTransitionTimeOverride = 1.0f;
    source.AddNewPalette()->AddResource(String("up.anm"));
    // The ids in use are 1, 2 and 3, so a counter worked out again from them would come to 4.
    // Reading back 50 proves that the stored value is kept and that ids given out earlier are not
    // used again.
    source.miNextUniqueID = 50;
    const std::vector<uint8_t> bytes = WriteActingObject(source);
    EXPECT_TRUE(source.mFlags.Test(0x1));
    ActingPaletteClass read;
    ConsoleCapture capture;
    ASSERT_TRUE(ReadActingObject(read, bytes));
    // Consistent data must load without any console line, since a line here would mean that
    // something was repaired.
    EXPECT_TRUE(capture.Empty());
    EXPECT_EQ(read.mName, String("calm"));
    EXPECT_TRUE(read.AnswersTo(String("RELAXED")));
    EXPECT_TRUE(read.mInstantChange);
    EXPECT_EQ(read.miNextUniqueID, 50);
    ASSERT_EQ(read.GetPaletteGroups().GetSize(), 2);
    EXPECT_EQ(read.GetPaletteGroups()[1]->mName, String("Restless"));
    EXPECT_EQ(read.GetPaletteGroups()[1]->miUniqueID, 2);
    ASSERT_EQ(read.GetPalettes().GetSize(), 1);
    EXPECT_EQ(read.GetPalettes()[0]->miUniqueID, 3);
    EXPECT_EQ(read.GetPalettes()[0]->GetResource(0)->mResource.GetName(), String("up.anm"));
    // Writing the loaded class again must give the same bytes, which also covers members not
    // compared one by one above.
    EXPECT_EQ(WriteActingObject(read), bytes);
}

TEST_F(ActingPaletteClassTest, ReadRepairsInconsistentData) {
    // No group stored: a "Default" group is made and the repair reported.
    {
        ActingPaletteClass source;
        ActingPaletteClass read;
        ConsoleCapture capture;
        ASSERT_TRUE(ReadActingObject(read, WriteWithGroupCount(source, 0)));
        ASSERT_EQ(read.GetPaletteGroups().GetSize(), 1);
        EXPECT_EQ(read.GetPaletteGroups()[0]->mName, String("Default"));
        EXPECT_EQ(read.mDefaultPaletteGroupID, read.GetPaletteGroups()[0]->miUniqueID);
        EXPECT_TRUE(capture.Contains("repaired"));
    }
    // A palette in a group that is not there moves to the default group; ids below 1 are renewed.
    {
        ActingPaletteClass source;
        ActingPalette* palette = source.AddNewPalette();
        // No group has the id 42, so the palette would belong to nothing. Group and default are
        // both set to 0 as well: when the group gets a new id, the default and the palette must
        // follow it.
        palette->mGroupMembershipUID = 42;
        source.GetPaletteGroups()[0]->miUniqueID = 0;
        source.mDefaultPaletteGroupID = 0;
        ActingPaletteClass read;
        ConsoleCapture capture;
        ASSERT_TRUE(ReadActingObject(read, WriteActingObject(source)));
        const int32_t groupID = read.GetPaletteGroups()[0]->miUniqueID;
        EXPECT_GE(groupID, 1);
        EXPECT_EQ(read.mDefaultPaletteGroupID, groupID);
        EXPECT_EQ(read.GetPalettes()[0]->mGroupMembershipUID, groupID);
        EXPECT_TRUE(capture.Contains("repaired"));
    }
}

// A count that the stream cannot hold must fail the read, not lead to a huge list. 0x10000000 is
// about 268 million groups, and 0xFFFFFFFF would be -1 as a signed number.
TEST_F(ActingPaletteClassTest, DamagedCountsFailTheRead) {
    ActingPaletteClass source;
    for (uint32_t groups : {0x10000000u, 0xFFFFFFFFu}) {
        ActingPaletteClass read;
        EXPECT_FALSE(ReadActingObject(read, WriteWithGroupCount(source, groups)));
        // Even after a failed read at least one group is left, so code that asks for the default
        // group still gets one.
        EXPECT_GE(read.GetPaletteGroups().GetSize(), 1); // still a class
    }
    const std::vector<uint8_t> bytes = WriteActingObject(source);
    // Three bytes short, so the stream ends in the middle of its data and not at a clean boundary.
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 3);
    ActingPaletteClass read;
    EXPECT_FALSE(ReadActingObject(read, cut));
}

// The copy draws its id, 8, from the generator passed in, so it fits the guide it is copied into
// and does not keep the source's id.
TEST_F(ActingPaletteClassTest, CopyFromIsDeep) {
    UID::Generator guideIds;
    guideIds.miNextUniqueID = 8;
    auto* source = new ActingPaletteClass();
    source->mName = "calm";
    source->AddPaletteGroup(String("Restless"))->mIdle.SetFromName("up.anm");
    source->AddNewPalette()->AddResource(String("a.anm"));
    StyleGuide guide;
    ActingPaletteClass copy;
    copy.CopyFrom(*source, guideIds, guide.GetOverridableValuesHandle());
    EXPECT_EQ(copy.miUniqueID, 8);
    // Changing and then deleting the source exposes shared pointers: a shared group would show the
    // name "changed" or be read after it was freed.
    source->GetPaletteGroups()[1]->mName = "changed";
    delete source;
    ASSERT_EQ(copy.GetPaletteGroups().GetSize(), 2);
    EXPECT_EQ(copy.GetPaletteGroups()[1]->mName, String("Restless"));
    EXPECT_EQ(copy.GetPaletteGroups()[1]->mIdle.GetName(), String("up.anm"));
    ASSERT_EQ(copy.GetPalettes().GetSize(), 1);
    EXPECT_EQ(copy.GetPalettes()[0]->GetResource(0)->mResource.GetName(), String("a.anm"));
    // The parents are set anew: the copy's set hangs on the given guide, and its palette's set on
    // the copy's. A palette still tied to the source would inherit from a deleted class.
    EXPECT_TRUE(copy.GetOverridableValues()->IsMyParent(guide.GetOverridableValuesHandle(), false));
    EXPECT_TRUE(copy.GetPalettes()[0]->GetOverridableValues()->IsMyParent(copy.GetOverridableValuesHandle(), false));
}

// The by-value list of older guides: growing moves classes, copies duplicate them; every palette
// and group is deleted exactly once (the sanitizer build checks).
TEST_F(ActingPaletteClassTest, ByValueArrayGrowsWithoutSharing) {
    DCArray<ActingPaletteClass> classes;
    for (int32_t i = 0; i < 10; ++i) {
        ActingPaletteClass paletteClass;
        paletteClass.miUniqueID = i + 1;
        paletteClass.AddNewPalette()->AddResource(String("a.anm"));
        // The local class is destroyed at the end of each pass, so the element in the array must
        // own palettes and groups of its own.
        classes.Add(paletteClass);
    }
    DCArray<ActingPaletteClass> copies(classes);
    // The later elements move down by one, so the class with id 2 ends up at index 0 with its
    // palette. The copied array must not notice and still holds ids 1 to 10.
    classes.RemoveElement(0);
    ASSERT_EQ(copies.GetSize(), 10);
    for (int32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(copies[i].miUniqueID, i + 1);
        ASSERT_EQ(copies[i].GetPalettes().GetSize(), 1);
        // Each copied palette must inherit from the class beside it in the same array, not from
        // the element it was copied from.
        EXPECT_TRUE(copies[i].GetPalettes()[0]->GetOverridableValues()->IsMyParent(
            copies[i].GetOverridableValuesHandle(), false));
    }
    EXPECT_EQ(classes[0].miUniqueID, 2);
    EXPECT_EQ(classes[0].GetPalettes().GetSize(), 1);
}

} // namespace
