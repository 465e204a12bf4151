/*
 * Keeps the platform preferences: save-game texts, file prefix and size, the sign-in flag and the
 * reset texture. LoadPlatformPrefs points a handle at the property set, ReadValues copies its
 * values over the built-in defaults, and the platform is then told. Most getters answer from these
 * copies, so they work before a load and after ReleasePlatformPrefs, which drops only the handle.
 * ReadPlatformPrefString reads the set itself and needs that handle.
 */
#include "platform/ios/PlatformPrefs.h"

#include "core/ConsoleGuards.h"
#include "engine/Platform.h"
#include "engine/PreferenceValues.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "render/K3Texture.h"
#include "meta/resource/Handle.h"
#include "meta/resource/PlatformSettings.h"

namespace {

// Indexed by the text key, so the order must match the ePlatformPrefText numbering.
const char* const kTextKeys[ePlatformPrefTextCount] = {"Save Game Title",       "Save Game Subtitle",
                                                       "Save Game Description", "Global Data Title",
                                                       "Global Data Subtitle",  "Global Data Description"};

// A static inside a function is built on first use, not during the program's static
// initialisation.
Handle<PropertySet>& SettingsHandle() {
    static Handle<PropertySet> sHandle;
    return sHandle;
}

Handle<K3Texture>& ResetTexture() {
    static Handle<K3Texture> sTexture;
    return sTexture;
}

String sSaveGameFilePrefix("QVG");
int32_t sSaveGameSize = kDefaultSaveGameSize;
bool sbRequireSignIn = false;
// Rows are text keys, columns languages. Only the two titles have a default, and only for language
// 0.
String sTexts[ePlatformPrefTextCount][kPlatformPrefLanguageCount] = {
    {String("Quorvane Games")}, {}, {}, {String("Quorvane Games")}};

// The key of a text for a language: the base key, continued with " " and the language's name.
Symbol TextKey(int32_t key, int32_t language) {
    // Key 0 gives "Save Game Title" for language 0; for language 2 a space and that language's
    // name follow.
    Symbol symbol(kTextKeys[key]);
    if (language > 0) {
        symbol.Concat(" ");
        symbol.Concat(GetPlatformLanguageName(language));
    }
    return symbol;
}

void ReadValues(PropertySet& prefs) {
    for (int32_t language = 0; language < kPlatformPrefLanguageCount; ++language) {
        for (int32_t key = 0; key < ePlatformPrefTextCount; ++key)
            prefs.GetKeyValue(TextKey(key, language), sTexts[key][language], true);
    }
    prefs.GetKeyValue(Symbol("Save Game File"), sSaveGameFilePrefix, true);
    // Read into a local so that a failed read or a negative number, such as -1, leaves the earlier
    // size in force. The size is handed on below in either case.
    int32_t size = sSaveGameSize;
    if (ReadPreferenceNumber(prefs, Symbol("Save Game Size"), size) && size >= 0)
        sSaveGameSize = size;
    SetPlatformSaveGameSize(sSaveGameSize);
    prefs.GetKeyValue(Symbol("Require Sign In"), sbRequireSignIn, true);
    // The kept texture is replaced only when the key is found.
    Handle<K3Texture> texture;
    if (prefs.GetKeyValue(Symbol("Reset Texture"), texture, true))
        ResetTexture() = texture;
}

} // namespace

void LoadPlatformPrefs(Platform* platform) {
    Handle<PropertySet>& handle = SettingsHandle();
    handle.SetObject(String("prefs_platform.prop"));
    PropertySet* prefs = handle.Get();
    if (!prefs) {
        ConsoleSetLevel(kConsoleLevelError, nullptr);
    } else {
        ReadValues(*prefs);
        ConsoleSetLevel(kConsoleLevelInfo, nullptr);
    }
    // Told after a failed load too, with a null set.
    if (platform)
        platform->OnPlatformPrefsLoaded(prefs);
}

void ReleasePlatformPrefs() { SettingsHandle().Clear(); }

// Clearing has to come first, since it empties the prefix and every text, the defaults included.
// It leaves the size and the sign-in flag alone, so those are reset here.
void ResetPlatformPrefsToDefaults() {
    ClearPlatformPrefs();
    sSaveGameFilePrefix = "QVG";
    sSaveGameSize = kDefaultSaveGameSize;
    SetPlatformSaveGameSize(sSaveGameSize);
    sbRequireSignIn = false;
    sTexts[ePrefSaveGameTitle][0] = "Quorvane Games";
    sTexts[ePrefGlobalDataTitle][0] = "Quorvane Games";
}

void ClearPlatformPrefs() {
    ResetTexture().Clear();
    sSaveGameFilePrefix = String();
    for (auto& table : sTexts) {
        for (String& text : table)
            text = String();
    }
}

void ReleasePlatformResetTexture() { ResetTexture().Clear(); }

int32_t GetSaveGameSize() { return sSaveGameSize; }
const String& GetSaveGameFilePrefix() { return sSaveGameFilePrefix; }
bool IsSignInRequired() { return sbRequireSignIn; }
const HandleBase& GetPlatformResetTexture() { return ResetTexture(); }

const String& GetPlatformPrefText(int32_t key, int32_t language) {
    // Both indices are checked because they go straight into the table; anything outside gives the
    // shared empty string.
    if (key < 0 || key >= ePlatformPrefTextCount || language < 0 || language >= kPlatformPrefLanguageCount)
        return String::EmptyString;
    return sTexts[key][language];
}

bool IsPlatformPrefsLoaded() { return SettingsHandle().GetHandleObjectInfo() != nullptr; }

bool ReadPlatformPrefString(const char* key, String& out) {
    // With no object info in the handle, or a null key, the answer is false and the output is
    // untouched.
    PropertySet* prefs = SettingsHandle().GetHandleObjectInfo() ? SettingsHandle().Get() : nullptr;
    return prefs && key && prefs->GetKeyValue(Symbol(key), out, true);
}
