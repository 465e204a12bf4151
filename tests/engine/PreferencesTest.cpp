/*
 * Starts the engine over a folder tree and checks how preferences are layered, applied and saved.
 * The runtime set has the stored set as its parent, and the stored set has the default files as
 * parents, so a lookup falls through from one layer to the next. Tests place their files before
 * Start, which reads them, and then look at the sets, the log and the files on disk. Volume
 * changes made at run time wait for the pending callbacks to be processed, and SavePrefs carries
 * changes back to the stored file.
 */
#include "EngineTestFixture.h"

#include "core/Set.h"
#include "core/Vector2.h"
#include "meta/ContainerReflection.h"
#include "meta/ValueTypeReflection.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileSys_Directory.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"

class PreferencesTest : public EngineTest {
protected:
    // This is the stored layer, game_prefs.prop, which sits between the runtime set that Prefs()
    // gives and the default files.
    PropertySet* GamePrefs() { return GameEngine::GetGamePreferences().Get(); }

    std::vector<std::string> GameParents() {
        std::vector<std::string> names;
        for (const Handle<PropertySet>& parent : GamePrefs()->GetParentList())
            names.push_back(parent.GetObjectName().c_str());
        return names;
    }
};

TEST_F(PreferencesTest, FirstStartWritesAStoredFileWithWindowedFalse) {
    ASSERT_TRUE(Start());
    PropertySet stored;
    ASSERT_TRUE(ReadStored(stored));
    EXPECT_EQ(stored.GetNumKeys(false), 1);
    // The fallback is the opposite of the expected value, so a missing key fails the check just as
    // a wrong one does.
    EXPECT_FALSE(Value<bool>(stored, "Windowed", true));
    EXPECT_TRUE(EngineLog::HasLine("no \"prefs.prop\" yet"));
}

TEST_F(PreferencesTest, ChainRunsFromRuntimeThroughStoredToEachDefaultFileOnce) {
    ASSERT_TRUE(Start());
    std::vector<std::string> parents = GameParents();
    // Sorting keeps the check independent of the order in which the default files were chained.
    std::sort(parents.begin(), parents.end());
    EXPECT_EQ(parents,
              (std::vector<std::string>{"prefs_gamewindow.prop", "prefs_general.prop", "prefs_language.prop"}));
    ASSERT_EQ(Prefs().GetParentList().size(), 1u);
    EXPECT_EQ(Prefs().GetParentList().front().GetObjectName(), "game_prefs.prop");
    EXPECT_EQ(Value<String>(Prefs(), "Project Name", String()), "test") << "defaults reach the runtime set";

    // A default file that is already an ancestor (through another default file) is not chained again.
    PropertySet* window = Handle<PropertySet>("prefs_gamewindow.prop").Get();
    // The window file gets the general file as its own parent and is written to disk. The restart
    // then builds the chain anew from files in which the general file can be reached by two
    // routes.
    ASSERT_TRUE(window->AddParent(Handle<PropertySet>("prefs_general.prop"), false));
    ASSERT_TRUE(WritePropertySetFile(*window, mTree.Path("pack/default/prefs_gamewindow.prop")));
    GameEngine::Shutdown();
    ASSERT_TRUE(Start());
    parents = GameParents();
    EXPECT_EQ(std::count(parents.begin(), parents.end(), "prefs_gamewindow.prop"), 1);
    // Zero is allowed as well as one: the general file may hang directly under the stored set, or
    // be reached only through the window file, depending on which was chained first.
    EXPECT_LE(std::count(parents.begin(), parents.end(), "prefs_general.prop"), 1);
    EXPECT_EQ(Value<String>(Prefs(), "Project Name", String()), "test");
}

TEST_F(PreferencesTest, ADamagedDefaultFileIsReportedAndNotChained) {
    mTree.WriteFile("pack/default/prefs_broken.prop", "not a property file");
    ASSERT_TRUE(Start());
    const std::vector<std::string> parents = GameParents();
    EXPECT_EQ(std::count(parents.begin(), parents.end(), "prefs_broken.prop"), 0);
    EXPECT_TRUE(EngineLog::HasLine("prefs_broken.prop\": not loaded, not chained"));
}

TEST_F(PreferencesTest, GameLanguageFromTheLanguageDefaultsKeepsTheDeviceLanguage) {
    FakePlatform::Setup().mLanguage = "french";
    // Both databases exist, so the choice of French cannot come from the English file being
    // absent.
    mTree.WriteFile("pack/default/french.langdb", "x");
    mTree.WriteFile("pack/default/english.langdb", "x");
    ASSERT_TRUE(Start());
    EXPECT_EQ(Value<String>(Prefs(), "System Language", String()), "french");
    EXPECT_TRUE(EngineLog::Has("LanguageDatabase french.langdb"));
    EXPECT_FALSE(EngineLog::Has("LanguageDatabase english.langdb"));
    EXPECT_EQ(Value<String>(Prefs(), "Game Language Database", String()), "french.langdb");
}

TEST_F(PreferencesTest, GameLanguageInTheStoredFileOverridesTheDeviceLanguage) {
    FakePlatform::Setup().mLanguage = "french";
    mTree.WriteFile("pack/default/french.langdb", "x");
    mTree.WriteFile("pack/default/german.langdb", "x");
    // The stored file names a third language, German, while the device says French. The nearer
    // layer has to win over what the device reports.
    WriteProp("user/prefs.prop", "Windowed | bool | false\nGame Language | String | german\n");
    ASSERT_TRUE(Start());
    EXPECT_TRUE(EngineLog::Has("LanguageDatabase german.langdb"));
    EXPECT_FALSE(EngineLog::Has("LanguageDatabase french.langdb"));
}

TEST_F(PreferencesTest, GroupLevelsCapMusicAmbientAndSfxButNotVoice) {
    // Music at 2 is cut to 0.75 and sound at -1 is raised to 0, while ambient at 0.5 lies under
    // the cap and passes through. Voice at 2 and master at 1.5 show that those two are not capped.
    WriteProp("user/prefs.prop", "Windowed | bool | false\n"
                                 "Volume Music | float | 2\n"
                                 "Audio Mix Ambient | float | 0.5\n"
                                 "Volume Sound | float | -1\n"
                                 "Volume Voice | float | 2\n"
                                 "Volume Master | float | 1.5\n");
    ASSERT_TRUE(Start());
    Frame();
    const AudioGroupLevels& levels = mSound.GetLevels();
    EXPECT_FLOAT_EQ(levels.mMusic, 0.75f);
    EXPECT_FLOAT_EQ(levels.mAmbient, 0.5f);
    EXPECT_FLOAT_EQ(levels.mSfx, 0.0f);
    EXPECT_FLOAT_EQ(levels.mVoice, 2.0f);
    EXPECT_FLOAT_EQ(levels.mMaster, 1.5f);
}

TEST_F(PreferencesTest, CallbacksIgnoreKeysOfAnotherTypeAndConvertNumbers) {
    // The int 0 is converted for both a volume and a flag, giving 0.0 and false. The String cannot
    // be converted, so the voice volume stays at its default of 1.
    WriteProp("user/prefs.prop", "Windowed | bool | false\n"
                                 "Volume Music | int | 0\n"
                                 "Volume Voice | String | loud\n"
                                 "Chore Agent Group Filter Includes Nonskeleton | int | 0\n");
    ASSERT_TRUE(Start());
    EXPECT_FLOAT_EQ(AudioLevels::GetVolume(eAudioMusic), 0.0f);
    EXPECT_FLOAT_EQ(AudioLevels::GetVolume(eAudioVoice), 1.0f) << "a String is no volume";
    EXPECT_FALSE(GameEngine::GetChoreFilterIncludesNonskeleton());
}

TEST_F(PreferencesTest, ChangedKeysReachTheirCallbacksWhenChangesAreDelivered) {
    ASSERT_TRUE(Start());
    Prefs().SetKeyValue(Symbol("Scaled Frame Buffer Enabled"), true);
    Prefs().SetKeyValue(Symbol("Volume Ambient"), 0.25f);
    EXPECT_FLOAT_EQ(AudioLevels::GetVolume(eAudioAmbient), 1.0f) << "not inside the change";
    PropertySet::ProcessPendingCallbacks();
    EXPECT_FLOAT_EQ(AudioLevels::GetVolume(eAudioAmbient), 0.25f);
}

TEST_F(PreferencesTest, SavePrefsWritesOnlyKeysTheStoredChainHolds) {
    ASSERT_TRUE(Start());
    // Three cases in one save: a key that no stored layer knows is dropped, while the shutdown
    // count and the window flag, which the stored chain holds, are written with their runtime
    // values.
    Prefs().SetKeyValue(Symbol("Only Runtime"), 5);
    Prefs().SetKeyValue(Symbol("Usage Shutdown Count"), 7);
    Prefs().SetKeyValue(Symbol("Windowed"), true);
    ASSERT_TRUE(GameEngine::SavePrefs());
    EXPECT_TRUE(EngineLog::Has("OnPrefsSaved"));
    PropertySet stored;
    ASSERT_TRUE(ReadStored(stored));
    EXPECT_FALSE(stored.ExistKey(Symbol("Only Runtime"), false));
    EXPECT_FALSE(stored.ExistKey(Symbol("Usage OS"), false)) << "only the runtime set has it";
    EXPECT_EQ(Value<int32_t>(stored, "Usage Shutdown Count", -1), 7);
    EXPECT_EQ(Value<int32_t>(stored, "Usage Launch Count", -1), 1);
    EXPECT_TRUE(Value<bool>(stored, "Windowed", false));
    std::vector<std::string> names = mTree.List("user");
    EXPECT_EQ(names, std::vector<std::string>{"prefs.prop"}) << "no temporary file is left";
}

TEST_F(PreferencesTest, SavePrefsWithoutAStoredFileWritesNothing) {
    ASSERT_TRUE(Start());
    ASSERT_EQ(remove(mTree.Path("user/prefs.prop").c_str()), 0);
    // Deleting the file on disk does not tell the engine. Opening the user directory again
    // refreshes its listing, so that SavePrefs sees the file as gone.
    FileSysBase::Get()
        ->GetLocationDirectory(FileSysBase::kLocationUser)
        ->Open(String(mTree.Path("user/").c_str()), false, 4);
    EXPECT_FALSE(GameEngine::SavePrefs());
    EXPECT_FALSE(mTree.Exists("user/prefs.prop"));
}

TEST_F(PreferencesTest, AnUnreadableStoredFileIsSetAsideAsBad) {
    mTree.WriteFile("user/prefs.prop", "damaged bytes, not a stream");
    ASSERT_TRUE(Start());
    // The unreadable bytes are kept under a new name, not overwritten, and no fresh stored file
    // takes their place during this start.
    EXPECT_EQ(mTree.ReadFile("user/prefs.prop.bad"), "damaged bytes, not a stream");
    EXPECT_FALSE(mTree.Exists("user/prefs.prop"));
    EXPECT_TRUE(EngineLog::HasLine("unreadable, kept as \"prefs.prop.bad\""));
    EXPECT_EQ(Value<String>(Prefs(), "Project Name", String()), "test") << "the defaults still apply";
}

TEST_F(PreferencesTest, SafeModeRewritesTheStoredFileWithWindowedTrue) {
    WriteProp("user/prefs.prop", "Windowed | bool | false\nUsage Launch Count | int | 9\n");
    // The mark is already set before Start, as if an earlier initialization had not finished. That
    // is what brings on safe mode.
    FakePlatform::Store()["qvg/initializationInProgress"] = "true";
    ASSERT_TRUE(Start());
    PropertySet stored;
    ASSERT_TRUE(ReadStored(stored));
    EXPECT_TRUE(Value<bool>(stored, "Windowed", false));
    // The file is rewritten from scratch: the launch count of 9 it held is not carried over.
    EXPECT_FALSE(stored.ExistKey(Symbol("Usage Launch Count"), false));
    EXPECT_TRUE(mbWindowed);
}

TEST_F(PreferencesTest, FullscreenSizeAndSubtitlesAreSetInTheirDefaultFiles) {
    ASSERT_TRUE(Start());
    Handle<PropertySet> window("prefs_gamewindow.prop");
    Vector2 size;
    // The last argument keeps the lookup to the file's own keys, so a value from a parent cannot
    // satisfy the check.
    ASSERT_TRUE(window.Get()->GetKeyValue(Symbol("Fullscreen Size"), size, false));
    EXPECT_EQ(size.x, 1024.0f);
    EXPECT_EQ(size.y, 768.0f);
    EXPECT_FALSE(Value<bool>(*Handle<PropertySet>("prefs_general.prop").Get(), "Enable Subtitles", true));
}

TEST_F(PreferencesTest, OpenLocalizationsTakesOnlySingleFolderNames) {
    mTree.MakeFolder("pack/default/Localized/extras");
    mTree.MakeFolder("pack/default/Localized/other");
    mTree.WriteFile("pack/default/Localized/extras/extra.txt", "x");
    ASSERT_TRUE(Start());
    EXPECT_FALSE(FileSysBase::Get()->Exists(String("extra.txt"))) << "localisations start closed";
    String name("EXTRAS");
    GameEngine::SetLocalizationOpen(name, true);
    // The name is passed by reference and comes back in lower case, which is the form later
    // lookups use.
    EXPECT_EQ(name, "extras");
    Set<String> open;
    ASSERT_TRUE(Prefs().GetKeyValue(Symbol("Open Localizations"), open, true));
    // Inserting into the set directly goes around SetLocalizationOpen, so the name has to be
    // refused when the change callback handles the set. The valid entry beside it must still be
    // opened.
    open.insert(String("../other"));
    Prefs().SetKeyValue(Symbol("Open Localizations"), open);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_TRUE(GameEngine::IsLocalizationOpen(String("extras")));
    EXPECT_FALSE(GameEngine::IsLocalizationOpen(String("other")));
    EXPECT_TRUE(FileSysBase::Get()->Exists(String("extra.txt")));
    EXPECT_TRUE(EngineLog::HasLine("\"../other\": not a single folder name"));
}

TEST_F(PreferencesTest, TimedTextDefaultsAndPinnedStoredSet) {
    ASSERT_TRUE(Start());
    EXPECT_FLOAT_EQ(GameEngine::GetTimedTextMinSeconds(), 1.0f);
    EXPECT_FLOAT_EQ(GameEngine::GetTimedTextSecondsPerLetter(), 0.075f);
    Prefs().SetKeyValue(Symbol("Timed Text Min Seconds"), 2.5f);
    // No pending callbacks are processed in between, so this getter sees the change at once,
    // unlike the volumes.
    EXPECT_FLOAT_EQ(GameEngine::GetTimedTextMinSeconds(), 2.5f);
    HandleObjectInfo* info = ObjectCache::Get()->FindObjectInfo(String("game_prefs.prop"));
    ASSERT_NE(info, nullptr);
    // The flag keeps the cache from purging the stored set, which the runtime chain depends on.
    EXPECT_TRUE(info->HasFlag(HandleObjectInfo::eNonPurgable));
}
