/*
 * Finds localised lines by id across the linked language databases, and settles which language the
 * game runs in. Databases join one global list when built and leave it when destroyed. A lookup
 * tries the dialog given by the lookup map first, then walks the list in passes from the most
 * specific test to the least, and may go on through the record's alias. A hit in the list moves
 * its database to the front, so lookups change the order that other walks see.
 */
#include "language/LanguageDB.h"

#include "core/ConsoleGuards.h"
#include "core/Set.h"
#include "engine/GameEngine.h"
#include "engine/Platform.h"
#include "language/LanguageLookupMap.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/HandleObjectInfo.h"
#include "script/DlgServices.h"

#include <unordered_set>

namespace {

constinit LanguageDB::List gDatabases;
// Copied into a database when it is default-constructed; a later change leaves existing databases
// as they are.
uint32_t gCurrentProjectID = 0;

// Steps 1 to 5 of the search. viaMap tells a record found through the lookup map's dialog, whose
// alias is never followed.
LanguageRes* FindOnce(uint32_t id, LanguageDB** database, bool& viaMap) {
    viaMap = false;
    // A failed map record without an object answers null without a load: it is not asked.
    const Handle<LanguageLookupMap>& map = LanguageLookupMap::GetLookupMap();
    const HandleObjectInfo* info = map.GetHandleObjectInfo();
    const bool ask = info && (info->GetObject() || !info->HasFlag(HandleObjectInfo::eLoadFailed));
    if (LanguageLookupMap* lookup = ask ? map.Get() : nullptr) {
        Handle<Dlg> dlg = lookup->FindDlg(id);
        if (Dlg* graph = dlg.Get()) {
            if (LanguageDB* own = DlgServices::Get().GetDlgLanguageDB(graph)) {
                if (LanguageRes* record = own->FindRecord(id)) {
                    if (database)
                        *database = own;
                    viaMap = true;
                    return record;
                }
            }
        }
    }
    int32_t project = 0, part = 0, line = 0;
    LanguageRes::SplitID(id, project, part, line);
    LanguageDB* found = nullptr;
    LanguageRes* record = nullptr;
    // The break stops at the first database with matching numbers even if it lacks the record; the
    // wider passes below then get their turn.
    for (LanguageDB* db = gDatabases.GetFirst(); db; db = LanguageDB::List::GetNext(db)) {
        // The database number first: it sits beside the list link, so a passing database costs one line.
        if (db->GetUniqueID() != part || db->mProjectID != uint32_t(project) || db->IsExcluded())
            continue;
        if ((record = db->FindRecord(id)))
            found = db;
        break;
    }
    if (!found) {
        // Second pass, by the expanded id ranges. Id 0 counts as contained everywhere, so here
        // only the first database not excluded is asked for it.
        for (LanguageDB* db = gDatabases.GetFirst(); db; db = LanguageDB::List::GetNext(db)) {
            if (db->IsExcluded() || !db->ContainsID(id))
                continue;
            if ((record = db->FindRecord(id)))
                found = db;
            break;
        }
    }
    if (!found) {
        // Last pass ignores numbers and ranges, so a record stored under an id foreign to its
        // database is still found.
        for (LanguageDB* db = gDatabases.GetFirst(); db; db = LanguageDB::List::GetNext(db)) {
            if (!db->IsExcluded() && (record = db->FindRecord(id))) {
                found = db;
                break;
            }
        }
    }
    if (!found)
        return nullptr;
    // Written on a hit only; after a miss the caller's pointer keeps its old value.
    if (database)
        *database = found;
    // Neighbouring lookups tend to hit the same database, and the front is tried first. This
    // relinks a node, so a loop over the list must not call the search in its body.
    if (gDatabases.GetFirst() != found) {
        gDatabases.Remove(found);
        gDatabases.PushFront(found);
    }
    return record;
}

// The characters a language name may not hold: separators, a parent step, NUL and control bytes.
bool IsPlainName(const String& name) {
    if (name.find("..") != String::npos)
        return false;
    // The cast matters where char is signed: bytes from 0x80 up would be negative and be refused
    // as control bytes.
    for (char c : name) {
        if (c == '/' || c == '\\' || uint8_t(c) < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

// The language the databases present allow: the requested one when some "landb" file ends in
// "_<language>.landb", else the first name's language suffix that is a language name, else
// "english".
String ValidateAgainstDatabases(const String& language) {
    FileSysBase* fileSys = GameEngine::GetFileSystem();
    if (!fileSys)
        return language;
    // With an empty name this is just the ending, such as "_french.landb".
    const String pattern = BuildLanguageDBFileName(String(), language);
    ResourceNameSet names;
    fileSys->GetResourceNames(names, String("*.landb"));
    String fallback;
    for (String name : names) {
        name.ToLower();
        if (name.EndsWith(pattern))
            return language;
        // The loop goes on after a fallback is found, because a later name may still match the
        // requested language.
        if (!fallback.empty())
            continue;
        // For example "menu_french.landb" gives "french.landb", then "french"; a name without an
        // underscore is tested whole.
        const size_t underscore = name.rfind('_');
        String suffix = underscore == String::npos ? name : String(name.substr(underscore + 1));
        suffix.RemoveExtension();
        if (IsKnownLanguageName(suffix))
            fallback = suffix;
    }
    return fallback.empty() ? String("english") : fallback;
}

} // namespace

LanguageDB::LanguageDB() : mProjectID(gCurrentProjectID) { gDatabases.PushBack(this); }

// A copy joins the list itself and can answer searches beside its source. mCurrentInfo is not
// copied, as it is recomputed on each request.
LanguageDB::LanguageDB(const LanguageDB& other)
    : UID::Owner(other), UID::Generator(other), ListNode<LanguageDB, 0>(other),
      mLanguageResources(other.mLanguageResources), mRegistry(other.mRegistry), mFlags(other.mFlags),
      mProjectID(other.mProjectID), mExpandedIDRanges(other.mExpandedIDRanges) {
    gDatabases.PushBack(this);
}

// Takes over the ids and contents but not the list link, so the target keeps its own place in the
// list.
LanguageDB& LanguageDB::operator=(const LanguageDB& other) {
    if (this == &other)
        return *this;
    miUniqueID = other.miUniqueID;
    miNextUniqueID = other.miNextUniqueID;
    mLanguageResources = other.mLanguageResources;
    mRegistry = other.mRegistry;
    mFlags = other.mFlags;
    mProjectID = other.mProjectID;
    mExpandedIDRanges = other.mExpandedIDRanges;
    return *this;
}

LanguageDB::~LanguageDB() { gDatabases.Remove(this); }

TypeDescription* LanguageDB::GetTypeDescription() const { return ::GetTypeDescription<LanguageDB>(); }

LanguageDB::List& LanguageDB::GetList() { return gDatabases; }

// Line numbering restarts at 1 because no records remain; the database's own id, project, flags
// and ranges stay.
void LanguageDB::Clear() {
    mLanguageResources.clear();
    mRegistry.Clear();
    miNextUniqueID = 1;
}

// Hides a living database from searches. The destructor calls Remove again, so Remove has to
// accept a node that is no longer linked.
bool LanguageDB::RemoveFromList() { return gDatabases.Remove(this); }

// Tells whether the id falls in a claimed range, both ends included, not whether a record exists.
bool LanguageDB::ContainsID(uint32_t id) const {
    if (id == 0)
        return true;
    for (const ProjectDatabaseIDPair& pair : mExpandedIDRanges) {
        if (LanguageRes::MakeID(pair.mProjectID, pair.mDBID, 1) <= id &&
            id <= LanguageRes::MakeID(pair.mProjectID, pair.mDBID, language_id::kLastLine))
            return true;
    }
    return false;
}

// The pointer leads into the database's own storage, so it must not be kept across Clear or an
// assignment.
LanguageRes* LanguageDB::FindRecord(uint32_t id) {
    auto found = mLanguageResources.find(id);
    return found == mLanguageResources.end() ? nullptr : &found->second;
}

// Returns a member that the next call overwrites.
const LocalizeInfo& LanguageDB::GetCurrentLocalizeInfo() {
    ComputeLocalizeInfo(mCurrentInfo, mRegistry);
    return mCurrentInfo;
}

// A record already stored under the same id is replaced.
LanguageRes& LanguageDB::AddRecord(const LanguageRes& record) {
    LanguageRes& stored = mLanguageResources[record.mID];
    stored = record;
    return stored;
}

namespace {

// Apart from the search, so that a find without an alias sets up no chain.
[[gnu::noinline]] LanguageRes* FollowAliasChain(uint32_t id, LanguageRes* record, LanguageDB** database) {
    bool viaMap = false;
    const bool endless = DlgServices::Get().AllowsEndlessLanguageAliasChain();
    // The ids of the chain so far; only the endless walk needs more than the first two.
    std::unordered_set<uint32_t> visited;
    visited.insert(id);
    do {
        if (database)
            *database = nullptr;
        // The database is reset before each step, so a chain that breaks does not report the
        // holder of an earlier link.
        const uint32_t alias = record->mIDAlias;
        if (!visited.insert(alias).second) {
            ConsoleReport(kConsoleLevelError, nullptr, "language line %u: alias %u leads back into its chain", id,
                          alias);
            return nullptr;
        }
        record = FindOnce(alias, database, viaMap);
    } while (record && endless && !viaMap && record->mIDAlias != 0);
    return record;
}

} // namespace

// When an alias is followed and its target is missing, the result is null, not the record that
// held the alias.
LanguageRes* LanguageDB::FindLanguageRes(uint32_t id, LanguageDB** database, bool followAlias) {
    bool viaMap = false;
    LanguageRes* record = FindOnce(id, database, viaMap);
    if (!record || viaMap || !followAlias || record->mIDAlias == 0)
        return record;
    return FollowAliasChain(id, record, database);
}

// Appends to the array without emptying it, in the list's present order.
void LanguageDB::CollectDatabasesHolding(uint32_t id, DCArray<LanguageDB*>& out, bool skipExcluded) {
    for (LanguageDB* db = gDatabases.GetFirst(); db; db = List::GetNext(db)) {
        if (skipExcluded && db->IsExcluded())
            continue;
        if (db->HoldsID(id))
            out.Add(db);
    }
}

uint32_t GetCurrentProjectID() { return gCurrentProjectID; }
void SetCurrentProjectID(uint32_t id) { gCurrentProjectID = id; }

// "Menu.landb" with "French" becomes "menu_french.landb"; lower case lets the result be compared
// with the lowered resource names.
String BuildLanguageDBFileName(const String& name, const String& language) {
    String file = name;
    file.RemoveExtension();
    file += "_";
    file += language;
    file += ".";
    file += LanguageDB::kExtension;
    file.ToLower();
    return file;
}

void SetGameLanguage(const String& requested) {
    String language = requested;
    // Lowered first, since the name is compared with the stored preference and built into the
    // folder path in this form.
    language.ToLower();
    if (!IsPlainName(language)) {
        ConsoleReport(kConsoleLevelError, nullptr,
                      "language: a name with a path or control character, \"english\" used");
        language.clear();
    }
    if (language.empty())
        language = "english";
    // Only a run from a pack checks the name against the databases present; otherwise it is taken
    // as given.
    if (GetPlatform().IsRunningFromPack())
        language = ValidateAgainstDatabases(language);

    PropertySet* prefs = GameEngine::GetPreferencesSet();
    if (prefs) {
        String stored;
        prefs->GetKeyValue(Symbol("Game Language"), stored, true);
        // An unchanged preference is not written again.
        if (stored != language)
            prefs->SetKeyValue(Symbol("Game Language"), language);
    }
    FileSysBase* fileSys = GameEngine::GetFileSystem();
    if (fileSys) {
        const String folder = fileSys->GetLocationPath(FileSysBase::kLocationHome) + "Localized/" + language + "/";
        // Without a localised folder nothing is opened here, yet the preference stays set and the
        // refresh below still runs.
        if (fileSys->FindDirectoryForPath(folder)) {
            ConsoleReport(kConsoleLevelNotice, nullptr, "language \"%s\": localised folder open", language.c_str());
            GameEngine::SetLocalizationOpen(language, true);
        }
    }
    GameEngine::RefreshOpenLocalizations();
}

String GetCurLanguage() {
    Map<String, bool> languages, others;
    GameEngine::GetLocalizations(languages, others);
    // The first open language in the map's order wins if several are open.
    for (const auto& [name, open] : languages) {
        if (open)
            return name;
    }
    return String("english");
}
