// Language-resource ids, localisation selectors, the language table, the registry, and the current
// selector computed over the engine's "Localized/" folders.
#include "LanguageFixture.h"

#include "language/LocalizeInfo.h"

#include <gtest/gtest.h>

#include <string>

namespace localize_info_test {

namespace {

// The cast stores the pattern unchanged in the signed flags word, so a selector with bit 31 set
// goes in as a negative number.
LocalizeInfo Info(uint32_t bits) {
    LocalizeInfo info;
    info.mFlags.mFlags = int32_t(bits);
    return info;
}

} // namespace

TEST(LocalizeInfoTest, IdsPackAndSplit) {
    struct Case {
        uint32_t mProject;
        int32_t mDatabase;
        int32_t mLine;
        uint32_t mID;
    };
    // The line number fills bits 0 to 11, the database bits 12 to 20 and the project bits 21 to
    // 31. The second row puts each part at its maximum, which sets all 32 bits. In the first,
    // database 2 shifted by 12 is the single bit 13.
    const Case cases[] = {
        {1, 2, 3, (1u << 21) | (1u << 13) | 3u},
        {2047, 511, 4095, 0xFFFFFFFFu},
        {0, 0, 0, 0},
        {5, 3, 1, (5u << 21) | (3u << 12) | 1u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MakeLanguageResID(c.mProject, c.mDatabase, c.mLine), c.mID);
        // Preset to -1, a value no case expects, so a part the split leaves unwritten fails the
        // checks.
        int32_t project = -1, database = -1, line = -1;
        SplitLanguageResID(c.mID, project, database, line);
        EXPECT_EQ(project, int32_t(c.mProject));
        EXPECT_EQ(database, c.mDatabase);
        EXPECT_EQ(line, c.mLine);
    }
    // Parts of -1 are unsigned bits above their shift, never a shift of a negative number.
    EXPECT_EQ(MakeLanguageResID(0, -1, 0), 0xFFFFF000u);
    // Parts are not masked to their width: a line of -1 spills over the database and project bits
    // too.
    EXPECT_EQ(MakeLanguageResID(0, 0, -1), 0xFFFFFFFFu);
}

TEST(LocalizeInfoTest, MatchScores) {
    struct Case {
        uint32_t mVariant;
        uint32_t mCurrent;
        int32_t mScore;
    };
    // A matching language in the low byte gives 1 and each localisation bit of the variant adds 1,
    // so 0x301 against 0x701 gives 3. A bit the variant needs but the current selector lacks gives
    // 0, as does another language; extra current bits cost nothing. The last row has bit 31 count
    // like the others.
    const Case cases[] = {
        {0x001, 0x101, 1},
        {0x101, 0x001, 0},
        {0x301, 0x701, 3},
        {0x101, 0x101, 2},
        {0x002, 0x001, 0},
        {0x000, 0x000, 1},
        {0x80000001u, 0x80000001u, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocalizeInfo::MatchScore(Info(c.mVariant), Info(c.mCurrent)), c.mScore)
            << std::hex << c.mVariant << " against " << c.mCurrent;
}

TEST(LocalizeInfoTest, LanguageNamesAndNumbers) {
    struct Case {
        const char* mName;
        int32_t mNumber;
        bool mKnown;
    };
    // The number lookup is case-sensitive while the known-name check ignores case, so "German" is
    // known yet has number 0. A number of 0 therefore does not prove a name unknown. Neither
    // lookup trims the trailing space.
    const Case cases[] = {
        {"english", 1, true},
        {"german", 2, true},
        {"German", 0, true},
        {"GERMAN", 0, true},
        {"traditional chinese", 15, true},
        {"klingon", 0, false},
        {"", 0, false},
        {"english ", 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetLanguageNumber(String(c.mName)), c.mNumber) << c.mName;
        EXPECT_EQ(IsKnownLanguageName(String(c.mName)), c.mKnown) << c.mName;
    }
}

TEST(LocalizeInfoTest, RegistryFillsGapsFirstAndHoldsTwentyFour) {
    LocalizationRegistry registry;
    for (int32_t i = 0; i < LocalizeInfo::kMaxLocalizations; ++i)
        EXPECT_EQ(registry.Register(String(("name" + std::to_string(i)).c_str())), i);
    // A full registry refuses the name with -1 and stores nothing, so the map stays at 24 entries.
    EXPECT_EQ(registry.Register(String("one too many")), -1);
    EXPECT_EQ(registry.FindIndex(String("one too many")), -1);
    EXPECT_EQ(registry.mFlagIndexMap.size(), 24u);
    EXPECT_EQ(registry.FindIndex(String("name7")), 7);

    // As a file left it: indices 0 to 4 and 6.
    LocalizationRegistry loaded;
    // Both maps are filled by hand because Register would leave no gap. The next name must take
    // the free index 5, not 7, the one after the highest.
    for (int32_t index : {0, 1, 2, 3, 4, 6}) {
        const String name(("stored" + std::to_string(index)).c_str());
        loaded.mFlagIndexMap[name] = index;
        loaded.mFlagIndexMapReverse[index] = name;
    }
    EXPECT_EQ(loaded.Register(String("new")), 5);
    EXPECT_EQ(loaded.mFlagIndexMapReverse[5], String("new"));
    loaded.Clear();
    EXPECT_TRUE(loaded.mFlagIndexMap.empty());
    EXPECT_TRUE(loaded.mFlagIndexMapReverse.empty());
}

// The selector over the engine: the game language's number, a bit per open localisation folder
// that is no language, registered in the database's registry on first sight.
class CurrentSelectorTest : public LanguageTest {
protected:
    // Without "german" this leaves 27 folders that are no language, more than the 24 indices a
    // registry holds.
    std::vector<std::string> LocalizedFolders() const override {
        std::vector<std::string> folders = {"german", "director", "commentary"};
        // Starting at 100 keeps three digits in each name, so name order equals numeric order.
        for (int i = 0; i < 25; ++i)
            folders.push_back("extra" + std::to_string(100 + i));
        return folders;
    }
};

TEST_F(CurrentSelectorTest, LanguageNumberAndOpenLocalizations) {
    LanguageDB* database = AddDatabase(1, 0, {});
    SetGameLanguagePreference("english");
    OpenLocalizations({});
    EXPECT_EQ(database->GetCurrentLocalizeInfo().Bits(), 1u) << "nothing open: the language alone";

    OpenLocalizations({"director", "commentary"});
    const uint32_t bits = database->GetCurrentLocalizeInfo().Bits();
    // Registered in name order: "commentary" 0, "director" 1.
    EXPECT_EQ(database->mRegistry.FindIndex(String("commentary")), 0);
    EXPECT_EQ(database->mRegistry.FindIndex(String("director")), 1);
    // Index n sets bit 8 + n, above the language number in the low byte.
    EXPECT_EQ(bits, 1u | (1u << 8) | (1u << 9));

    // A language folder never sets a localisation bit, open or not.
    SetGameLanguagePreference("german");
    OpenLocalizations({"german"});
    EXPECT_EQ(database->GetCurrentLocalizeInfo().Bits(), 2u);
}

TEST_F(CurrentSelectorTest, IndexTwentyThreeSetsBitThirtyOneAndATwentyFifthIsReported) {
    LanguageDB* database = AddDatabase(1, 0, {});
    SetGameLanguagePreference("english");
    // Takes indices 0 to 22, leaving 23 for "director": bit 8 + 23 = 31.
    for (int32_t i = 0; i < 23; ++i)
        database->mRegistry.Register(String(("taken" + std::to_string(i)).c_str()));
    OpenLocalizations({"director"});
    EXPECT_EQ(database->GetCurrentLocalizeInfo().Bits(), 1u | 0x80000000u);

    std::vector<std::string> open;
    for (int i = 0; i < 25; ++i)
        open.push_back("extra" + std::to_string(100 + i));
    OpenLocalizations(open);
    // A second database has a registry of its own, so the names start at index 0 again; the first
    // one's is already full.
    LanguageDB* fresh = AddDatabase(2, 0, {});
    ConsoleCapture capture;
    const uint32_t bits = fresh->GetCurrentLocalizeInfo().Bits();
    EXPECT_EQ(bits, 0xFFFFFF01u) << "24 bits for the first 24 names in order";
    // The 25th name gets no index and no bit, only the level-0 line naming it.
    EXPECT_EQ(fresh->mRegistry.FindIndex(String("extra124")), -1);
    const CapturedLine* line = capture.Find("extra124");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->mLevel, 0);
}

TEST_F(LanguageTest, WithoutLocalizedFolderTheSelectorIsTheLanguageAlone) {
    LanguageDB* database = AddDatabase(1, 0, {});
    SetGameLanguagePreference("german");
    EXPECT_EQ(database->GetCurrentLocalizeInfo().Bits(), 2u);
    // An unknown language has number 0, so the whole selector is 0.
    SetGameLanguagePreference("klingon");
    EXPECT_EQ(database->GetCurrentLocalizeInfo().Bits(), 0u);
}

} // namespace localize_info_test
