#include "platform/ios/PlatformPrefs.h"

#include "core/ConsoleGuards.h"
#include "engine/Platform.h"
#include "engine/PreferenceValues.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "resource/PlatformSettings.h"

namespace {

Handle<PropertySet>& SettingsHandle() {
    static Handle<PropertySet> sHandle;
    return sHandle;
}

String sSaveGameFilePrefix("QVG");
int32_t sSaveGameSize = kDefaultSaveGameSize;

} // namespace

void LoadPlatformPrefs(Platform* platform) {
    Handle<PropertySet>& handle = SettingsHandle();
    handle.SetObject(String("prefs_platform.prop"));
    PropertySet* prefs = handle.Get();
    if (!prefs) {
        ConsoleSetLevel(kConsoleLevelError, nullptr);
    } else {
        prefs->GetKeyValue(Symbol("Save Game File"), sSaveGameFilePrefix, true);
        int32_t size = sSaveGameSize;
        if (ReadPreferenceNumber(*prefs, Symbol("Save Game Size"), size) && size >= 0)
            sSaveGameSize = size;
        SetPlatformSaveGameSize(sSaveGameSize);
        ConsoleSetLevel(kConsoleLevelInfo, nullptr);
    }
    if (platform)
        platform->OnPlatformPrefsLoaded(prefs);
}

void ReleasePlatformPrefs() { SettingsHandle().Clear(); }

int32_t GetSaveGameSize() { return sSaveGameSize; }
const String& GetSaveGameFilePrefix() { return sSaveGameFilePrefix; }
bool IsPlatformPrefsLoaded() { return SettingsHandle().GetHandleObjectInfo() != nullptr; }
