// Binding group "language", the older database's rows: LanguageSetDatabase makes a database current
// (and stores its name in the preferences); LanguageGetCurLanguage names the current one.
#include "engine/GameEngine.h"
#include "language/LanguageDatabase.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"

namespace {

ScriptFunctionNode sLanguageSetDatabase;
ScriptFunctionNode sLanguageGetCurLanguage;

// LanguageSetDatabase(database) -> nothing. A database (name, extension "langdb", or its script
// object) that loads becomes current and its name the preference "Game Language Database"; one
// that does not load changes nothing.
int LanguageSetDatabase(lua_State* L) {
    Handle<LanguageDatabase> database = LuaGetResourceHandleArg<LanguageDatabase>(L, 1);
    lua_settop(L, 0);
    if (!database.HasObject())
        return 0;
    const String name = database.GetObjectName();
    if (PropertySet* prefs = GameEngine::GetPreferencesSet())
        prefs->SetKeyValue(Symbol("Game Language Database"), name);
    LanguageDatabase::SetCurrent(name);
    return 0;
}

// LanguageGetCurLanguage() -> the current database's name without its extension ("german" for
// "german.langdb"); "" when no current database loads.
int LanguageGetCurLanguage(lua_State* L) {
    lua_settop(L, 0);
    const Handle<LanguageDatabase>& current = LanguageDatabase::GetCurrent();
    String name;
    if (current.HasObject()) {
        name = current.GetObjectName();
        name.RemoveExtension();
    }
    lua_pushlstring(L, name.c_str(), name.size());
    return 1;
}

} // namespace

void RegisterLanguageFunctions() {
    RegisterScriptFunction(sLanguageSetDatabase, eScriptGroupLanguage, &LanguageSetDatabase, "LanguageSetDatabase");
    RegisterScriptFunction(sLanguageGetCurLanguage, eScriptGroupLanguage, &LanguageGetCurLanguage,
                           "LanguageGetCurLanguage");
}
