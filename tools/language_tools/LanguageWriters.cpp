/*
 * Turns plain spec structs into engine objects and returns their serialised bytes. The byte makers
 * share one path: register the types, build a local object, fill it, then call WriteFileBytes; an
 * empty vector reports the failures they check for. The Fill functions and MakeLanguageRes do not
 * register types, so a caller using them directly must have done so. ParseLangdbSource is a text
 * front end whose specs are in the form MakeLangdbBytes takes. WriterCache stands by wherever
 * names are turned into handles.
 */
#include "tools/language_tools/LanguageWriters.h"

#include "animation/AnimationValueInterface.h"
#include "animation/AnimationWiring.h"
#include "animation/Interpolation.h"
#include "animation/KeyframedValue.h"
#include "chore/Chore.h"
#include "chore/ChoreWiring.h"
#include "core/Note.h"
#include "core/NoteCollection.h"
#include "dlg/DlgNodeExchange.h"
#include "dlg/DlgWiring.h"
#include "language/LanguageWiring.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/RegisterAllTypes.h"
#include "meta/RegisteredTypes.h"
#include "meta/resource/ObjectCache.h"
#include "script_api/EngineFolders.h"

#include <cstdlib>
#include <memory>
#include <sstream>

namespace {

// Strips blanks at both ends, including the carriage return that getline leaves on a CRLF line.
// For "\t a b\r" first is 2 and last is 4, so 3 characters remain: "a b". A text of blanks alone
// gives an empty string.
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Names resolve through the cache when there is one; writers without an engine get a private one.
class WriterCache {
public:
    WriterCache() {
        if (!ObjectCache::Get())
            mpCache = std::make_unique<ObjectCache>();
    }

private:
    // Null when a cache already existed, so the destructor then leaves that one alone.
    std::unique_ptr<ObjectCache> mpCache;
};

// An empty name answers a default handle without calling SetObject, which is how a spec leaves a
// reference unset.
template <class T>
Handle<T> Named(const std::string& name) {
    Handle<T> handle;
    if (!name.empty())
        handle.SetObject(String(name.c_str()));
    return handle;
}

// The record flags by name ("Is Silent, Hide Subtitles") or as a number.
bool ParseOlderFlags(const std::string& value, uint32_t& flags) {
    // The position in this table is the bit number, so the order must not change. "Is Silent, Hide
    // Subtitles" sets bits 4 and 2, giving 0x14. Names must match exactly, case included.
    static const char* const kNames[] = {"Synthesized", "Lipsync ignore text", "Hide Subtitles", "Is Voiced",
                                         "Is Silent"};
    // Cleared first, so an empty value means no flags. After a failure it holds the bits of the
    // items read before the bad one.
    flags = 0;
    std::stringstream list(value);
    std::string item;
    while (std::getline(list, item, ',')) {
        item = Trim(item);
        // Empty items are passed over, so a trailing or doubled comma is accepted.
        if (item.empty())
            continue;
        bool named = false;
        for (uint32_t bit = 0; bit < 5; ++bit) {
            if (item == kNames[bit]) {
                flags |= 1u << bit;
                named = true;
            }
        }
        if (named)
            continue;
        char* end = nullptr;
        // Base 0 takes decimal, 0x hexadecimal and leading-zero octal: "20" and "0x14" are equal,
        // while "010" is 8. Numbers and names can be mixed in one list.
        const unsigned long number = std::strtoul(item.c_str(), &end, 0);
        // Refuses an item with no digits, such as a misspelt name, and one with text after its
        // number, such as "12x".
        if (end == item.c_str() || *end != '\0')
            return false;
        flags |= uint32_t(number);
    }
    return true;
}

// Accepts just these four lower-case spellings; on anything else out keeps its value and the
// caller reports the error.
bool ParseBool(const std::string& value, bool& out) {
    if (value == "true" || value == "1")
        out = true;
    else if (value == "false" || value == "0")
        out = false;
    else
        return false;
    return true;
}

} // namespace

// Programs that start no engine (fuzzers, benchmarks) get the whole registration here: every owner's
// getters, then RegisterAllTypes; in the engine, qvtool and the tests it is complete already.
void RegisterLanguageToolTypes() {
    InstallAnimationFolder();
    InstallChoreFolder();
    // The engine folders can add their types only while owner registration is open, so this must
    // come before RegisterAllTypes and is skipped once it has closed.
    if (!IsTypeOwnerRegistrationClosed())
        InstallEngineFolderTypes();
    RegisterAllTypes();
}

// Builds one record by value. Variants keep the order of the spec, which matters because the first
// one doubles as the resolved text.
LanguageRes MakeLanguageRes(const LineRecordSpec& spec) {
    WriterCache cache;
    LanguageRes record;
    record.mID = spec.mID;
    record.mIDAlias = spec.mAlias;
    record.mFlags.mFlags = int32_t(spec.mFlags);
    record.mLengthOverride = spec.mLengthOverride;
    record.mhAnimation = Named<Animation>(spec.mAnimation);
    record.mhVoiceData = Named<SoundData>(spec.mVoice);
    for (const LineVariantSpec& variant : spec.mVariants) {
        LanguageResLocal local;
        local.mPrefix = variant.mPrefix.c_str();
        local.mText = variant.mText.c_str();
        local.mLocalInfo.mFlags.mFlags = int32_t(variant.mLocalInfo);
        record.mLocalData.Add(local);
    }
    // The flag alone is not enough: with no variants there is no element 0 to copy, so the record
    // keeps the flag and default resolved data.
    if ((spec.mFlags & LanguageRes::kFlagResolvedLocalData) && !spec.mVariants.empty())
        record.mResolvedLocalData = record.mLocalData[0];
    return record;
}

void FillLanguageDB(LanguageDB& database, int32_t databaseID, uint32_t projectID,
                    const std::vector<LineRecordSpec>& records, const std::vector<std::string>& localizations,
                    const std::vector<ProjectDatabaseIDPair>& ranges) {
    // Clearing comes first, so the ids and records set below are those of this call.
    database.Clear();
    database.miUniqueID = databaseID;
    database.mProjectID = projectID;
    for (const LineRecordSpec& spec : records)
        database.AddRecord(MakeLanguageRes(spec));
    for (const std::string& name : localizations)
        database.mRegistry.Register(String(name.c_str()));
    // Emptied explicitly, so the database ends up with exactly the given pairs, in their order.
    database.mExpandedIDRanges.ClearElements();
    for (const ProjectDatabaseIDPair& pair : ranges)
        database.mExpandedIDRanges.Add(pair);
}

std::vector<uint8_t> MakeLandbBytes(int32_t databaseID, uint32_t projectID, const std::vector<LineRecordSpec>& records,
                                    const std::vector<std::string>& localizations,
                                    const std::vector<ProjectDatabaseIDPair>& ranges) {
    RegisterLanguageToolTypes();
    // The comparison has to follow the registration above, which is what puts the real description
    // in place. A mismatch answers no bytes.
    if (GetTypeDescription<LanguageRes>() != GetLanguageResDescription())
        return {};
    LanguageDB database;
    // This database is a local that lives for one call, so it leaves the list before it is given
    // an id and records.
    database.RemoveFromList();
    FillLanguageDB(database, databaseID, projectID, records, localizations, ranges);
    return database.WriteFileBytes();
}

std::vector<uint8_t> MakeLlmBytes(const std::vector<LookupSetSpec>& sets) {
    RegisterLanguageToolTypes();
    // Held until the function returns, so the dialog handles are named and written under the same
    // cache.
    WriterCache cache;
    LanguageLookupMap map;
    for (const LookupSetSpec& spec : sets) {
        LanguageLookupMap::DlgIDSet set;
        // The bounds are stored as given, with no ordering check. The spec's defaults, 1 and 0,
        // therefore pass through as a reversed range.
        set.mIDRange.min = spec.mMin;
        set.mIDRange.max = spec.mMax;
        for (uint32_t id : spec.mAdditional)
            set.mAdditionalIDs.insert(id);
        set.mhDlg = Named<Dlg>(spec.mDlg);
        map.mIDSets.Add(set);
    }
    return map.WriteFileBytes();
}

void FillLanguageDatabase(LanguageDatabase& database, const std::vector<OlderRecordSpec>& records) {
    WriterCache cache;
    database.mLanguageResources.clear();
    for (const OlderRecordSpec& spec : records) {
        // Indexing creates the record when the id is new. A repeated id reaches the same record
        // again, and the later spec overwrites its fields.
        LanguageResource& record = database.mLanguageResources[spec.mId];
        record.mId = spec.mId;
        record.mPrefix = spec.mPrefix.c_str();
        record.SetText(String(spec.mText.c_str()));
        record.SetAnimation(Named<Animation>(spec.mAnimation));
        record.SetVoiceData(Named<SoundData>(spec.mVoice));
        record.mFlags.mFlags = int32_t(spec.mFlags);
        record.mbNoAnim = spec.mbNoAnim;
        record.mShared = spec.mbShared;
        record.mAllowSharing = spec.mbAllowSharing;
        // Called last so that it sees the record with all its fields set.
        record.OnRead();
    }
}

std::vector<uint8_t> MakeLangdbBytes(const std::vector<OlderRecordSpec>& records) {
    RegisterLanguageToolTypes();
    // A record type still on its placeholder would write empty records.
    if (GetTypeDescription<LanguageResource>() != GetLanguageResourceDescription())
        return {};
    LanguageDatabase database;
    FillLanguageDatabase(database, records);
    return database.WriteFileBytes();
}

// Reads line by line; the last element of records is the one being filled. On failure records
// keeps what was parsed up to the bad line. On success error is left untouched.
bool ParseLangdbSource(const std::string& text, std::vector<OlderRecordSpec>& records, std::string& error) {
    records.clear();
    std::stringstream lines(text);
    std::string line;
    // The count advances on skipped lines too, so reported numbers match the source text.
    for (int32_t number = 1; std::getline(lines, line); ++number) {
        const std::string trimmed = Trim(line);
        // Tested after trimming, so an indented '#' also starts a comment. A '#' inside a value is
        // kept.
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        // Answers false itself, so a caller can set the error and leave in one return statement.
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        // Checked before the bar, so "record 5 | x" is reported as a bad id. A bare "record" has
        // no trailing blank left after trimming and falls through to the bar check.
        if (trimmed.rfind("record ", 0) == 0) {
            char* end = nullptr;
            // 7 is the length of "record " with its blank; the second Trim allows extra blanks
            // before the number.
            const std::string digits = Trim(trimmed.substr(7));
            const long id = std::strtol(digits.c_str(), &end, 10);
            // A sign is allowed, so -5 passes. "12a" stops the parse at the letter and is refused.
            if (digits.empty() || *end != '\0' || id < INT32_MIN || id > INT32_MAX)
                return fail("a record needs an int id");
            // Starts from the spec's defaults, so keys left out keep them, such as allow sharing
            // being true.
            records.push_back(OlderRecordSpec());
            records.back().mId = int32_t(id);
            continue;
        }
        // The first bar splits the line and later ones belong to the value: "text | a | b" gives
        // the text "a | b".
        const size_t bar = trimmed.find('|');
        if (bar == std::string::npos)
            return fail("expected \"record N\" or \"key | value\"");
        if (records.empty())
            return fail("a key before the first record");
        const std::string key = Trim(trimmed.substr(0, bar));
        // May be empty: that clears a string or the flags, but is a bad value for the three
        // booleans.
        const std::string value = Trim(trimmed.substr(bar + 1));
        OlderRecordSpec& record = records.back();
        bool ok = true;
        // A key repeated within one record replaces the earlier value.
        if (key == "prefix")
            record.mPrefix = value;
        else if (key == "text")
            record.mText = value;
        else if (key == "animation")
            record.mAnimation = value;
        else if (key == "voice")
            record.mVoice = value;
        else if (key == "flags")
            ok = ParseOlderFlags(value, record.mFlags);
        else if (key == "no anim")
            ok = ParseBool(value, record.mbNoAnim);
        else if (key == "shared")
            ok = ParseBool(value, record.mbShared);
        else if (key == "allow sharing")
            ok = ParseBool(value, record.mbAllowSharing);
        else
            return fail("unknown key \"" + key + "\"");
        if (!ok)
            return fail("bad value \"" + value + "\" for \"" + key + "\"");
    }
    return true;
}

// Gives each line its own resource with one block and control tracks, all played by a single
// agent. Times in the specs are chore times in seconds, and lines may overlap or come in any
// order.
std::vector<uint8_t> MakeLineChoreBytes(const std::string& name, const std::string& agentName,
                                        const std::vector<ChoreLineSpec>& lines) {
    RegisterLanguageToolTypes();
    WriterCache cache;
    Chore chore;
    chore.mName = name.c_str();
    ChoreAgent* agent = chore.AddAgentRecord(String(agentName.c_str()));
    float length = 0.0f;
    for (const ChoreLineSpec& spec : lines) {
        // The resource takes the duration, not the end time: a line from 2 to 5 gets 3.
        ChoreResource* resource = chore.AddResourceRecord(String(spec.mResource.c_str()), spec.mEnd - spec.mStart);
        // Gives up with no bytes rather than writing a chore that lacks a line.
        if (!resource || !agent)
            return {};
        resource->mFlags.mFlags = int32_t(spec.mFlags);
        ChoreResource::Block block;
        block.mStartTime = spec.mStart;
        block.mEndTime = spec.mEnd;
        resource->mBlocks.Add(block);
        // The line is heard only inside its block: without a contribution track every line of the
        // chore would sound (and show its subtitle) from the chore's start to its end. A line that
        // starts later also runs its own time from its block's start; one at the chore's start keeps
        // the chore's time, which its voice follows best.
        if (spec.mStart > 0.0f) {
            auto* time = new KeyframedValue<float>(Symbol("time"));
            time->SetValueKind(eValueKindTime);
            // The two keys map chore time to line time. For a block from 2 to 5 they are (2, 0)
            // and (5, 3), so the line advances at normal speed from its own beginning. The value
            // limits below are the same 0 and 3.
            time->AddKey(spec.mStart, 0.0f, eTangentKnot);
            time->AddKey(spec.mEnd, spec.mEnd - spec.mStart, eTangentKnot);
            time->mMinVal = 0.0f;
            time->mMaxVal = spec.mEnd - spec.mStart;
            resource->mControlAnimation.AddValue(time);
        }
        auto* contribution = new KeyframedValue<float>(Symbol("contribution"));
        contribution->SetValueKind(eValueKindContribution);
        // Stepped keys hold their value until the next one. A block from 2 to 5 gets 0 at 0, 1 at
        // 2 and 0 at 5. A line starting at 0 skips this key, which would otherwise share its time
        // with the key of 1.
        if (spec.mStart > 0.0f)
            contribution->AddKey(0.0f, 0.0f, eTangentStepped);
        contribution->AddKey(spec.mStart, 1.0f, eTangentStepped);
        contribution->AddKey(spec.mEnd, 0.0f, eTangentStepped);
        contribution->mMinVal = 0.0f;
        contribution->mMaxVal = 1.0f;
        resource->mControlAnimation.AddValue(contribution);
        // Both tracks are keyed in chore time, so the length runs to the block's end, not for its
        // duration.
        resource->mControlAnimation.mLength = spec.mEnd;
        // The resource just added is the last one, so its index is the count minus one.
        agent->AddResourceIndex(chore.GetNumResources() - 1);
        // A running maximum, because the last line given need not end last. With no lines the
        // chore's length stays 0.
        length = std::max(length, spec.mEnd);
    }
    chore.mLength = length;
    return chore.WriteFileBytes();
}

// Adds to whatever the exchange already holds, lines first and then notes; only the chore handle
// is replaced, and an empty name resets it.
void FillExchange(DlgNodeExchange& exchange, const std::vector<uint32_t>& lineIDs,
                  const std::vector<std::string>& notes, const std::string& chore) {
    WriterCache cache;
    for (uint32_t id : lineIDs)
        exchange.AddLine(id);
    for (const std::string& text : notes) {
        NoteCollection& collection = exchange.GetNotes();
        auto* note = new Note();
        note->miUniqueID = collection.GetNextUniqueID(true);
        auto* entry = new Note::Entry();
        entry->mText = text.c_str();
        entry->mStamp = DateStamp();
        note->AddEntry(entry);
        // Read before the note is handed to the collection, so the pointer is not needed
        // afterwards.
        const int32_t id = note->miUniqueID;
        collection.AddNote(note);
        // The exchange's entry list refers to the note by id, while its text lives in the
        // collection. Both additions are needed for the note to take its place after the lines.
        exchange.mEntries.Add(DlgNodeExchange::Entry{id, DlgNodeExchange::Entry::eNote});
    }
    exchange.mhChore = Named<Chore>(chore);
}

std::vector<uint8_t> MakeExchangeBytes(const std::vector<uint32_t>& lineIDs, const std::vector<std::string>& notes,
                                       const std::string& chore) {
    RegisterLanguageToolTypes();
    DlgNodeExchange exchange;
    FillExchange(exchange, lineIDs, notes, chore);
    return exchange.WriteFileBytes();
}
