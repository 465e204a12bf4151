// qvtool langdb-dump: what a language file stores, by its extension.
//   langdb-dump SOURCE   loads the name through the object cache as the engine loads it
// ".langdb" (older database): each record in id order with its prefix, its shown text (markup
//   stripped), its flags by name, its animation and voice.
// ".landb" (newer database): the database id, next line number, project, flags and id ranges, the
//   localisation registry, then each record: its id split into project, database and line, its
//   alias, flags by name, length override, animation and voice, and each variant with its selector
//   named (the language, then the registry's localisation names).
// ".llm" (lookup map): each set's range, additional ids and dialog.
// A file the reader refuses prints a line and exits 1.
#include "tools/qvtool/QvToolCommands.h"

#include "language/LanguageDB.h"
#include "language/LanguageDatabase.h"
#include "language/LanguageLookupMap.h"
#include "language/TextMarkup.h"

#include <cstring>
#include <string>

namespace {

// Loads one language file through QvToolSource and prints its records as text. QvToolLangdbDump
// opens the source, picks the resource type from the name's extension and passes the loaded object
// to the matching printer. The printers take it as const and change nothing in it. The two
// database printers share this flag table, whose order matters because each passes QvToolBitText a
// count of leading entries to use.
const QvToolBitName kRecordFlags[] = {{LanguageRes::kFlagSynthesized, "Synthesized"},
                                      {LanguageRes::kFlagLipsyncIgnoreText, "Lipsync ignore text"},
                                      {LanguageRes::kFlagHideSubtitles, "Hide Subtitles"},
                                      {LanguageRes::kFlagIsVoiced, "Is Voiced"},
                                      {LanguageRes::kFlagIsSilent, "Is Silent"},
                                      {LanguageRes::kFlagNoAnim, "No Anim"},
                                      {LanguageRes::kFlagResolvedLocalData, "resolved variant"}};
// The older database uses the entries up to "Is Silent". Its no-anim state is the separate member
// mbNoAnim, which PrintOlder prints itself. An entry inserted among the first five would push "Is
// Silent" out of this count.
constexpr size_t kOlderFlagCount = 5;
// Covers the whole table, so it has to grow with it.
constexpr size_t kNewerFlagCount = 7;

// Builds the label of a variant from its selector bits: the language first, then " + " and a name
// for each localisation bit set. A language numbered 40 without a name, with localisation 2 set
// but not registered, gives "language 40 + localisation 2".
std::string SelectorText(const LocalizeInfo& info, const LocalizationRegistry& registry) {
    // An empty name marks a language that has none; the number stands in for it below.
    const char* language = GetLanguageName(info.GetLanguage());
    std::string text = *language ? language : "language " + std::to_string(info.GetLanguage());
    for (int32_t index = 0; index < LocalizeInfo::kMaxLocalizations; ++index) {
        // Localisation index 0 sits at kFirstLocalizationBit and the others follow upwards, so the
        // index has to be shifted by that base before the test.
        if (!(info.Bits() & (1u << (LocalizeInfo::kFirstLocalizationBit + uint32_t(index)))))
            continue;
        // The reverse map leads from bit index to name. An index the registry lacks is printed by
        // number, so the bit still shows.
        auto found = registry.mFlagIndexMapReverse.find(index);
        text += " + ";
        text += found == registry.mFlagIndexMapReverse.end() ? "localisation " + std::to_string(index)
                                                             : std::string(found->second.c_str());
    }
    return text;
}

void PrintOlder(const char* name, const LanguageDatabase& database) {
    std::printf("%s: older language database, %d records\n", name, int(database.mLanguageResources.size()));
    for (const auto& [id, record] : database.mLanguageResources) {
        // StripTextComments edits its argument in place, so it works on a copy and the loaded
        // record keeps its markup.
        String shown = record.mText;
        StripTextComments(shown);
        std::printf("  %d prefix \"%s\" text \"%s\"\n", int(id), record.mPrefix.c_str(), shown.c_str());
        std::printf("    flags %s%s%s animation \"%s\" voice \"%s\"\n",
                    QvToolBitText(uint32_t(record.mFlags.mFlags), kRecordFlags, kOlderFlagCount).c_str(),
                    record.mbNoAnim ? ", no anim" : "", record.mShared ? ", shared" : "",
                    record.mhAnimation.GetObjectName().c_str(), record.mhVoiceData.GetObjectName().c_str());
    }
}

void PrintNewer(const char* name, const LanguageDB& database) {
    std::printf("%s: language database %d, next line %d, project %u, flags 0x%x, %d records\n", name,
                int(database.miUniqueID), int(database.miNextUniqueID), unsigned(database.mProjectID),
                unsigned(database.mFlags.mFlags), int(database.mLanguageResources.size()));
    for (const ProjectDatabaseIDPair& pair : database.mExpandedIDRanges)
        std::printf("  range project %u database %d\n", unsigned(pair.mProjectID), int(pair.mDBID));
    for (const auto& [index, localization] : database.mRegistry.mFlagIndexMapReverse)
        std::printf("  localisation %d \"%s\"\n", int(index), localization.c_str());
    for (const auto& [id, record] : database.mLanguageResources) {
        int32_t project = 0, part = 0, line = 0;
        // Splits the packed id into the three parts printed beside it; the arguments are filled in
        // the order project, database, line.
        LanguageRes::SplitID(id, project, part, line);
        std::printf("  %u (project %d, database %d, line %d) alias %u flags %s\n", unsigned(id), int(project),
                    int(part), int(line), unsigned(record.mIDAlias),
                    QvToolBitText(uint32_t(record.mFlags.mFlags), kRecordFlags, kNewerFlagCount).c_str());
        std::printf("    length %.3f animation \"%s\" voice \"%s\"\n", double(record.mLengthOverride),
                    record.mhAnimation.GetObjectName().c_str(), record.mhVoiceData.GetObjectName().c_str());
        // Shared by the resolved variant and the stored ones so that both print alike; it captures
        // the database for the registry that SelectorText needs.
        auto printVariant = [&](const char* what, const LanguageResLocal& local) {
            std::printf("    %s [%s] prefix \"%s\" text \"%s\"\n", what,
                        SelectorText(local.mLocalInfo, database.mRegistry).c_str(), local.mPrefix.c_str(),
                        local.mText.c_str());
        };
        // mResolvedLocalData is printed just when this flag says it was filled in; otherwise its
        // contents would pass for a real variant.
        if (record.mFlags.Test(LanguageRes::kFlagResolvedLocalData))
            printVariant("resolved", record.mResolvedLocalData);
        for (const LanguageResLocal& local : record.mLocalData)
            printVariant("variant", local);
    }
}

void PrintMap(const char* name, const LanguageLookupMap& map) {
    std::printf("%s: language lookup map, %d sets\n", name, map.mIDSets.GetSize());
    for (const LanguageLookupMap::DlgIDSet& set : map.mIDSets) {
        // The line is left open here so the additional ids can follow as " +id"; the newline comes
        // after the loop, also for a set with none.
        std::printf("  range %u..%u dialog \"%s\"", unsigned(set.mIDRange.min), unsigned(set.mIDRange.max),
                    set.mhDlg.GetObjectName().c_str());
        for (uint32_t id : set.mAdditionalIDs)
            std::printf(" +%u", unsigned(id));
        std::printf("\n");
    }
}

// Compares the end of the path with the extension, folding ASCII capitals in the path alone, so
// the extension must be passed in lower case. For "Dlg.LANDB" and ".landb" the lengths are 9 and
// 6, and the comparison starts at index 3, the dot.
bool HasExtension(const char* path, const char* extension) {
    const size_t length = std::strlen(path), suffix = std::strlen(extension);
    // Without this test a path shorter than the extension would make the unsigned length - suffix
    // wrap round and index far outside the string.
    if (length < suffix)
        return false;
    for (size_t i = 0; i < suffix; ++i) {
        const char c = path[length - suffix + i];
        if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != extension[i])
            return false;
    }
    return true;
}

} // namespace

int QvToolLangdbDump(int argc, char** argv) {
    QvToolSource source("langdb-dump");
    const int opened = QvToolOpenSource(source, argc, argv);
    // The source is opened before the extension is looked at, so a source that fails to open
    // returns its own exit code even if its extension is wrong too.
    if (opened != QvToolSource::kExitRead)
        return opened;
    const char* name = source.GetName().c_str();
    if (HasExtension(name, ".langdb")) {
        const LanguageDatabase* database = source.Load<LanguageDatabase>();
        if (!database)
            return QvToolSource::kExitUnreadable;
        PrintOlder(name, *database);
    } else if (HasExtension(name, ".landb")) {
        const LanguageDB* database = source.Load<LanguageDB>();
        if (!database)
            return QvToolSource::kExitUnreadable;
        PrintNewer(name, *database);
    } else if (HasExtension(name, ".llm")) {
        const LanguageLookupMap* map = source.Load<LanguageLookupMap>();
        if (!map)
            return QvToolSource::kExitUnreadable;
        PrintMap(name, *map);
    } else {
        // The file was found, but no reader here fits its name, so this counts as a usage error
        // and not as an unreadable file.
        std::fprintf(stderr, "qvtool langdb-dump: \"%s\" is no \".langdb\", \".landb\" or \".llm\" file\n", name);
        return QvToolSource::kExitUsage;
    }
    return QvToolSource::kExitRead;
}
