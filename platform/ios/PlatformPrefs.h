#pragma once
#include "core/String.h"

#include <cstdint>

class Platform;

// The platform's own preferences from "prefs_platform.prop", read after the home folder is mounted
// and held by a settings handle until the shutdown releases it. A missing file leaves the defaults
// (save-game prefix "QVG", save-game size 3 MB). Only the save-game size has a reader: the user
// archive is padded to it.
void LoadPlatformPrefs(Platform* platform);
void ReleasePlatformPrefs();
int32_t GetSaveGameSize();
const String& GetSaveGameFilePrefix();
bool IsPlatformPrefsLoaded();
