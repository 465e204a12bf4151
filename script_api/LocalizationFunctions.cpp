// Binding group "localization": the open localisations, the preference "Open Localizations" (a set
// of lower-case names). Every change is applied to the home location's "Localized/<name>/" folders
// at once, and the language lookups follow it on their next call.
#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "engine/GameEngine.h"
#include "meta/ContainerReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

namespace localization_rows {

const Symbol kOpenLocalizations("Open Localizations");

// The open names; empty when the key is missing or the preferences cannot be had.
Set<String> OpenNames() {
    Set<String> names;
    if (PropertySet* prefs = GameEngine::GetPreferencesSet())
        prefs->GetKeyValue(kOpenLocalizations, names, true);
    return names;
}

// A localisation name is one folder name: no separator, NUL, "." or "..". The empty name (nil) is
// stored as given, as it names no folder.
bool IsFolderName(const String& name) {
    if (name == "." || name == "..")
        return false;
    for (char c : name) {
        if (c == '/' || c == '\\' || c == '\0')
            return false;
    }
    return true;
}

int LocalizationGetAll(lua_State* L) {
    lua_settop(L, 0);
    const Set<String> names = OpenNames();
    lua_createtable(L, int(names.size()), 0);
    int index = 0;
    for (const String& name : names) {
        lua_pushlstring(L, name.c_str(), name.size());
        lua_rawseti(L, -2, ++index);
    }
    return 1;
}

// LocalizationGetEnabled(name) -> whether the name, in lower case, is open.
int LocalizationGetEnabled(lua_State* L) {
    String name = LuaStringArg(L, 1);
    name.ToLower();
    const Set<String> names = OpenNames();
    return LuaReturnBoolean(L, names.find(name) != names.end());
}

// LocalizationSetEnabled(name, enabled): the name (lower case) opened or closed, then the folders
// made to match the stored set. A name that is no single folder name is refused: nothing changes.
int LocalizationSetEnabled(lua_State* L) {
    String name = LuaStringArg(L, 1);
    const bool enabled = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (!IsFolderName(name)) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError,
                      "LocalizationSetEnabled: \"%s\" is no folder name", name.c_str());
        return 0;
    }
    GameEngine::SetLocalizationOpen(name, enabled);
    GameEngine::OpenLocalizations(OpenNames());
    return 0;
}

int LocalizationClearAll(lua_State* L) {
    lua_settop(L, 0);
    const Set<String> none;
    if (PropertySet* prefs = GameEngine::GetPreferencesSet())
        prefs->SetKeyValue(kOpenLocalizations, none);
    GameEngine::OpenLocalizations(none);
    return 0;
}

const ScriptBindingRow kLocalizationRows[] = {
    {"LocalizationGetAll", &LocalizationGetAll},
    {"LocalizationGetEnabled", &LocalizationGetEnabled},
    {"LocalizationSetEnabled", &LocalizationSetEnabled},
    {"LocalizationClearAll", &LocalizationClearAll},
};

} // namespace localization_rows

void RegisterLocalizationFunctions() {
    RegisterScriptBindingTable<localization_rows::kLocalizationRows>(eScriptGroupLocalization);
}
