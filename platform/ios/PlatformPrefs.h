#pragma once
#include "core/String.h"

#include <cstdint>

class HandleBase;
class Platform;

// The platform's own preferences from "prefs_platform.prop", read after the home folder is mounted
// and held by a settings handle until the shutdown releases it. A missing or damaged file, and a key
// of the wrong type, leave the defaults: save-game prefix "QVG", size 3145728, sign-in not required,
// no reset texture, "Quorvane Games" as the base save-game and global-data titles, every other text
// empty. Only the save-game size has a reader: the user archive is padded to it.

// The six localised texts, each a table by language index (0 base, 1 "french", 2 "italian",
// 3 "german", 4 "spanish", 5 "japanese", 6 "dutch", 7 "simple chinese", 8 "korean"); entry i ≥ 1
// comes from the key followed by a space and the language name.
enum PlatformPrefText : int32_t {
    ePrefSaveGameTitle,
    ePrefSaveGameSubtitle,
    ePrefSaveGameDescription,
    ePrefGlobalDataTitle,
    ePrefGlobalDataSubtitle,
    ePrefGlobalDataDescription,
    ePlatformPrefTextCount
};
constexpr int32_t kPlatformPrefLanguageCount = 9;

void LoadPlatformPrefs(Platform* platform);
// Lets the settings go (the values stay).
void ReleasePlatformPrefs();
// Every value back to its default (the platform object's construction does this).
void ResetPlatformPrefsToDefaults();
// The platform object's destruction: the prefix, every text and the reset texture emptied.
void ClearPlatformPrefs();
void ReleasePlatformResetTexture();

int32_t GetSaveGameSize();
const String& GetSaveGameFilePrefix();
bool IsSignInRequired();
const HandleBase& GetPlatformResetTexture();
// The text of `key` for a language index; the empty text outside the tables.
const String& GetPlatformPrefText(int32_t key, int32_t language);
bool IsPlatformPrefsLoaded();
// A text key of the loaded "prefs_platform.prop" (parents searched); false, out untouched, when the
// file is not loaded or the key is missing or not a String.
bool ReadPlatformPrefString(const char* key, String& out);
