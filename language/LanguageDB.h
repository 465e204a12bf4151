#pragma once
// The newer language database ("landb" resource): the line records of one database of one project,
// keyed by their full language-resource id, with the numbering of its localisation bits.
//
// Every live database sits in one process-wide list (constructed ones join at the tail, destroyed
// ones leave; a copy is a separate database at the tail). FindLanguageRes finds the record of an id
// across them: through the lookup map's dialog first, then the database named by the id's parts,
// then the first whose declared ranges hold the id, then any, moving the database found by the
// last three steps to the list's head. Excluded databases (flag bit 0) take part only through the
// lookup map.
//
// Aliases: a record may stand for another id. Following them walks a chain with a visited set: one
// step unless the dialog manager allows endless chains (then to the end); an id met twice answers
// null with a level-0 line.
//
// Stored form: the default member-by-member form (the two id bases, the record map as a count and
// (id, record) pairs in id order, the registry, the flags, the project id, the id ranges). Counts are
// checked against the bytes left; a damaged file fails its load. Main thread only.
#include "core/DCArray.h"
#include "core/Flags.h"
#include "core/LinkedList.h"
#include "core/ListNode.h"
#include "core/Map.h"
#include "core/String.h"
#include "core/UID.h"
#include "language/LanguageRes.h"
#include "language/LocalizeInfo.h"
#include "meta/TypeName.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class LanguageDB : public UID::Owner, public UID::Generator, public ListNode<LanguageDB, 0> {
public:
    static constexpr uint32_t kFlagExcluded = 0x1;
    static constexpr const char* kExtension = "landb";

    using RecordMap = Map<uint32_t, LanguageRes>;
    using List = LinkedList<LanguageDB, 0>;

    // Defaults, the engine's current project id, linked at the list's tail.
    LanguageDB();
    // The members, linked at the tail as a database of its own.
    LanguageDB(const LanguageDB& other);
    // The members; the list place stays.
    LanguageDB& operator=(const LanguageDB& other);
    ~LanguageDB() override;

    TypeDescription* GetTypeDescription() const override;
    void* GetThis() override { return this; }

    // Records and registry emptied, line numbers from 1 again.
    void Clear();
    // Leaves the global list; false (nothing changes) when it was not in it.
    bool RemoveFromList();
    bool IsExcluded() const { return mFlags.Test(kFlagExcluded); }

    // Id 0 is in every database; otherwise some pair's block (lines 1 to 4095) holds it.
    bool ContainsID(uint32_t id) const;
    LanguageRes* FindRecord(uint32_t id);
    bool HoldsID(uint32_t id) const { return mLanguageResources.find(id) != mLanguageResources.end(); }

    // The current selector against this database's registry, recomputed on every call.
    const LocalizeInfo& GetCurrentLocalizeInfo();

    // The record of the id, or null; *database (when given) is written only when a record is found
    // and set to null before an alias is followed.
    static LanguageRes* FindLanguageRes(uint32_t id, LanguageDB** database, bool followAlias);
    // Appends, in list order, every database whose records hold the id (skipping excluded ones when
    // asked).
    static void CollectDatabasesHolding(uint32_t id, DCArray<LanguageDB*>& out, bool skipExcluded);
    static List& GetList();

    // A new record under its id (replacing one there), for writers and tests.
    LanguageRes& AddRecord(const LanguageRes& record);

    // The whole "landb" file of this database; empty when it cannot be written.
    std::vector<uint8_t> WriteFileBytes();
    // Replaces the contents with the file's (named `name` for its messages); false, the database
    // emptied, when the stream is refused.
    bool ReadFileBytes(const uint8_t* data, size_t size, const char* name);

    RecordMap mLanguageResources;
    LocalizationRegistry mRegistry;
    Flags mFlags;
    uint32_t mProjectID = 0;
    DCArray<ProjectDatabaseIDPair> mExpandedIDRanges;

private:
    void MoveToFront();

    LocalizeInfo mCurrentInfo;
};

QV_TYPE_NAME(LanguageDB, "LanguageDB");
QV_DECLARE_TYPE_DESCRIPTION(LanguageDB);

// The engine's current project id (0 at start; "ProjectSetID" sets it). New databases and dialog
// graphs take it.
uint32_t GetCurrentProjectID();
void SetCurrentProjectID(uint32_t id);

// The name without its extension, "_", the language, ".landb", all lower case.
String BuildLanguageDBFileName(const String& name, const String& language);

// Switches the game language: lower-cased ("english" when empty or not a plain name), validated
// against the "landb" files when running from the pack, stored in "Game Language", its
// "Localized/" folder opened, and the open localisations brought in line.
void SetGameLanguage(const String& language);
// The first open language folder under "Localized/" (name order); "english" when none is.
String GetCurLanguage();
