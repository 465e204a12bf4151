// Style guides and their references, without an engine: the stored form (counted and older
// embedded forms, repairs, truncation), class lookups, resource names; references' copies, older
// indices and their maps.
#include "ActingFixtures.h"

#include "common/ConsoleCapture.h"
#include "meta/ContainerReflection.h"
#include "meta/TypeRegistry.h"
#include "meta/resource/HandleObjectInfo.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class StyleGuideTest : public ActingTest {};

// The older form: the classes embedded by value in the members, no count after them.
std::vector<uint8_t> WriteOlderGuide(StyleGuide& guide) {
    // Clearing the flags drops kCountedClasses, so a reader takes the members for the older form.
    // DefaultSerialize then writes the members alone, without the counted classes that would
    // follow. The guide passed in is changed by this.
    return WriteChoreStream([&](MetaStream& stream) {
        guide.mFlags.mFlags = 0;
        TypeRegistry::DefaultSerialize(&guide, GetTypeDescription<StyleGuide>(), nullptr, &stream);
    });
}

// Comparing bytes after a second write covers every stored member at once; the single checks below
// then name the values that matter most.
TEST_F(StyleGuideTest, WriteReadWriteIsByteIdentical) {
    std::unique_ptr<StyleGuide> guide(MakeSampleGuide());
    guide->mbGeneratesLookAts = false;
    guide->SetPriority(7);
    const std::vector<uint8_t> first = WriteActingObject(*guide);
    StyleGuide read;
    ASSERT_TRUE(ReadActingObject(read, first));
    EXPECT_EQ(WriteActingObject(read), first);
    ASSERT_EQ(read.GetNumPaletteClasses(), 2);
    EXPECT_EQ(read.mDefPaletteClassID, 1);
    EXPECT_FALSE(read.mbGeneratesLookAts);
    EXPECT_EQ(read.miNextUniqueID, 3);
    // Every class and palette inherits the guide's keys.
    int32_t priority = 0;
    // The priority was set on the guide alone, so finding 7 on a palette of the first class shows
    // that the parent links were joined again after reading.
    read.GetPaletteClass(0)->GetPalettes()[0]->EnsureOverridableValues()->GetKeyValue(Symbol("Priority"), priority);
    EXPECT_EQ(priority, 7);
}

TEST_F(StyleGuideTest, NewGuideHasTheDefaultKeys) {
    StyleGuide guide;
    PropertySet* set = guide.GetOverridableValues();
    ASSERT_NE(set, nullptr);
    for (const char* key : {"Priority", "Fade Time", "Pre-Delay", "Post-Delay", "Scale Range", "Blending",
                            "Contribution Range", "Resource Groups"})
        EXPECT_TRUE(set->ExistKey(Symbol(key), false)) << key;
    // Starts at -1 so that the 0 below can only have come from the key.
    int32_t priority = -1;
    EXPECT_TRUE(set->GetKeyValue(Symbol("Priority"), priority));
    EXPECT_EQ(priority, 0); // no preferences: the type's default
}

// Each row damages one stored id of the sample guide, whose classes have ids 1 and 2, and checks
// what the read makes of it.
TEST_F(StyleGuideTest, ReadRepairs) {
    struct Case {
        const char* mpWhat;
        int32_t mStoredDefault;
        int32_t mFirstID;
        int32_t mExpectedDefault;
        int32_t mExpectedFirstID;
        int32_t mExpectedNext;
    } cases[] = {
        {"consistent", 2, 1, 2, 1, 3},
        {"stale default", 9, 1, 1, 1, 3},
        {"class without id", 2, 0, 2, 3, 4},
    };
    for (const Case& c : cases) {
        std::unique_ptr<StyleGuide> guide(MakeSampleGuide());
        guide->mDefPaletteClassID = c.mStoredDefault;
        guide->GetPaletteClass(0)->miUniqueID = c.mFirstID;
        StyleGuide read;
        ASSERT_TRUE(ReadActingObject(read, WriteActingObject(*guide))) << c.mpWhat;
        EXPECT_EQ(read.mDefPaletteClassID, c.mExpectedDefault) << c.mpWhat;
        EXPECT_EQ(read.GetPaletteClass(0)->miUniqueID, c.mExpectedFirstID) << c.mpWhat;
        EXPECT_EQ(read.miNextUniqueID, c.mExpectedNext) << c.mpWhat;
    }
    // Without classes the stored default stays.
    StyleGuide empty;
    empty.mDefPaletteClassID = 5;
    StyleGuide read;
    ASSERT_TRUE(ReadActingObject(read, WriteActingObject(empty)));
    EXPECT_EQ(read.mDefPaletteClassID, 5);
    EXPECT_EQ(read.GetNumPaletteClasses(), 0);
}

TEST_F(StyleGuideTest, OlderEmbeddedFormConverts) {
    struct Case {
        int32_t mIndex;
        int32_t mExpectedDefault;
    } cases[] = {{-1, 9}, {1, 9}, {0, 7}, {5, 7}};
    for (const Case& c : cases) {
        StyleGuide older;
        for (int32_t id : {7, 9}) {
            ActingPaletteClass embedded;
            embedded.miUniqueID = id;
            embedded.mName = id == 7 ? "calm" : "wave";
            embedded.AddNewPalette()->AddResource(String("a.anm"));
            older.mPaletteClasses.Add(embedded);
        }
        older.mDefPaletteClassID = 9;
        older.mDefPaletteClassIndex = c.mIndex;
        const std::vector<uint8_t> bytes = WriteOlderGuide(older);
        StyleGuide read;
        ConsoleCapture capture;
        ASSERT_TRUE(ReadActingObject(read, bytes)) << c.mIndex;
        EXPECT_TRUE(capture.Contains("older form")) << c.mIndex;
        ASSERT_EQ(read.GetNumPaletteClasses(), 2);
        EXPECT_EQ(read.GetPaletteClass(0)->miUniqueID, 7);
        EXPECT_EQ(read.GetPaletteClass(1)->miUniqueID, 9);
        EXPECT_EQ(read.GetPaletteClass(1)->mName, String("wave"));
        EXPECT_EQ(read.GetPaletteClass(0)->GetPalettes()[0]->GetResource(0)->mResource.GetName(), String("a.anm"));
        // Conversion moves the classes out of the embedded array and resets the old index, so
        // nothing is left to convert a second time. The flag checked below marks the guide as the
        // counted form.
        EXPECT_EQ(read.mPaletteClasses.GetSize(), 0);
        EXPECT_EQ(read.mDefPaletteClassIndex, -1);
        EXPECT_EQ(read.mDefPaletteClassID, c.mExpectedDefault) << c.mIndex;
        EXPECT_TRUE(read.mFlags.Test(StyleGuide::kCountedClasses));
        // Written again: the counted form, read back unchanged.
        StyleGuide again;
        ASSERT_TRUE(ReadActingObject(again, WriteActingObject(read)));
        EXPECT_EQ(WriteActingObject(again), WriteActingObject(read));
    }
}

TEST_F(StyleGuideTest, TruncatedFilesFail) {
    std::unique_ptr<StyleGuide> guide(MakeSampleGuide());
    const std::vector<uint8_t> bytes = WriteActingObject(*guide);
    // Cuts from byte 20 onwards in steps of 7 end the data at many different points, and the read
    // must refuse each one.
    for (size_t cut = 20; cut < bytes.size(); cut += 7) {
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + int64_t(cut));
        StyleGuide read;
        EXPECT_FALSE(ReadActingObject(read, part)) << cut;
    }
    // The loader reports a failed read as null; after a good load the caller owns the guide and
    // deletes it.
    EXPECT_EQ(LoadActingObject<StyleGuide>(std::vector<uint8_t>(bytes.begin(), bytes.end() - 5), "cut.style"), nullptr);
    StyleGuide* loaded = LoadActingObject<StyleGuide>(bytes, "whole.style");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetNumPaletteClasses(), 2);
    delete loaded;
}

// Main names of all classes are tried before any alternate name, and both ignore case. "wave"
// therefore finds the second class by its main name "Wave", although the first class comes earlier
// and lists it as an alternate.
TEST_F(StyleGuideTest, FindPaletteClassPrefersMainNames) {
    StyleGuide guide;
    ActingPaletteClass* first = guide.AddPaletteClass(true);
    first->mName = "calm";
    first->mAlternateNames.Add(String("wave"));
    ActingPaletteClass* second = guide.AddPaletteClass(true);
    second->mName = "Wave";
    // The first class added becomes the default, and adding another does not change that.
    EXPECT_EQ(guide.mDefPaletteClassID, first->miUniqueID);
    EXPECT_EQ(guide.FindPaletteClass(String("CALM")), first);
    EXPECT_EQ(guide.FindPaletteClass(String("wave")), second);
    // With no main name matching any more, the same search reaches the first class through its
    // alternate name.
    second->mName = "other";
    EXPECT_EQ(guide.FindPaletteClass(String("WAVE")), first);
    EXPECT_EQ(guide.FindPaletteClass(String("none")), nullptr);
}

TEST_F(StyleGuideTest, CollectsResourceNames) {
    StyleGuide empty;
    // A class without resources must still answer the operation as done, with no names.
    empty.AddPaletteClass(true);
    Set<String> names;
    StyleGuide::ResourceNames request{&names};
    EXPECT_EQ(
        PerformMetaOperation(&empty, GetTypeDescription<StyleGuide>(), nullptr, eMetaOpCollectResourceNames, &request),
        eOpDone);
    EXPECT_TRUE(names.empty());
    std::unique_ptr<StyleGuide> guide(MakeSampleGuide());
    guide->GetPaletteClass(0)->GetPaletteGroups()[1]->mTransitions[3].mResource.SetFromName("turn.chore");
    // This talking idle is set but absent from the expected names below, while the transition's
    // chore is included: the collection does not cover every resource a group holds.
    guide->GetPaletteClass(0)->GetPaletteGroups()[1]->mTalkingIdle.SetFromName("talk.anm");
    guide->CollectResourceNames(names);
    EXPECT_EQ(names, (Set<String>{String("hero_pose_down.anm"), String("hero_pose_up.anm"), String("turn.chore")}));
}

// ---- References --------------------------------------------------------------------------------

TEST_F(StyleGuideTest, ReferenceCopiesAndDefaults) {
    StyleGuideRef fresh;
    EXPECT_EQ(fresh.mPaletteClassUID, -1);
    EXPECT_EQ(fresh.mPaletteClassGroupUID, -1);
    EXPECT_FALSE(fresh.mOverridden);
    // With no override set, applying it must leave a fresh reference equal to a default one.
    fresh.ApplyOverride();
    EXPECT_EQ(fresh, StyleGuideRef());
    StyleGuideRef ref;
    ref.mhStyleGuide.SetObject(String("a.style"));
    ref.mPaletteClassUID = 3;
    ref.mPaletteClassGroupUID = 4;
    ref.mOverridden = true;
    ref.mPaletteClassIndex = 2;
    ref.mPalettesUsed.Add(true);
    StyleGuideRef constructed(ref);
    StyleGuideRef assigned;
    // Two flags are put in first so that equality with ref, which has one, shows that assignment
    // replaces the list instead of adding to it.
    assigned.mPalettesUsed.Add(false);
    assigned.mPalettesUsed.Add(false);
    assigned = ref;
    EXPECT_EQ(constructed, ref);
    EXPECT_EQ(assigned, ref);
}

TEST_F(StyleGuideTest, ReferenceReadsAppendFlagsAndDropOlderIndices) {
    StyleGuideRef ref;
    ref.mPaletteClassUID = 6;
    ref.mPaletteClassIndex = 1; // older data; the guide does not load
    ref.mPalettesUsed.Add(true);
    const std::vector<uint8_t> bytes = WriteActingObject(ref);
    // Writing also changes its source: the older index is already reset on ref itself, so a
    // reference cannot be assumed untouched after a write.
    EXPECT_EQ(ref.mPaletteClassIndex, -1);
    StyleGuideRef read;
    // Reading adds to the flags already present: this false stays first and the stored true
    // follows, giving two. Code that reads into a used reference has to clear the list itself if
    // it wants only the stored flags.
    read.mPalettesUsed.Add(false);
    ConsoleCapture capture;
    ASSERT_TRUE(ReadActingObject(read, bytes));
    EXPECT_EQ(read.mPaletteClassUID, 6);
    EXPECT_EQ(read.mPaletteClassIndex, -1);
    ASSERT_EQ(read.mPalettesUsed.GetSize(), 2);
    EXPECT_FALSE(read.mPalettesUsed[0]);
    EXPECT_TRUE(read.mPalettesUsed[1]);
    EXPECT_FALSE(capture.Empty());
}

TEST_F(StyleGuideTest, ReferenceMapKeepsTheLaterOfTwoEqualKeys) {
    TypeDescription* mapType = GetTypeDescription<Map<String, StyleGuideRef>>();
    ASSERT_EQ(mapType->GetTypeName(), String("Map<String,StyleGuideRef,less<String>>"));
    // Built by hand because a map cannot hold the same key twice and so could never write this
    // data: a count of 2, then "calm" with 4 and "calm" with 5.
    const std::vector<uint8_t> bytes = WriteChoreStream([&](MetaStream& stream) {
        uint32_t count = 2;
        stream.SerializeUInt32(count);
        for (int32_t uid : {4, 5}) {
            String key("calm");
            stream.SerializeString(key);
            StyleGuideRef ref;
            ref.mPaletteClassUID = uid;
            StyleGuideRef::Serialize(&ref, nullptr, nullptr, &stream);
        }
    });
    Map<String, StyleGuideRef> map;
    ASSERT_TRUE(ReadActingObject(map, bytes));
    // The stored count is 2 but one entry remains, and its value is the later one, 5.
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map[String("calm")].mPaletteClassUID, 5);
    // Counts beyond the bytes fail.
    std::vector<uint8_t> damaged = bytes;
    const uint32_t huge = 0x10000000;
    const uint32_t two = 2;
    // Finds the count by its four bytes and overwrites it in a copy. The new count claims over 268
    // million entries where the data holds two, so the read must fail when the bytes run out.
    const int64_t at = FindBytes(damaged, &two, 4);
    ASSERT_GE(at, 0);
    memcpy(damaged.data() + at, &huge, 4);
    Map<String, StyleGuideRef> refused;
    EXPECT_FALSE(ReadActingObject(refused, damaged));
}

} // namespace
