// The acting resources on the engine fixture, with the demo's acting files in the pack: the actor
// map, the style-guide override map, actor style guides, references redirected through the map,
// preference defaults of new guides and palettes, and damaged files.
#include "scene/SceneTestFixture.h"
#include "tests/chore/ActingCommandFixtures.h"
#include "tests/chore/ActingFixtures.h"

#include "common/ConsoleCapture.h"
#include "engine/GameEngine.h"
#include "tools/demo_builder/ActingSource.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The pack is written in the hook that runs before the engine starts, so the maps and guides are
// already there when it looks for resources.
class ActingMapsTest : public SceneTest {
protected:
    void BeforeStart() override {
        // The style-name table is filled once per process: this pack's names are scanned afresh.
        ActorAgentMapper::ResetStyleNameTable();
        Write("Hero.style", MakeDemoHeroStyleBytes());
        Write("Hero-happy.style", MakeDemoHeroHappyStyleBytes());
        Write("demo.sgm", MakeDemoOverrideMapBytes());
        Write("demo.aam", MakeDemoActorMapBytes());
        // The same guide with its end cut off, under another name, so the intact file stays usable
        // beside it.
        Write("broken.style", Truncated(MakeDemoHeroStyleBytes()));
        // "Bob.style": default class "calm", then "Wave" and "other".
        StyleGuide bob;
        // The names are chosen against the demo's Hero guide: "calm" matches exactly, "Wave" only
        // when case is ignored, and "other" has no counterpart.
        for (const char* name : {"calm", "Wave", "other"})
            bob.AddPaletteClass(true)->mName = name;
        Write("Bob.style", MakeMetaFileBytes(&bob, "StyleGuide"));
        // Without this preference file the keys naming the acting maps are missing, although the
        // map files themselves are still in the pack.
        if (mbActingPrefs)
            Write("prefs_acting.prop", MakeDemoActingPrefsBytes());
    }

    void Write(const char* name, const std::vector<uint8_t>& bytes) {
        ASSERT_FALSE(bytes.empty()) << name;
        mTree.WriteFile(std::string("pack/default/") + name, std::string(bytes.begin(), bytes.end()));
    }

    // Works on its own copy. The input must hold at least 9 bytes, or the subtraction would wrap
    // around to a huge size.
    static std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes) {
        bytes.resize(bytes.size() - 9);
        return bytes;
    }

    bool mbActingPrefs = true;
};

class ActingMapsWithoutPrefsTest : public ActingMapsTest {
protected:
    void SetUp() override {
        // Has to come before the base SetUp, which starts the engine and so leads to BeforeStart,
        // where the flag is read.
        mbActingPrefs = false;
        ActingMapsTest::SetUp();
    }
};

// Actor names are matched without regard to case. The map goes one way: "Hero" is an agent that
// "Bob" leads to, not an actor, and action actors are kept apart from ordinary ones.
TEST_F(ActingMapsTest, ActorsMapToAgents) {
    EXPECT_EQ(ActorAgentMapper::ActorToAgent(String("Bob")), String("Hero"));
    EXPECT_EQ(ActorAgentMapper::ActorToAgent(String("BOB")), String("Hero"));
    EXPECT_TRUE(ActorAgentMapper::IsActor(String("bob")));
    EXPECT_FALSE(ActorAgentMapper::IsActor(String("Hero")));
    EXPECT_TRUE(ActorAgentMapper::IsActionActor(String("NARRATOR")));
    EXPECT_FALSE(ActorAgentMapper::IsActionActor(String("Bob")));
    ConsoleCapture capture;
    // An unknown actor gives an empty name and a console line at notice level, not an error.
    EXPECT_EQ(ActorAgentMapper::ActorToAgent(String("Nobody")), String());
    ASSERT_FALSE(capture.Empty());
    EXPECT_EQ(capture.Last().mLevel, kConsoleLevelNotice);
}

// The same key in a parent set gives two answers: ActorToAgent looks at the map's own keys and
// finds nothing, while the style guide lookup also follows parents and reaches "Hero".
TEST_F(ActingMapsTest, ActorMapKeysOfParentsCountForStyleGuidesOnly) {
    PropertySet* map = ActorAgentMapper::GetActorAgentMap();
    ASSERT_NE(map, nullptr);
    auto* parent = new PropertySet();
    parent->SetKeyValue(Symbol("Carl"), String("Hero"));
    ASSERT_TRUE(AddActingObject("parent_actors.prop", parent));
    ASSERT_TRUE(map->AddParent(Handle<PropertySet>("parent_actors.prop"), false));
    EXPECT_EQ(ActorAgentMapper::ActorToAgent(String("Carl")), String());
    EXPECT_EQ(ActorAgentMapper::FindActorStyleGuide(Symbol("Carl"), String()).GetObjectName(), String("hero.style"));
    // Detaches the set this test added, so the map is back to its own keys.
    map->ClearParents();
}

// The actor is turned into its agent, and a suffix is joined with a hyphen: "Bob" with "HAPPY"
// becomes "hero-happy.style". An agent's own name works too. A suffix without a guide, such as
// "sad", gives nothing and does not fall back to the plain guide.
TEST_F(ActingMapsTest, ActorStyleGuidesByAgentAndSuffix) {
    struct Case {
        const char* mpActor;
        const char* mpSuffix;
        const char* mpGuide;
    } cases[] = {
        {"Bob", "", "hero.style"}, {"hero", "", "hero.style"}, {"Bob", "HAPPY", "hero-happy.style"},
        {"Bob", "sad", ""},        {"Nobody", "", ""},         {"", "", ""},
    };
    for (const Case& c : cases) {
        const Symbol actor = c.mpActor[0] ? Symbol(c.mpActor) : Symbol();
        EXPECT_EQ(ActorAgentMapper::FindActorStyleGuide(actor, String(c.mpSuffix)).GetObjectName(), String(c.mpGuide))
            << c.mpActor << " " << c.mpSuffix;
    }
}

// The style resource names are scanned again after a restart: a guide gone from the pack is no
// longer found, one still there is.
TEST_F(ActingMapsTest, ARestartScansTheStyleNamesAgain) {
    // This first lookup fills the name table while the file still exists. Without it, the lookup
    // after the restart would be the first scan and would prove nothing about refreshing.
    EXPECT_EQ(ActorAgentMapper::FindActorStyleGuide(Symbol("Bob"), String("happy")).GetObjectName(),
              String("hero-happy.style"));
    GameEngine::Shutdown();
    // Removed while the engine is down. The expectation below also depends on Start not writing
    // the pack files again.
    std::filesystem::remove(mTree.Path("pack/default/Hero-happy.style"));
    ASSERT_TRUE(Start());
    Frame();
    EXPECT_EQ(ActorAgentMapper::FindActorStyleGuide(Symbol("Bob"), String("happy")).GetObjectName(), String());
    EXPECT_EQ(ActorAgentMapper::FindActorStyleGuide(Symbol("Bob"), String()).GetObjectName(), String("hero.style"));
}

// A guide that is no key of the map gives a null handle, not itself, so callers must keep their
// own guide in that case. A null handle gives null as well.
TEST_F(ActingMapsTest, OverrideMapRedirectsOneStep) {
    EXPECT_EQ(StyleGuideOverrideLookup(Handle<StyleGuide>("Bob.style")).GetObjectName(), String("hero.style"));
    EXPECT_TRUE(StyleGuideOverrideLookup(Handle<StyleGuide>("Hero.style")).IsNull());
    EXPECT_TRUE(StyleGuideOverrideLookup(Handle<StyleGuide>()).IsNull());
}

// A redirected reference needs a new class id, because ids belong to one guide. The class is
// looked up by name in the target guide. When the name is missing there, as for "other", the
// reference stays on the old guide and is not marked as overridden.
TEST_F(ActingMapsTest, ReferencesFollowTheOverrideMap) {
    StyleGuide* bob = Handle<StyleGuide>("Bob.style").Get();
    StyleGuide* hero = Handle<StyleGuide>("Hero.style").Get();
    ASSERT_NE(bob, nullptr);
    ASSERT_NE(hero, nullptr);
    struct Case {
        const char* mpClass;
        const char* mpGuide;
        const char* mpTargetClass;
    } cases[] = {{"calm", "hero.style", "calm"}, {"Wave", "hero.style", "wave"}, {"other", "bob.style", "other"}};
    for (const Case& c : cases) {
        StyleGuideRef ref;
        ref.mhStyleGuide.SetObject(String("Bob.style"));
        // The id is taken from Bob's guide, and the guide has to be set first, because the id is
        // checked against it.
        ref.SetPaletteClassUID(bob->FindPaletteClass(String(c.mpClass))->miUniqueID);
        ref.ApplyOverride();
        EXPECT_EQ(ref.mhStyleGuide.GetObjectName(), String(c.mpGuide)) << c.mpClass;
        ASSERT_NE(ref.GetPaletteClass(), nullptr);
        EXPECT_EQ(ref.GetPaletteClass()->mName, String(c.mpTargetClass));
        EXPECT_EQ(ref.mOverridden, strcmp(c.mpGuide, "hero.style") == 0);
        // A copy that has been through the override must not change when it is applied again, so
        // repeated calls do no harm.
        StyleGuideRef again(ref);
        again.ApplyOverride();
        EXPECT_EQ(again, ref);
    }
    // A class id the guide does not hold is dropped.
    StyleGuideRef ref;
    ref.mhStyleGuide.SetObject(String("Hero.style"));
    ConsoleCapture capture;
    ref.SetPaletteClassUID(77);
    EXPECT_EQ(ref.mPaletteClassUID, -1);
    EXPECT_FALSE(capture.Empty());
}

// Older references hold a position in the class list, which is turned into an id on reading. Index
// 1 becomes the id of the second class, and 7, past the end, becomes the guide's default. If the
// guide cannot be loaded, the stored id 33 stays. The index is cleared to -1 in all three cases.
TEST_F(ActingMapsTest, ReferenceIndicesBecomeIdsOfTheGuide) {
    StyleGuide* hero = Handle<StyleGuide>("Hero.style").Get();
    ASSERT_NE(hero, nullptr);
    struct Case {
        const char* mpGuide;
        int32_t mIndex;
        int32_t mExpected;
    } cases[] = {{"Hero.style", 1, hero->GetPaletteClass(1)->miUniqueID},
                 {"Hero.style", 7, hero->mDefPaletteClassID},
                 {"Missing.style", 1, 33}};
    for (const Case& c : cases) {
        StyleGuideRef ref;
        ref.mhStyleGuide.SetObject(String(c.mpGuide));
        ref.mPaletteClassUID = 33;
        ref.mPaletteClassIndex = c.mIndex;
        const std::vector<uint8_t> bytes = WriteActingObject(ref);
        StyleGuideRef read;
        ASSERT_TRUE(ReadActingObject(read, bytes));
        EXPECT_EQ(read.mPaletteClassUID, c.mExpected) << c.mpGuide << " " << c.mIndex;
        EXPECT_EQ(read.mPaletteClassIndex, -1);
    }
}

TEST_F(ActingMapsTest, NewGuidesAndPalettesTakeThePreferenceDefaults) {
    PropertySet* prefs = GameEngine::GetPreferencesSet();
    ASSERT_NE(prefs, nullptr);
    // Set before the guide and the palette are made, because the defaults are taken over at
    // construction.
    prefs->SetKeyValue(Symbol("Auto-acted Animation Priority Default"), int32_t(55));
    prefs->SetKeyValue(Symbol("Default max delay for first talking gesture"), 1.5f);
    StyleGuide guide;
    // The starting values differ from the expected ones, so a key that is not found fails the
    // check. The false argument asks for the guide's own value, not one inherited from a parent
    // set.
    int32_t priority = 0;
    float fade = 0.0f;
    TRange<float> scale;
    guide.GetOverridableValues()->GetKeyValue(Symbol("Priority"), priority, false);
    guide.GetOverridableValues()->GetKeyValue(Symbol("Fade Time"), fade, false);
    guide.GetOverridableValues()->GetKeyValue(Symbol("Scale Range"), scale, false);
    EXPECT_EQ(priority, 55);
    EXPECT_FLOAT_EQ(fade, 0.25f);
    EXPECT_FLOAT_EQ(scale.min, 1.0f);
    ActingPalette palette;
    // The preference gives only the upper end of the range; the lower end stays 0.
    EXPECT_FLOAT_EQ(palette.mFirstActionDelayRange.min, 0.0f);
    EXPECT_FLOAT_EQ(palette.mFirstActionDelayRange.max, 1.5f);
    EXPECT_FLOAT_EQ(ActingPaletteGroup::GetPreferredTransitionTime(), 0.5f);
}

TEST_F(ActingMapsTest, DamagedGuideLeavesNothing) {
    ConsoleCapture capture;
    Handle<StyleGuide> broken("broken.style");
    EXPECT_EQ(broken.Get(), nullptr);
    EXPECT_FALSE(capture.Empty());
    // The failed load must not disturb the cache for other guides.
    ASSERT_NE(Handle<StyleGuide>("Hero.style").Get(), nullptr);
}

// With the map keys missing, lookups give empty answers and report errors, and the caller can go
// on.
TEST_F(ActingMapsWithoutPrefsTest, MissingKeysAnswerNothing) {
    ConsoleCapture capture;
    EXPECT_EQ(ActorAgentMapper::ActorToAgent(String("Bob")), String());
    EXPECT_FALSE(ActorAgentMapper::IsActor(String("Bob")));
    EXPECT_TRUE(StyleGuideOverrideLookup(Handle<StyleGuide>("Bob.style")).IsNull());
    EXPECT_TRUE(ActorAgentMapper::FindActorStyleGuide(Symbol("Bob"), String()).IsNull());
    size_t errors = 0;
    for (const CapturedLine& line : capture.Lines())
        errors += line.mLevel == kConsoleLevelError;
    EXPECT_GE(errors, 3u);
}

} // namespace
