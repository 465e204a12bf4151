// Binding group "dictionaries": a word list for word games (WordDictionary). DictionaryLoad
// replaces the list with a file's words; the file's name obeys the rule for relative names and is
// joined to the home location's folder, never to the working directory, so a script cannot reach
// a file outside it. A name refused, or a file that does not open, leaves an empty list.
#include "core/String.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/RelativeName.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"
#include "script_api/WordDictionary.h"

#include <cstdio>
#include <vector>

namespace dictionary_rows {

// The whole file at the home location's path joined with the name; false when the name is refused
// or the file does not open.
bool ReadHomeFile(const String& name, std::vector<uint8_t>& bytes) {
    String normalized;
    if (!NormalizeRelativeName(name, normalized, "DictionaryLoad"))
        return false;
    FileSysBase* fileSys = FileSysBase::Get();
    const String home = fileSys ? fileSys->GetLocationPath(FileSysBase::kLocationHome) : String();
    if (home.empty())
        return false;
    String path = home;
    if (path.c_str()[path.size() - 1] != '/')
        path += "/";
    path += normalized;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    uint8_t chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof(chunk), file)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    return true;
}

// DictionaryLoad(path): the list holds the file's words afterwards, or nothing.
int DictionaryLoad(lua_State* L) {
    const String name = LuaStringArg(L, 1);
    lua_settop(L, 0);
    std::vector<uint8_t> bytes;
    if (ReadHomeFile(name, bytes))
        WordDictionary::Get().Load(bytes.data(), bytes.size());
    else
        WordDictionary::Get().MakeEmpty();
    return 0;
}

// DictionaryMatch(word) -> whether the word, exactly as given, is listed.
int DictionaryMatch(lua_State* L) {
    const String word = LuaIsString(L, 1) ? LuaStringArg(L, 1) : String();
    lua_settop(L, 0);
    return LuaReturnBoolean(L, !word.empty() && WordDictionary::Get().Match(word));
}

// DictionaryMatchSubString(text, minimum length) -> the longest listed word inside the upper-cased
// text, or nil.
int DictionaryMatchSubString(lua_State* L) {
    const String text = LuaStringArg(L, 1);
    const int32_t minimum = LuaToInt(L, 2);
    lua_settop(L, 0);
    String found;
    if (WordDictionary::Get().MatchSubString(text, minimum, found))
        lua_pushlstring(L, found.c_str(), found.size());
    else
        lua_pushnil(L);
    return 1;
}

const ScriptBindingRow kRows[] = {
    {"DictionaryLoad", &DictionaryLoad},
    {"DictionaryMatch", &DictionaryMatch},
    {"DictionaryMatchSubString", &DictionaryMatchSubString},
};

} // namespace dictionary_rows

void RegisterDictionaryFunctions() { RegisterScriptBindingTable<dictionary_rows::kRows>(eScriptGroupDictionaries); }
