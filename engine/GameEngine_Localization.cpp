// Language and localisation preferences. The home folder's "Localized/" folder stays disabled with
// everything under it, except for the sub-folders named in "Open Localizations" (one path
// component each; other names are reported and skipped).
#include "core/ConsoleGuards.h"
#include "core/Map.h"
#include "core/Set.h"
#include "script/DlgServices.h"
#include "engine/LanguageServices.h"
#include "engine/GameEngine.h"
#include "engine/Platform.h"
#include "meta/ContainerReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/FileSys_Directory.h"

namespace {

const Symbol kOpenLocalizations("Open Localizations");

bool IsDialogSystem20On() { return DlgServices::Get().IsDialogSystem20Enabled(); }
bool IsLanguageName(const String& name) { return LanguageServices::Get().IsLanguageName(name); }
int32_t GetLanguageNumber(const String& name) { return LanguageServices::Get().GetLanguageNumber(name); }
String GetGameLanguage() { return LanguageServices::Get().GetGameLanguage(); }

// A folder name of its own: not empty, no separator or NUL, not "." or "..".
bool IsSingleComponent(const String& name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name) {
        if (c == '/' || c == '\\' || c == '\0')
            return false;
    }
    return true;
}

String LocalizedPath() {
    FileSysBase* fileSys = GameEngine::GetFileSystem();
    return fileSys ? fileSys->GetLocationPath(FileSysBase::kLocationHome) + "Localized/" : String();
}

// The name IsLocalizationOpen looks for: the last path part without separators, lower case.
String BareLocalizationName(const String& name) {
    String bare = name.GetFileName();
    bare.RemoveCharacters(String("\\/"));
    bare.ToLower();
    return bare;
}

// Whether the localisation folder of that bare name (not a language) is enabled. Only "Localized/"
// itself is asked: a walk from the search list's roots would visit every other folder first.
bool IsFolderOpen(FileSys_Directory& localized, const String& localizedPath, const String& bare) {
    // An empty name would turn the path below into "Localized//", so it is refused here and counts
    // as not open.
    if (!IsSingleComponent(bare))
        return false;
    FileSys_Directory* folder = localized.FindDirectoryForPath(localizedPath + bare + "/");
    return folder && !folder->IsDisabled();
}

FileSys_Directory* FindLocalizedFolder() {
    FileSysBase* fileSys = GameEngine::GetFileSystem();
    return fileSys ? fileSys->FindDirectoryForPath(LocalizedPath()) : nullptr;
}

Set<String> ReadOpenLocalizations(PropertySet& prefs) {
    Set<String> names;
    prefs.GetKeyValue(kOpenLocalizations, names, true);
    return names;
}

void OpenOne(FileSysBase& fileSys, const String& name) {
    if (!IsSingleComponent(name)) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryFileSystem,
                      "localisation \"%s\": not a single folder name, ignored", name.c_str());
        return;
    }
    FileSys_Directory* folder = fileSys.FindDirectoryForPath(LocalizedPath() + name + "/");
    if (!folder) {
        ConsoleReport(kConsoleLevelWarning, kConsoleCategoryFileSystem, "localisation \"%s\": no folder", name.c_str());
        return;
    }
    folder->SetDisabled(false, true, String());
    folder->MountArchives();
    ConsoleReport(kConsoleLevelWarning, kConsoleCategoryFileSystem, "localisation \"%s\": open", name.c_str());
}

void ReportOpen(const Set<String>& names) {
    for (const String& name : names)
        ConsoleReport(kConsoleLevelNotice, kConsoleCategoryFileSystem, "localisation \"%s\": listed", name.c_str());
}

} // namespace

// Picks the game language, then the database that belongs to it. The system language is the
// starting value, and "Game Language" replaces it only if its owner is a set other than
// "prefs_language.prop". With system language "german" and "english" in "prefs_language.prop", the
// result is "german"; with "english" in "game_prefs.prop" it is "english".
void GameEngine::ApplyLanguagePreferences() {
    PropertySet* prefs = GetPreferencesSet();
    if (!prefs)
        return;
    String language = GetPlatform().GetSystemLanguageName();
    prefs->SetKeyValue(Symbol("System Language"), language);
    const Symbol gameLanguage("Game Language");
    Handle<PropertySet> owner = prefs->GetKeyOwner(gameLanguage);
    if (owner.GetHandleObjectInfo() && !owner.GetObjectName().EqualsIgnoreCase(String("prefs_language.prop")))
        prefs->GetKeyValue(gameLanguage, language, true);
    if (language.empty())
        return;
    const String database = language + ".langdb";
    // Dialog system 2.0 takes the language alone: no database is looked up, and the open
    // localisations are not refreshed here.
    if (IsDialogSystem20On()) {
        LanguageServices::Get().SetGameLanguage(language);
        return;
    }
    FileSysBase* fileSys = GetFileSystem();
    // Without the database file, for example "german.langdb", the database in use and its
    // preference key stay as they were.
    if (!fileSys || !fileSys->Exists(database)) {
        ConsoleReport(kConsoleLevelError, nullptr, "language \"%s\": no database \"%s\"", language.c_str(),
                      database.c_str());
        return;
    }
    ConsoleReport(kConsoleLevelNotice, nullptr, "language \"%s\": database \"%s\"", language.c_str(), database.c_str());
    LanguageServices::Get().SetCurrentLanguageDatabase(database);
    // Must be stored before the refresh, which reads this key to decide which language's folder to
    // list.
    prefs->SetKeyValue(Symbol("Game Language Database"), database);
    RefreshOpenLocalizations();
}

// Runs as the change callback of "Open Localizations". RefreshOpenLocalizations and
// SetLocalizationOpen change that key and leave the folders to this method.
void GameEngine::OpenLocalizations(const Set<String>& names) {
    FileSysBase* fileSys = GetFileSystem();
    FileSys_Directory* localized = FindLocalizedFolder();
    if (!fileSys || !localized)
        return;
    // Everything is closed before the named folders are opened, so a name taken off the list since
    // the last call ends up closed.
    localized->SetDisabled(true, true, String());
    localized->SetDisabled(false, false, String());
    for (const String& name : names)
        OpenOne(*fileSys, name);
}

void GameEngine::RefreshOpenLocalizations() {
    PropertySet* prefs = GetPreferencesSet();
    FileSysBase* fileSys = GetFileSystem();
    if (!prefs || !fileSys)
        return;
    Set<String> names = ReadOpenLocalizations(*prefs);
    if (IsDialogSystem20On()) {
        const String current = GetGameLanguage();
        for (auto it = names.begin(); it != names.end();) {
            // A name with number 0 does not count as a language and stays. With "german" current,
            // a list of "english", "german" and "extras" loses "english" alone, if "extras" has
            // number 0. The current language is not added if it is missing.
            const bool otherLanguage = GetLanguageNumber(*it) != 0 && !it->EqualsIgnoreCase(current);
            it = otherLanguage ? names.erase(it) : std::next(it);
        }
    } else {
        String database;
        prefs->GetKeyValue(Symbol("Game Language Database"), database, true);
        ResourceNameSet databases;
        fileSys->GetResourceNames(databases, String("*.langdb"));
        // The database files tell which names are languages. With "german.langdb" current and
        // "english.langdb" also present, "german" is added and "english" taken out; a name with no
        // such file is not touched.
        for (const String& name : databases) {
            String bare = name;
            bare.RemoveExtension();
            if (name == database)
                names.insert(bare);
            else
                names.erase(bare);
        }
    }
    ReportOpen(names);
    prefs->SetKeyValue(kOpenLocalizations, names);
}

// Changes the list, not the folder itself; the key's callback does that. The caller's string is
// lowered in place, so afterwards it holds the name as listed.
void GameEngine::SetLocalizationOpen(String& name, bool open) {
    PropertySet* prefs = GetPreferencesSet();
    if (!prefs)
        return;
    Set<String> names = ReadOpenLocalizations(*prefs);
    name.ToLower();
    if (open)
        names.insert(name);
    else
        names.erase(name);
    prefs->SetKeyValue(kOpenLocalizations, names);
}

// A language is open when it is the game language, whatever the state of its folder; other names
// are judged by their folder.
bool GameEngine::IsLocalizationOpen(const String& name) {
    const String bare = BareLocalizationName(name);
    if (IsLanguageName(bare))
        return bare.EqualsIgnoreCase(GetGameLanguage());
    FileSys_Directory* localized = FindLocalizedFolder();
    return localized && IsFolderOpen(*localized, LocalizedPath(), bare);
}

// Entries are added to the caller's maps, which are not cleared first; without a "Localized/"
// folder both stay as passed.
void GameEngine::GetLocalizations(Map<String, bool>& languages, Map<String, bool>& others) {
    FileSys_Directory* localized = FindLocalizedFolder();
    if (!localized)
        return;
    // What IsLocalizationOpen asks for every name, asked once.
    const String game = GetGameLanguage();
    const String localizedPath = LocalizedPath();
    for (const String& path : localized->GetChildPaths()) {
        if (path.empty())
            continue;
        // Cuts the trailing separator so that GetFileName finds the folder's name:
        // "Localized/French/" gives "French", then "french" in lower case.
        String name = String(path.substr(0, path.size() - 1)).GetFileName();
        name.ToLower();
        const String bare = BareLocalizationName(name);
        const bool language = IsLanguageName(name);
        // The map is picked by the name as listed, the open state by its bare form; a second
        // lookup is needed only where the two differ.
        const bool bareLanguage = bare == name ? language : IsLanguageName(bare);
        const bool open = bareLanguage ? bare.EqualsIgnoreCase(game) : IsFolderOpen(*localized, localizedPath, bare);
        (language ? languages : others)[name] = open;
    }
}
