// Binding group "language": the older language database (the current one, a new empty one, its
// records by id or by their animation or voice file), the game language, and the newer records by id
// for the open localisations. Text getters strip director's comments unless told not to (or the
// preference "Strip director's comments" says not to).
#include "animation/Animation.h"
#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "core/Ptr.h"
#include "core/Symbol.h"
#include "engine/GameEngine.h"
#include "language/LanguageDB.h"
#include "language/LanguageDatabase.h"
#include "language/LanguageRes.h"
#include "language/Subtitle.h"
#include "language/TextMarkup.h"
#include "meta/MetaStream.h"
#include "meta/MetaOperation.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "meta/resource/RelativeName.h"
#include "platform/ios/SoundData.h"
#include "script/ScriptObject.h"
#include "script/ScriptValues.h"
#include "script_api/ScriptBindingRows.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/vm/VmApi.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"

#include <cstdlib>

namespace language_rows {

// The folder under home that new databases of a bare name go to.
const char kNewDatabaseFolder[] = "Language/";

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

// ---- The older database's records ----

// "Strip director's comments" in the preferences (parents searched); true when absent.
bool StripByPreference() {
    // Asked by every text row: the key is hashed once.
    static const Symbol sKey("Strip director's comments");
    bool strip = true;
    if (PropertySet* prefs = GameEngine::GetPreferencesSet())
        prefs->GetKeyValue(sKey, strip, true);
    return strip;
}

// The optional strip argument at `index` when the call has that many arguments, else the
// preference.
bool StripArg(lua_State* L, int32_t index) {
    return lua_gettop(L) >= index ? lua_toboolean(L, index) != 0 : StripByPreference();
}

int PushText(lua_State* L, String text, bool strip) {
    lua_settop(L, 0);
    if (strip)
        StripTextComments(text);
    lua_pushlstring(L, text.c_str(), text.size());
    return 1;
}

// The database argument's loaded object, or null.
LanguageDatabase* DatabaseArg(lua_State* L, int32_t index) {
    Handle<LanguageDatabase> database = LuaGetResourceHandleArg<LanguageDatabase>(L, index);
    return database.IsNull() ? nullptr : database.Get();
}

// The record of (database, id) arguments at 1 and 2, or null.
LanguageResource* RecordArgs(lua_State* L) {
    LanguageDatabase* database = DatabaseArg(L, 1);
    return database ? database->GetResource(LuaToInt(L, 2)) : nullptr;
}

// The record whose animation or voice is named exactly by argument 2, or null.
LanguageResource* RecordByFileArgs(lua_State* L) {
    LanguageDatabase* database = DatabaseArg(L, 1);
    const String file = LuaStringArg(L, 2);
    return database ? database->FindResourceByName(file) : nullptr;
}

// LanguageGetDatabase() -> the current database's script object; nil when none loads.
int LanguageGetDatabase(lua_State* L) {
    lua_settop(L, 0);
    const Handle<LanguageDatabase>& current = LanguageDatabase::GetCurrent();
    if (current.IsNull() || !current.HasObject() || !LuaPushHandle(L, current))
        lua_pushnil(L);
    return 1;
}

// Where a new database of a bare name goes: <home>/Language/ (made when missing).
String NewDatabaseFolder() {
    FileSysBase* fileSystem = FileSysBase::Get();
    if (!fileSystem)
        return String();
    String folder = fileSystem->GetLocationPath(FileSysBase::kLocationHome);
    if (folder.empty())
        return folder;
    folder += kNewDatabaseFolder;
    return fileSystem->GetOrCreateDirectory(folder) ? folder : String();
}

// LanguageCreateDatabase(name) -> whether an empty database file was written. The name obeys the
// relative-name rule and takes the extension "langdb"; a bare name goes to <home>/Language/, one
// with a folder part to that folder of the search list (none: nothing written). The file is
// written beside and renamed over, and is neither loaded nor made current.
int LanguageCreateDatabase(lua_State* L) {
    String name = LuaStringArg(L, 1);
    lua_settop(L, 0);
    name.SetExtension(LanguageDatabase::kExtension);
    String relative;
    if (!NormalizeRelativeName(name, relative, "LanguageCreateDatabase")) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError,
                      "LanguageCreateDatabase: \"%s\" is no plain name", name.c_str());
        return LuaReturnBoolean(L, false);
    }
    if (Handle<LanguageDatabase>(relative.GetFileName()).HasObject()) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "LanguageCreateDatabase: \"%s\" exists",
                      relative.c_str());
        return LuaReturnBoolean(L, false);
    }
    String path;
    if (relative.GetPath().empty()) {
        const String folder = NewDatabaseFolder();
        if (folder.empty())
            return LuaReturnBoolean(L, false);
        path = folder + relative;
    } else {
        FileSysBase* fileSystem = FileSysBase::Get();
        if (!fileSystem || !fileSystem->FindDirectoryForPath(relative.GetPath()))
            return LuaReturnBoolean(L, false);
        path = relative;
    }
    MetaStream stream;
    if (!stream.Open(path, MetaStream::eModeWrite))
        return LuaReturnBoolean(L, false);
    {
        LanguageDatabase database;
        PerformMetaOperation(&database, GetLanguageDatabaseDescription(), nullptr, eMetaOpSerialize, &stream);
    }
    const bool written = !stream.HasError() && stream.Close() == 1;
    // The check above left the name's cache record failed; the new file is loadable now.
    if (HandleObjectInfo* info = written ? ObjectCache::Get()->FindObjectInfo(relative.GetFileName()) : nullptr) {
        if (info->HasFlag(HandleObjectInfo::eLoadFailed))
            info->MarkForReload();
    }
    ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem,
                  written ? "LanguageCreateDatabase: wrote \"%s\"" : "LanguageCreateDatabase: \"%s\" was not written",
                  path.c_str());
    return LuaReturnBoolean(L, written);
}

// LanguageDatabaseAdd(database, text, animation, voice): records cannot be added at run time; the
// arguments are read and nothing changes.
int LanguageDatabaseAdd(lua_State* L) {
    LuaGetResourceHandleArg<LanguageDatabase>(L, 1);
    LuaGetResourceHandleArg<Animation>(L, 3);
    LuaGetResourceHandleArg<SoundData>(L, 4);
    lua_settop(L, 0);
    return 0;
}

// LanguageGetResource(database, id) -> the record's script object (one per record; it reads as
// null once the database unloads); nil without a record.
int LanguageGetResource(lua_State* L) {
    LanguageResource* record = RecordArgs(L);
    lua_settop(L, 0);
    Ptr<ScriptObject> object =
        record ? ScriptObject::GetOrCreate(record, GetLanguageResourceDescription()) : Ptr<ScriptObject>();
    if (object)
        object->PushTable(L);
    else
        lua_pushnil(L);
    return 1;
}

int LanguageGetRecordLipSyncIgnoreText(lua_State* L) {
    LanguageResource* record = RecordArgs(L);
    return LuaReturnBoolean(L, record && record->mFlags.Test(LanguageResource::kFlagLipsyncIgnoreText));
}

// LanguageGetTextFromID(database, id [, strip]) -> the text; "" without a record.
int LanguageGetTextFromID(lua_State* L) {
    const bool strip = StripArg(L, 3);
    LanguageResource* record = RecordArgs(L);
    return PushText(L, record ? record->mText : String(), strip);
}

int LanguageGetTextFromFile(lua_State* L) {
    LanguageResource* record = RecordByFileArgs(L);
    return PushText(L, record ? record->mText : String(), false);
}

int LanguageGetPrefixFromFile(lua_State* L) {
    LanguageResource* record = RecordByFileArgs(L);
    return PushText(L, record ? record->mPrefix : String(), false);
}

int LanguageGetIDFromFile(lua_State* L) {
    LanguageResource* record = RecordByFileArgs(L);
    const int32_t id = record ? record->mId : 0;
    lua_settop(L, 0);
    lua_pushinteger(L, id);
    return 1;
}

// LanguageSetAnimationFile(database, id, name): the record's animation becomes that name, as given
// (nothing loads); in memory only.
int LanguageSetAnimationFile(lua_State* L) {
    LanguageResource* record = RecordArgs(L);
    const String name = LuaStringArg(L, 3);
    lua_settop(L, 0);
    if (record)
        record->SetAnimation(Handle<Animation>(name));
    return 0;
}

// ---- The game language and the newer records ----

// LangAdvanceCurrentLine([owner id]): the showing line of that owner ends early; without an owner
// (or -1) the one with the least time left.
int LangAdvanceCurrentLine(lua_State* L) {
    const int32_t owner = lua_gettop(L) >= 1 ? LuaToInt(L, 1) : -1;
    lua_settop(L, 0);
    if (owner == -1)
        Subtitle::AdvanceSoonestEnding();
    else if (Subtitle* subtitle = Subtitle::FindPlayingByOwnerID(owner))
        subtitle->RequestAdvance();
    return 0;
}

int LangGetCurLanguage(lua_State* L) {
    lua_settop(L, 0);
    const String name = GetCurLanguage();
    lua_pushlstring(L, name.c_str(), name.size());
    return 1;
}

// LangSetCurLanguage(name): the game language (a name that is no plain name reads "english").
int LangSetCurLanguage(lua_State* L) {
    const String name = LuaStringArg(L, 1);
    lua_settop(L, 0);
    SetGameLanguage(name);
    return 0;
}

// A newer record's id: the argument's text read as a decimal number up to the first non-digit
// (none: 0); past 32 bits it saturates, as a 32-bit strtoul does.
uint32_t NewerIdArg(lua_State* L, int32_t index) {
    // A whole number below 2^24 reads as its own digits: skip making its text.
    if (lua_type(L, index) == LUA_TNUMBER) {
        const double number = lua_tonumber(L, index);
        if (number >= 0.0 && number < 16777216.0 && number == double(uint32_t(number)))
            return uint32_t(number);
    }
    const String text = LuaStringArg(L, index);
    const unsigned long long id = std::strtoull(text.c_str(), nullptr, 10);
    return id > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(id);
}

int LangGetPrefixFromID(lua_State* L) {
    const LanguageResProxy line(NewerIdArg(L, 1));
    return PushText(L, line.GetPrefix(true), false);
}

// LangGetTextFromID(id [, strip]) -> the text for the open localisations; "" without a record.
int LangGetTextFromID(lua_State* L) {
    const bool strip = StripArg(L, 2);
    const LanguageResProxy line(NewerIdArg(L, 1));
    return PushText(L, line.GetText(true), strip);
}

constexpr ScriptBindingRow kLanguageRows[] = {
    {"LanguageSetDatabase", &LanguageSetDatabase},
    {"LanguageGetCurLanguage", &LanguageGetCurLanguage},
    {"LanguageGetDatabase", &LanguageGetDatabase},
    {"LanguageCreateDatabase", &LanguageCreateDatabase},
    {"LanguageDatabaseAdd", &LanguageDatabaseAdd},
    {"LanguageGetResource", &LanguageGetResource},
    {"LanguageGetRecordLipSyncIgnoreText", &LanguageGetRecordLipSyncIgnoreText},
    {"LanguageGetTextFromID", &LanguageGetTextFromID},
    {"LanguageGetTextFromFile", &LanguageGetTextFromFile},
    {"LanguageGetPrefixFromFile", &LanguageGetPrefixFromFile},
    {"LanguageGetIDFromFile", &LanguageGetIDFromFile},
    {"LanguageSetAnimationFile", &LanguageSetAnimationFile},
    {"LangAdvanceCurrentLine", &LangAdvanceCurrentLine},
    {"LangGetCurLanguage", &LangGetCurLanguage},
    {"LangSetCurLanguage", &LangSetCurLanguage},
    {"LangGetPrefixFromID", &LangGetPrefixFromID},
    {"LangGetTextFromID", &LangGetTextFromID},
};

} // namespace language_rows

void RegisterLanguageFunctions() { RegisterScriptBindingTable<language_rows::kLanguageRows>(eScriptGroupLanguage); }
