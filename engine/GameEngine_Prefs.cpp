// The preference chain: "prefs.prop" (runtime, never stored) -> "game_prefs.prop" (the stored file
// "prefs.prop") -> every "prefs_*" default file of the folder holding "prefs_gamewindow.prop".
// Stored files are replaced whole (a temporary file renamed over the old one) or not at all.
#include "core/ConsoleGuards.h"
#include "core/Vector2.h"
#include "engine/AudioLevels.h"
#include "script/DlgServices.h"
#include "engine/LanguageServices.h"
#include "engine/PlatformServices.h"
#include "engine/RenderServices.h"
#include "engine/GameEngine.h"
#include "engine/Platform.h"
#include "engine/PreferenceValues.h"
#include "engine/RenderDeviceInterface.h"
#include "engine/SoundSystemInterface.h"
#include "engine/detail/PreferenceCallback.h"
#include "meta/ContainerReflection.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/PropertySet.h"
#include "meta/PropertySetKeys.h"
#include "meta/ValueTypeReflection.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileSys_Directory.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"

namespace {

constexpr const char* kStoredName = "prefs.prop";
constexpr const char* kGamePrefsName = "game_prefs.prop";
constexpr const char* kGameWindowPrefs = "prefs_gamewindow.prop";

// ---- Change callbacks ----

template <AudioChannel kChannel>
void OnVolume(const float& value) {
    AudioLevels::SetVolume(kChannel, value);
}

template <AudioChannel kChannel>
void OnMix(const float& value) {
    AudioLevels::SetMix(kChannel, value);
}

void OnScaledFrameBufferEnabled(const bool& on) {
    RenderServices::Get().GetRenderDevice().SetScaledFrameBufferEnabled(on);
}

void OnScaledFrameBufferFactor(const float& factor) {
    RenderServices::Get().GetRenderDevice().SetScaledFrameBufferFactor(factor);
}

void OnRespectVoiceContribution(const bool& on) {
    PlatformServices::Get().GetSoundSystem().SetRespectVoiceContribution(on);
}

void OnGameLanguageDatabase(const String& name) { LanguageServices::Get().SetCurrentLanguageDatabase(name); }
void OnGameLanguage(const String& name) { LanguageServices::Get().SetGameLanguage(name); }
void OnEnableDialogSystem20(const bool& on) { DlgServices::Get().EnableDialogSystem20(on); }
void OnDlgGameLanguage(const String& name) { DlgServices::Get().OnGameLanguageChanged(name); }
void OnDialogDebuggingMode(const bool& on) { DlgServices::Get().SetDialogDebuggingMode(on); }
void OnOpenLocalizations(const Set<String>& names) { GameEngine::OpenLocalizations(names); }

void OnChoicePresentationProperties(const Handle<PropertySet>&) {
    DlgServices::Get().ReloadChoicePresentationProperties();
}

template <class T>
void AddCallback(PropertySet& prefs, const char* key, void (*function)(const T&)) {
    prefs.AddKeyCallback(Symbol(key), new PreferenceCallback<T>(function));
}

void RegisterChangeCallbacks(PropertySet& prefs);

// ---- Files ----

bool WriteSetFile(PropertySet& set, const String& path) {
    MetaStream stream;
    if (!stream.Open(path, MetaStream::eModeWrite))
        return false;
    PerformMetaOperation(&set, ::GetTypeDescription<PropertySet>(), nullptr, eMetaOpSerialize, &stream);
    // The file counts as written only when Close returns 1; an open that succeeded is not enough.
    return stream.Close() == 1;
}

// Keeps a stored file that does not read as "prefs.prop.bad", so nothing writes over it later.
void SetAsideDamagedFile(FileSysBase& fileSys) {
    ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem,
                  "preferences \"prefs.prop\": unreadable, kept as \"prefs.prop.bad\"");
    if (FileSys_Directory* folder = fileSys.FindDirectoryContaining(String(kStoredName)))
        folder->RenameFile(String(kStoredName), String("prefs.prop.bad"), nullptr);
}

// Safe mode, or no stored file anywhere: a fresh one in the user folder with only "Windowed".
void WriteFreshStoredFile(FileSysBase& fileSys, bool safeMode) {
    ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem,
                  safeMode ? "preferences: safe mode, \"prefs.prop\" rewritten" : "preferences: no \"prefs.prop\" yet");
    const String userPath = fileSys.GetLocationPath(FileSysBase::kLocationUser);
    if (userPath.empty())
        return;
    PropertySet fresh;
    // Safe mode starts in a window (true); a first start without a stored file gets false.
    fresh.SetKeyValue(Symbol("Windowed"), safeMode);
    WriteSetFile(fresh, userPath + kStoredName);
}

// Reads the stored file into a new set. A missing or damaged file gives an empty set, not a
// failure, so the default files can still be chained behind it and supply the values.
PropertySet* ReadStoredFile(FileSysBase& fileSys) {
    PropertySet* set = new PropertySet();
    if (!set)
        return nullptr;
    MetaStream stream;
    if (!stream.Open(String(kStoredName), MetaStream::eModeRead)) {
        // An open that fails without an error on the stream is taken as a missing file, and
        // nothing is renamed.
        if (stream.HasError())
            SetAsideDamagedFile(fileSys);
        return set;
    }
    const int32_t result =
        PerformMetaOperation(set, ::GetTypeDescription<PropertySet>(), nullptr, eMetaOpSerialize, &stream);
    // The error state is read before Close, and the file is closed before it is renamed, since
    // some platforms refuse to rename an open file.
    const bool damaged = result == eOpFailed || stream.HasError();
    stream.Close();
    if (damaged) {
        // Drops values read before the damage showed, so a half-read file does not override the
        // defaults.
        set->Clear();
        SetAsideDamagedFile(fileSys);
    }
    return set;
}

void ChainDefaultFiles(FileSysBase& fileSys, PropertySet& game) {
    // The search below uses a bare pattern, so the current directory is moved to the defaults'
    // folder first; if no folder is found, it stays where it was.
    if (FileSys_Directory* folder = fileSys.FindDirectoryContaining(String(kGameWindowPrefs)))
        fileSys.SetCurrentDirectory(folder);
    const String pattern("prefs_*");
    for (String name = fileSys.FindFirstFile(pattern); !name.empty(); name = fileSys.FindNextFile(pattern)) {
        Handle<PropertySet> handle(name.GetFileName());
        if (!handle.Get()) {
            ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem, "preferences \"%s\": not loaded, not chained",
                          name.c_str());
            continue;
        }
        // Keeps the set from becoming its own parent and from getting the same parent twice.
        if (handle.Get() != &game && !game.IsMyParent(handle, true))
            game.AddParent(handle, false);
    }
}

// The runtime values of the keys the stored chain already holds; keys only the runtime set has stay
// out of the stored file. (The filter is the stored set itself, searched with its parents.)
void CopyStoredKeys(PropertySet& prefs, PropertySet& game) {
    // Goes through the runtime set's keys, not the stored ones. For example, "System Language",
    // written by ApplyLanguagePreferences, is copied only if the stored set or one of its default
    // files already has that key.
    for (const PropertySet::KeyInfo& key : prefs.GetKeyMap()) {
        const void* value = key.mValue.GetAddress();
        if (!value || !game.ExistKey(key.mKeyName, true))
            continue;
        PropertySet* owner = nullptr;
        PropertySet::KeyInfo* target = game.FindKeyInfo(key.mKeyName, &owner, PropertySet::eFindWrite);
        if (target && target != &key)
            target->SetValue(owner, value, key.mValue.GetType());
    }
}

void PinIfCached(ObjectCache& cache, const char* name) {
    // Exists is asked first because the object info is used without a test. The pin lasts until
    // the shutdown clears the non-purgable flags.
    if (cache.Exists(String(name)))
        cache.FindObjectInfo(String(name))->SetNonPurgable(true);
}

} // namespace

// Loads the stored set, chains the defaults behind it and puts both behind the runtime set. Every
// path returns true, so a caller cannot tell from the result whether a file was read.
bool GameEngine::LoadPreferenceFiles() {
    FileSysBase* fileSys = GetFileSystem();
    if (!fileSys)
        return true;
    SetBusy(true);
    const bool exists = fileSys->Exists(String(kStoredName));
    // For this executable name nothing is read, written or chained; the busy state has to be ended
    // here too.
    if (String(GetExecutablePath()).GetFileName() == "autorun.exe") {
        SetBusy(false);
        return true;
    }
    if (sbSafeMode || !exists)
        WriteFreshStoredFile(*fileSys, sbSafeMode);
    PropertySet* game = ReadStoredFile(*fileSys);
    SetBusy(false);
    if (!game)
        return true;
    // The set is cached under "game_prefs.prop", the name by which SavePrefs and ApplyPreferences
    // look it up.
    HandleObjectInfo* info =
        spEngine->mpObjectCache->AddObject(String(kGamePrefsName), game, ::GetTypeDescription<PropertySet>());
    spEngine->mGamePreferences.SetObjectInfo(info);
    ChainDefaultFiles(*fileSys, *game);
    if (PropertySet* prefs = GetPreferencesSet())
        prefs->AddParent(spEngine->mGamePreferences, false);
    return true;
}

// Callbacks are registered first, so that the writes further down reach the services; values
// loaded before that are handed over by CallAllCallbacks at the end.
void GameEngine::ApplyPreferences() {
    PropertySet* prefs = GetPreferencesSet();
    if (!prefs)
        return;
    RegisterChangeCallbacks(*prefs);
    String database;
    // Sets the stored database first, because ApplyLanguagePreferences can return without choosing
    // one, for example when the language is empty or its database file is missing.
    if (prefs->GetKeyValue(Symbol("Game Language Database"), database, true))
        LanguageServices::Get().SetCurrentLanguageDatabase(database);
    ApplyLanguagePreferences();
    PinIfCached(*spEngine->mpObjectCache, "tool_prefs.prop");
    PinIfCached(*spEngine->mpObjectCache, kGamePrefsName);
    Handle<PropertySet> window(kGameWindowPrefs);
    // Written into the default file's set, not the runtime set, so a size in the stored or runtime
    // preferences still comes first. The subtitles default below works the same way.
    if (PropertySet* set = window.Get())
        set->SetKeyValue(Symbol("Fullscreen Size"), Vector2{1024.0f, 768.0f});
    Handle<PropertySet> general("prefs_general.prop");
    if (PropertySet* set = general.Get())
        set->SetKeyValue(Symbol("Enable Subtitles"), false);
    prefs->CallAllCallbacks(nullptr);
}

// Copies the runtime values into the stored set and writes that set out. It needs the object
// cache, the file system and the cached stored set, so the shutdown calls it before it deletes
// them.
bool GameEngine::SavePrefs() {
    ObjectCache* cache = GetObjectCache();
    FileSysBase* fileSys = GetFileSystem();
    PropertySet* prefs = GetPreferencesSet();
    if (!cache || !fileSys || !cache->Exists(String(kGamePrefsName)))
        return false;
    Handle<PropertySet> gameHandle(kGamePrefsName);
    PropertySet* game = gameHandle.Get();
    if (!game)
        return false;
    if (prefs)
        CopyStoredKeys(*prefs, *game);
    // Comes after the copy, so the platform is given the merged values, and before the path check,
    // so it is called even if no file is written afterwards.
    GetPlatform().OnPrefsSaved(game);
    String path(kStoredName);
    // Replaces an existing file and creates none; LoadPreferenceFiles makes the first one.
    // CompleteName changes the path in place, so it must run before the write.
    if (!fileSys->Exists(path) || !fileSys->CompleteName(path))
        return false;
    return WriteSetFile(*game, path);
}

// The fallback of 1 second holds without a preferences set or a readable number. ShutdownResources
// writes the same value under this key before saving, so change the two together.
float GameEngine::GetTimedTextMinSeconds() {
    float seconds = 1.0f;
    if (PropertySet* prefs = GetPreferencesSet())
        ReadPreferenceNumber(*prefs, Symbol("Timed Text Min Seconds"), seconds);
    return seconds;
}

float GameEngine::GetTimedTextSecondsPerLetter() {
    float seconds = 0.075f;
    if (PropertySet* prefs = GetPreferencesSet())
        ReadPreferenceNumber(*prefs, Symbol("Timed Text Seconds Per Letter"), seconds);
    return seconds;
}

namespace {

// Only declared here: its body needs GameEnginePrefsAccess, which stands outside the unnamed
// namespace because a struct inside it would be a different type from the friend that GameEngine
// names.
void OnChoreFilter(const bool& on);

void RegisterChangeCallbacks(PropertySet& prefs) {
    AddCallback<float>(prefs, "Volume Master", &OnVolume<eAudioMaster>);
    AddCallback<float>(prefs, "Volume Voice", &OnVolume<eAudioVoice>);
    AddCallback<float>(prefs, "Volume Sound", &OnVolume<eAudioSound>);
    AddCallback<float>(prefs, "Volume Music", &OnVolume<eAudioMusic>);
    AddCallback<float>(prefs, "Volume Ambient", &OnVolume<eAudioAmbient>);
    AddCallback<float>(prefs, "Audio Mix Master", &OnMix<eAudioMaster>);
    AddCallback<float>(prefs, "Audio Mix Voice", &OnMix<eAudioVoice>);
    AddCallback<float>(prefs, "Audio Mix Sound", &OnMix<eAudioSound>);
    AddCallback<float>(prefs, "Audio Mix Music", &OnMix<eAudioMusic>);
    AddCallback<float>(prefs, "Audio Mix Ambient", &OnMix<eAudioAmbient>);
    AddCallback<bool>(prefs, "Scaled Frame Buffer Enabled", &OnScaledFrameBufferEnabled);
    AddCallback<float>(prefs, "Scaled Frame Buffer Factor", &OnScaledFrameBufferFactor);
    AddCallback<bool>(prefs, "Lang Respect Volume Contribution", &OnRespectVoiceContribution);
    AddCallback<String>(prefs, "Game Language Database", &OnGameLanguageDatabase);
    AddCallback<String>(prefs, "Game Language", &OnGameLanguage);
    AddCallback<bool>(prefs, "Enable Dialog System 2.0", &OnEnableDialogSystem20);
    // Second callback on "Game Language": OnGameLanguage tells LanguageServices, this one tells
    // DlgServices.
    AddCallback<String>(prefs, "Game Language", &OnDlgGameLanguage);
    AddCallback<bool>(prefs, "Chore Agent Group Filter Includes Nonskeleton", &OnChoreFilter);
    AddCallback<Set<String>>(prefs, "Open Localizations", &OnOpenLocalizations);
    AddCallback<bool>(prefs, "Dialog Debugging Mode", &OnDialogDebuggingMode);
    AddCallback<Handle<PropertySet>>(prefs, "Choice Presentation Properties", &OnChoicePresentationProperties);
}

} // namespace

// The engine object's own flag; the callback reaches it through this friend.
struct GameEnginePrefsAccess {
    static void SetChoreFilter(bool on) {
        // The shutdown sets spEngine to null, and a change that arrives without an engine object
        // is dropped.
        if (GameEngine::spEngine)
            GameEngine::spEngine->mbChoreFilterIncludesNonskeleton = on;
    }
};

namespace {
void OnChoreFilter(const bool& on) { GameEnginePrefsAccess::SetChoreFilter(on); }
} // namespace
