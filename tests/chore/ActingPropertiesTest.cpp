// Overridable acting properties, acting resources, palettes and palette groups: the stored form with
// and without the marker (plain, deflated and enciphered streams), the parent chain, copies that own
// what they hold, and the group's transition time.
#include "ActingFixtures.h"

#include "MemoryDirectory.h"
#include "common/ConsoleCapture.h"
#include "meta/MetaStream.h"
#include "meta/TypeRegistry.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/HandleObjectInfo.h"

#include <gtest/gtest.h>

namespace {

// Writes acting owners, palettes and groups to memory streams, reads the bytes into fresh objects
// and compares what comes back. WriteOwner and WriteActingObject produce the bytes and
// ReadActingObject loads them. The searchParents argument of the lookups separates a key held by
// an object itself from one found through its parent chain. The copy tests delete or change one
// side and then look at the other, so shared state would show. Cases that expect a refusal also
// check that nothing was kept or that a console line appeared.
const Symbol kPriority("Priority");

class ActingPropertiesTest : public ActingTest {};

// Calls the owner's serializer directly instead of going through a type description, so the bytes
// hold the owner part alone. The plain magic is the default because the callers search the result
// for raw words.
std::vector<uint8_t> WriteOwner(ActingOverridablePropOwner& owner, uint32_t magic = kMetaMagicSymbolPlain) {
    FileMemory file;
    {
        MetaStream stream;
        stream.OpenFile(&file, MetaStream::eModeWrite);
        stream.SetWriteMagic(magic);
        ActingOverridablePropOwner::MetaSerialize(&owner, nullptr, nullptr, &stream);
        // The stream is closed and leaves scope before the bytes are taken, so GetBytes sees the
        // finished file and not a partly written one.
        stream.Close();
    }
    return file.GetBytes();
}

// Returns -1 when the owner has no set at all, so a missing set shows up as a wrong priority
// instead of a crash. Despite the name, passing true for searchParents also finds a parent's
// value, which is how the guide's 30 is seen below.
int32_t OwnPriority(ActingOverridablePropOwner& owner, bool searchParents) {
    int32_t value = -1;
    if (PropertySet* set = owner.GetOverridableValues())
        set->GetKeyValue(kPriority, value, searchParents);
    return value;
}

// Copies through memcpy because the offset need not be aligned. An offset whose four bytes would
// pass the end gives 0: with 8 bytes, offset 4 is the last one that reads a word.
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t value = 0;
    if (offset + 4 <= bytes.size())
        memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// Runs the same checks on an owner that never had a set and on one whose set has no key of its
// own. Both must store the same short form.
TEST_F(ActingPropertiesTest, OwnerWithoutOwnKeysStoresMarkerAndFlagsOnly) {
    ActingResource fresh;
    StyleGuide guide;
    ActingResource inheriting(guide.GetOverridableValuesHandle());
    inheriting.EnsureOverridableValues(); // a set holding only inherited keys
    for (ActingOverridablePropOwner* owner :
         {static_cast<ActingOverridablePropOwner*>(&fresh), static_cast<ActingOverridablePropOwner*>(&inheriting)}) {
        const std::vector<uint8_t> bytes = WriteOwner(*owner);
        const uint32_t marker = ActingOverridablePropOwner::kMarker;
        const int64_t at = FindBytes(bytes, &marker, 4);
        ASSERT_GE(at, 0);
        // The marker and one flags word end the stream: with the marker at offset 20 the size is
        // 28. A property set written after them, even an empty one, would make the stream longer.
        EXPECT_EQ(size_t(at) + 8, bytes.size());
        EXPECT_EQ(U32At(bytes, size_t(at) + 4), 1u);
        ActingResource read;
        // Starts at a value the check below does not accept, so a reader that never reports the
        // remaining bytes fails the test.
        uint32_t left = 99;
        ASSERT_TRUE(ReadActingObject<ActingOverridablePropOwner>(read, bytes, &left));
        EXPECT_EQ(left, 0u);
        // Reading the short form must leave the owner without a set; an empty one would make "no
        // overrides" look different after a round trip.
        EXPECT_EQ(read.GetOverridableValues(), nullptr);
    }
}

// Serializing must leave the live object as it was. The parent is looked up after the write, on
// the same resource that was written, so a writer that detached the parent and did not put it back
// would fail here.
TEST_F(ActingPropertiesTest, WriteKeepsTheParentLink) {
    StyleGuide guide;
    guide.SetPriority(30);
    ActingResource resource(guide.GetOverridableValuesHandle());
    // Gives the resource a key of its own; without one there would be no property set in the bytes
    // for the reader to build.
    resource.SetFadeTime(2.0f);
    const std::vector<uint8_t> bytes = WriteOwner(resource);
    EXPECT_TRUE(resource.GetOverridableValues()->IsMyParent(guide.GetOverridableValuesHandle(), false));
    EXPECT_EQ(OwnPriority(resource, true), 30); // the guide's default
    ActingResource read;
    ASSERT_TRUE(ReadActingObject<ActingOverridablePropOwner>(read, bytes));
    float fade = 0.0f;
    ASSERT_NE(read.GetOverridableValues(), nullptr);
    EXPECT_TRUE(read.GetOverridableValues()->GetKeyValue(Symbol("Fade Time"), fade, false));
    EXPECT_FLOAT_EQ(fade, 2.0f);
    // The guide's priority was visible through the parent but is not the resource's own key, so it
    // must not have been copied into the stored set.
    EXPECT_FALSE(read.GetOverridableValues()->ExistKey(kPriority, false));
}

// The older form starts with the property set; the marker test must not consume it, whatever the
// stream variant and wherever the four peeked bytes fall in a transformed stream's blocks.
TEST_F(ActingPropertiesTest, MarkerlessOlderFormReadsFromEveryStreamVariant) {
    PropertySet stored;
    stored.SetKeyValue(kPriority, int32_t(7));
    // Written straight after the property set. If the marker test takes bytes without giving them
    // back, or the set is read short, the word read at this place no longer matches.
    const uint32_t kSentinel = 0x5EED5EED;
    FileSysBase files;
    MemoryDirectory directory;
    files.AddDirectory(&directory, true);
    for (uint32_t magic : {kMetaMagicSymbolPlain, kMetaMagicSymbolB, kMetaMagicSymbolBDeflated}) {
        // For kMetaMagicSymbolB the padding runs through each length from 0 to 79, which moves the
        // peeked bytes across the block positions. The other two variants take 0, 37 and 74.
        for (uint32_t padding = 0; padding < 80; padding += (magic == kMetaMagicSymbolB ? 1 : 37)) {
            FileMemory file;
            {
                MetaStream stream;
                stream.OpenFile(&file, MetaStream::eModeWrite);
                stream.SetWriteMagic(magic);
                std::vector<uint8_t> pad(padding, 0xAB);
                stream.WriteBytes(pad.data(), padding);
                // Serializes the set through its own type description and not through the owner,
                // so no marker comes before it.
                PerformMetaOperation(&stored, GetTypeDescription<PropertySet>(), nullptr, eMetaOpSerialize, &stream);
                uint32_t sentinel = kSentinel;
                stream.WriteBytes(&sentinel, 4);
                stream.Close();
            }
            directory.SetFile("old.bin", file.GetBytes());
            MetaStream stream;
            ASSERT_TRUE(stream.Open("old.bin", MetaStream::eModeRead));
            // One byte more than needed, so the vector is not empty when the padding is 0 and
            // data() still points at storage.
            std::vector<uint8_t> pad(padding + 1);
            stream.ReadBytes(pad.data(), padding);
            ActingResource read;
            EXPECT_EQ(ActingOverridablePropOwner::MetaSerialize(&read, nullptr, nullptr, &stream), eOpDone);
            uint32_t sentinel = 0;
            stream.ReadBytes(&sentinel, 4);
            EXPECT_EQ(sentinel, kSentinel) << std::hex << magic << " padding " << std::dec << padding;
            EXPECT_EQ(OwnPriority(read, false), 7);
            EXPECT_FALSE(stream.HasError());
        }
    }
    // The directory is declared after the file system and so is destroyed first; it has to be
    // taken out before that happens.
    files.RemoveDirectory(&directory);
}

TEST_F(ActingPropertiesTest, TruncatedOwnerFails) {
    ActingResource resource;
    resource.SetPriority(5);
    const std::vector<uint8_t> bytes = WriteOwner(resource);
    const uint32_t marker = ActingOverridablePropOwner::kMarker;
    const int64_t at = FindBytes(bytes, &marker, 4);
    ASSERT_GE(at, 0);
    // The three cuts fall inside the marker, inside the flags word and one byte before the end of
    // the property set. With the marker at 20 the first two keep 22 and 26 bytes, half of the word
    // in each case.
    for (size_t cut : {size_t(at) + 2, size_t(at) + 6, bytes.size() - 1}) {
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + int64_t(cut));
        ActingResource read;
        EXPECT_FALSE(ReadActingObject<ActingOverridablePropOwner>(read, part)) << cut;
    }
}

// The range getters return a pointer to the stored value at the level that holds it, not a copy.
// Writing through a child that inherits the range therefore changes the parent, and everything
// else that inherits from it.
TEST_F(ActingPropertiesTest, RangesComeFromTheNearestLevel) {
    StyleGuide guide;
    ActingResource child(guide.GetOverridableValuesHandle());
    TRange<float>* inherited = child.GetScaleRange();
    ASSERT_NE(inherited, nullptr);
    inherited->max = 3.0f; // writes the guide's value
    EXPECT_FLOAT_EQ(guide.GetScaleRange()->max, 3.0f);
    EXPECT_FALSE(child.GetOverridableValues()->ExistKey(Symbol("Scale Range"), false));

    // With no parent to supply the range, the getter must still return a usable pointer, and it
    // does so by leaving the key in the orphan's own set.
    ActingResource orphan;
    ASSERT_NE(orphan.GetContributionRange(), nullptr);
    EXPECT_TRUE(orphan.GetOverridableValues()->ExistKey(Symbol("Contribution Range"), false));
}

TEST_F(ActingPropertiesTest, CopyOverridesFromTable) {
    StyleGuide first, second, third;
    // A null new parent onto a destination with two parents leaves it without any.
    ActingResource source;
    source.SetPriority(4);
    ActingResource twoParents;
    // The first call makes the set when there is none; the second can then use
    // GetOverridableValues without a null check.
    twoParents.EnsureOverridableValues()->AddParent(first.GetOverridableValuesHandle(), false);
    twoParents.GetOverridableValues()->AddParent(second.GetOverridableValuesHandle(), false);
    ActingOverridablePropOwner::CopyOverridesFrom(source, twoParents, Handle<PropertySet>());
    EXPECT_TRUE(twoParents.GetOverridableValues()->GetParentList().empty());
    EXPECT_EQ(OwnPriority(twoParents, false), 4);
    // One parent is kept when the new one is null; a loadable new one replaces it.
    ActingResource oneParent(first.GetOverridableValuesHandle());
    ActingOverridablePropOwner::CopyOverridesFrom(source, oneParent, Handle<PropertySet>());
    EXPECT_TRUE(oneParent.GetOverridableValues()->IsMyParent(first.GetOverridableValuesHandle(), false));
    // Works on the destination left by the call before, which still has the first guide as parent.
    // Both parents are checked because adding the third without removing the first would satisfy
    // the first check alone.
    ActingOverridablePropOwner::CopyOverridesFrom(source, oneParent, third.GetOverridableValuesHandle());
    EXPECT_TRUE(oneParent.GetOverridableValues()->IsMyParent(third.GetOverridableValuesHandle(), false));
    EXPECT_FALSE(oneParent.GetOverridableValues()->IsMyParent(first.GetOverridableValuesHandle(), false));
    // A source without a set destroys the destination's.
    ActingResource empty;
    ActingOverridablePropOwner::CopyOverridesFrom(empty, oneParent, Handle<PropertySet>());
    EXPECT_EQ(oneParent.GetOverridableValues(), nullptr);
}

// Both objects are on the heap so that either can be destroyed first. A set shared between them
// would be freed with the first and read by the checks on the second.
TEST_F(ActingPropertiesTest, CopiesOutliveTheirSourceEitherWay) {
    StyleGuide guide;
    for (bool sourceFirst : {true, false}) {
        auto* source = new ActingResource(guide.GetOverridableValuesHandle());
        source->SetPriority(9);
        source->mResource.SetFromName("wave.anm");
        auto* copy = new ActingResource(*source);
        EXPECT_NE(copy->GetOverridableValues(), source->GetOverridableValues());
        delete (sourceFirst ? source : copy);
        ActingResource* left = sourceFirst ? copy : source;
        EXPECT_EQ(OwnPriority(*left, false), 9);
        EXPECT_EQ(left->mResource.GetName(), String("wave.anm"));
        // The set is duplicated but its parent is not: the copy's own set still inherits from the
        // same guide, which outlives both objects.
        EXPECT_TRUE(left->GetOverridableValues()->IsMyParent(guide.GetOverridableValuesHandle(), false));
        delete left;
    }
}

TEST_F(ActingPropertiesTest, TangentModesConvertByExactName) {
    TypeDescription* type = GetTypeDescription<TangentModeValue>();
    TangentModeValue value;
    String smooth("eTangentSmooth");
    EXPECT_EQ(PerformMetaOperation(&value, type, nullptr, eMetaOpFromString, &smooth), eOpDone);
    EXPECT_EQ(value.mVal, 3);
    String text;
    EXPECT_EQ(PerformMetaOperation(&value, type, nullptr, eMetaOpToString, &text), eOpDone);
    EXPECT_EQ(text, smooth);
    // Capturing starts after the two conversions that succeed, so a captured line can come from
    // the failing one alone.
    ConsoleCapture capture;
    String lower("etangentsmooth");
    EXPECT_EQ(PerformMetaOperation(&value, type, nullptr, eMetaOpFromString, &lower), eOpFailed);
    EXPECT_FALSE(capture.Empty());
}

// ---- Palettes --------------------------------------------------------------------------------

TEST_F(ActingPropertiesTest, NewPaletteStoresItsCreationValues) {
    ActingPalette palette;
    EXPECT_FLOAT_EQ(palette.mFirstActionDelayRange.min, 0.0f); // no preferences
    const std::vector<uint8_t> bytes = WriteActingObject(palette);
    EXPECT_TRUE(palette.mFlags.Test(0x1));
    ActingPalette read;
    // Both fields are set to the opposite of what the stream holds. If the reader skipped them,
    // they would keep 1 and 0 and the checks for 0 and 1 would fail.
    read.mDisableAct = 1;
    read.mJunket = 0;
    ASSERT_TRUE(ReadActingObject(read, bytes));
    EXPECT_TRUE(read.mFlags.Test(0x1));
    EXPECT_EQ(read.mActiveDuring.mVal, 2);
    EXPECT_FLOAT_EQ(read.mTimeBetweenActions.min, 2.0f);
    EXPECT_FLOAT_EQ(read.mTimeBetweenActions.max, 10.0f);
    EXPECT_EQ(read.mFirstActionEndRel.mVal, 1);
    EXPECT_EQ(read.mOverrunAllowed, 1);
    EXPECT_EQ(read.mDisableAct, 0);
    EXPECT_EQ(read.mJunket, 1);
    EXPECT_EQ(read.GetNumResources(), 0);
    // A palette without resources has nothing to load, and the operation must report that as done,
    // not as a failure.
    EXPECT_EQ(PerformMetaOperation(&read, GetTypeDescription<ActingPalette>(), nullptr, eMetaOpLoadDependentResources,
                                   nullptr),
              eOpDone);
}

TEST_F(ActingPropertiesTest, ReadResourcesInheritThePalettesKeys) {
    ActingPalette palette;
    palette.SetPriority(12);
    // The first resource has a key of its own and the second has none, so the inheritance check
    // covers a stored set as well as the short form.
    palette.AddResource(String("a.anm"))->SetFadeTime(1.0f);
    palette.AddResource(String("b.chore"));
    ActingPalette read;
    ASSERT_TRUE(ReadActingObject(read, WriteActingObject(palette)));
    ASSERT_EQ(read.GetNumResources(), 2);
    EXPECT_EQ(read.GetResource(0)->mResource.GetName(), String("a.anm"));
    EXPECT_EQ(read.GetResource(1)->mResource.mhChore.GetObjectName(), String("b.chore"));
    for (int32_t i = 0; i < 2; ++i) {
        int32_t priority = 0;
        // A resource that stored no keys may have no set yet, so one is ensured before the lookup.
        // Priority starts at 0, so 12 can come from the palette alone.
        read.GetResource(i)->EnsureOverridableValues()->GetKeyValue(kPriority, priority, true);
        EXPECT_EQ(priority, 12);
    }
}

TEST_F(ActingPropertiesTest, PaletteResourceCountBeyondTheBytesFails) {
    ActingPalette palette;
    std::vector<uint8_t> bytes = WriteActingObject(palette);
    // The count is the last word of the stream.
    const uint32_t huge = 0x7FFFFFFF;
    // The palette is empty, so nothing follows its count. The huge count then promises resources
    // for which there are no bytes, and the reader must refuse it without keeping a partial list.
    memcpy(bytes.data() + bytes.size() - 4, &huge, 4);
    ActingPalette read;
    EXPECT_FALSE(ReadActingObject(read, bytes));
    EXPECT_EQ(read.GetNumResources(), 0);
}

TEST_F(ActingPropertiesTest, RemoveResourceIgnoresCase) {
    ActingPalette palette;
    palette.AddResource(String("Wave.anm"));
    palette.AddResource(String("nod.anm"));
    palette.AddResource(String("WAVE.anm"));
    // One call removes each matching entry, not just the first. The matches stand on both sides of
    // "nod.anm", so a loop that mishandles its index after a removal would be caught.
    palette.RemoveResource(String("Wave.ANM"));
    ASSERT_EQ(palette.GetNumResources(), 1);
    EXPECT_EQ(palette.GetResource(0)->mResource.GetName(), String("nod.anm"));
}

TEST_F(ActingPropertiesTest, PaletteCopiesOwnTheirResources) {
    UID::Generator generator;
    // CopyFrom takes the copy's identifier from this generator, so starting at 40 makes the value
    // predictable and different from a default.
    generator.miNextUniqueID = 40;
    auto* source = new ActingPalette(3);
    source->mName = "talk";
    source->mDisableAct = 0;
    source->AddResource(String("a.anm"))->SetPriority(2);
    ActingPalette byCopyFrom;
    // CopyFrom must leave the destination's mDisableAct alone: the source has 0 and the copy is
    // still expected to hold 1 afterwards.
    byCopyFrom.mDisableAct = 1;
    ActingPalette::CopyFrom(*source, byCopyFrom, generator, Handle<PropertySet>());
    EXPECT_EQ(byCopyFrom.mDisableAct, 1);
    EXPECT_EQ(byCopyFrom.miUniqueID, 40);
    EXPECT_EQ(byCopyFrom.mGroupMembershipUID, 3);
    auto* byConstructor = new ActingPalette(*source);
    ASSERT_EQ(byConstructor->GetNumResources(), 1);
    EXPECT_NE(byConstructor->GetResource(0), source->GetResource(0));
    // The source goes away before the copies are examined, so a resource pointer shared with it
    // would be dangling in the loop below.
    delete source;
    for (ActingPalette* copy : {&byCopyFrom, byConstructor}) {
        ASSERT_EQ(copy->GetNumResources(), 1);
        EXPECT_EQ(copy->GetResource(0)->mResource.GetName(), String("a.anm"));
        EXPECT_EQ(OwnPriority(*copy->GetResource(0), false), 2);
        EXPECT_EQ(copy->mName, String("talk"));
    }
    delete byConstructor;
}

// ---- Groups ----------------------------------------------------------------------------------

TEST_F(ActingPropertiesTest, ChooseTransitionTimeTable) {
    auto group = [](float override) {
        ActingPaletteGroup g;
        g.mIdleTransitionTimeOverride = override;
        return g;
    };
    const ActingPaletteGroup none = group(-1.0f), half = group(-0.5f), two = group(2.0f), quarter = group(0.25f),
                             zero = group(0.0f);
    struct Case {
        const ActingPaletteGroup* mpFrom;
        const ActingPaletteGroup* mpTo;
        float mSeconds;
    } cases[] = {
        {nullptr, nullptr, 0.5f}, {&none, &none, 0.5f},     {&two, nullptr, 2.0f},   {nullptr, &quarter, 0.25f},
        {&two, &none, 2.0f},      {&none, &quarter, 0.25f}, {&two, &quarter, 0.25f}, {&none, &zero, 0.0f},
        {&half, &none, 0.5f},     {nullptr, &half, 0.5f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ActingPaletteGroup::ChooseTransitionTime(c.mpFrom, c.mpTo), c.mSeconds);
    bool usedPreference = false;
    // A negative override is not returned as it stands: the getter falls back to 0.5 and reports
    // the fallback through its argument.
    EXPECT_FLOAT_EQ(half.GetIdleTransitionTime(usedPreference), 0.5f);
    EXPECT_TRUE(usedPreference);
}

TEST_F(ActingPropertiesTest, GroupDefaultsAndCurve) {
    ActingPaletteGroup group;
    EXPECT_EQ(group.mName, String("New Palette Group"));
    EXPECT_FLOAT_EQ(group.mWeight, 1.0f);
    EXPECT_FLOAT_EQ(group.mIdleTransitionTimeOverride, -1.0f);
    EXPECT_EQ(group.mIdleTransitionKind.mVal, 1);
    EXPECT_FALSE(group.IsEaseInOut());
    // Kind 3 is tried as well as 1, so a test for "greater than 1" in IsEaseInOut would fail; 2 is
    // the one value here that eases.
    group.mIdleTransitionKind.mVal = 3;
    EXPECT_FALSE(group.IsEaseInOut());
    group.mIdleTransitionKind.mVal = 2;
    EXPECT_TRUE(group.IsEaseInOut());
    ConsoleCapture capture;
    String lower("transitionlinear");
    EXPECT_EQ(PerformMetaOperation(&group.mIdleTransitionKind,
                                   GetTypeDescription<ActingPaletteGroup::EnumIdleTransition>(), nullptr,
                                   eMetaOpFromString, &lower),
              eOpFailed);
    EXPECT_FALSE(capture.Empty());
}

// Members are serialized in the order of the description's list, so this order is part of the
// stored form. Each transition's fields stand together under numbered names, and regrouping them
// by field would change the bytes.
TEST_F(ActingPropertiesTest, GroupStreamInterleavesTheTransitions) {
    TypeDescription* type = GetTypeDescription<ActingPaletteGroup>();
    const char* expected[] = {"mIdleTransitionKind", "mTransition1", "mTransitionIn1", "mCenterOffset1",
                              "mTransition2"};
    MemberDescription* member = type->mpFirstMember;
    // Skips the members before the transition kind. If the name is not found the walk ends at
    // null, and the first assertion in the loop below reports it.
    while (member && strcmp(member->mpName, expected[0]) != 0)
        member = member->mpNext;
    for (const char* name : expected) {
        ASSERT_NE(member, nullptr);
        EXPECT_STREQ(member->mpName, name);
        member = member->mpNext;
    }
    ActingPaletteGroup group;
    // Uses the highest transition index touched here, so a description that stops short of it
    // would lose these values on the round trip.
    group.mTransitions[14].mName = "last";
    group.mTransitions[14].mCenterOffset = 0.5f;
    group.mRandomAutoMax = 4.0f;
    group.miUniqueID = 6;
    ActingPaletteGroup read;
    ASSERT_TRUE(ReadActingObject(read, WriteActingObject(group)));
    EXPECT_EQ(read.mTransitions[14].mName, String("last"));
    EXPECT_FLOAT_EQ(read.mTransitions[14].mCenterOffset, 0.5f);
    EXPECT_FLOAT_EQ(read.mRandomAutoMax, 4.0f);
    EXPECT_EQ(read.miUniqueID, 6);
}

} // namespace
