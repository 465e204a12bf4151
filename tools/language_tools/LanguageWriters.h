#pragma once
// Language files made with the engine's own writers, for the demo, test fixtures, fuzz seeds and
// benchmarks: newer databases ("landb") and the lookup map ("llm"), older databases ("langdb", also
// from a text source), exchange nodes with their lines, and chores that play lines.
//
// Older database source text ("<name>.langdb.txt"): blank lines and lines starting with '#' are
// skipped; "record N" starts a record of id N; the lines after it, "key | value", fill it:
//     prefix | Hero
//     text | [warmly] Hello there.
//     animation | voice_hello.anm
//     voice | demo_line.vox
//     flags | Is Silent, Hide Subtitles      (flag names of the record type, or a number)
//     no anim | true                          (also "shared" and "allow sharing")
#include "language/LanguageDB.h"
#include "language/LanguageDatabase.h"
#include "language/LanguageLookupMap.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class DlgNodeExchange;

// ---- Newer records --------------------------------------------------------------------------------

struct LineVariantSpec {
    std::string mPrefix;
    std::string mText;
    uint32_t mLocalInfo = 0;
};

struct LineRecordSpec {
    LineRecordSpec(uint32_t id = 0, uint32_t alias = 0, std::vector<LineVariantSpec> variants = {}, uint32_t flags = 0,
                   float lengthOverride = 0.0f, std::string animation = {}, std::string voice = {})
        : mID(id), mAlias(alias), mVariants(std::move(variants)), mFlags(flags), mLengthOverride(lengthOverride),
          mAnimation(std::move(animation)), mVoice(std::move(voice)) {}

    uint32_t mID = 0;
    uint32_t mAlias = 0;
    std::vector<LineVariantSpec> mVariants;
    uint32_t mFlags = 0;
    float mLengthOverride = 0.0f;
    std::string mAnimation; // stored handle names; empty: derived from the id
    std::string mVoice;
};

LanguageRes MakeLanguageRes(const LineRecordSpec& spec);
// Fills a database (its records replaced) with the records, ids and localisation names.
void FillLanguageDB(LanguageDB& database, int32_t databaseID, uint32_t projectID,
                    const std::vector<LineRecordSpec>& records, const std::vector<std::string>& localizations = {},
                    const std::vector<ProjectDatabaseIDPair>& ranges = {});
std::vector<uint8_t> MakeLandbBytes(int32_t databaseID, uint32_t projectID, const std::vector<LineRecordSpec>& records,
                                    const std::vector<std::string>& localizations = {},
                                    const std::vector<ProjectDatabaseIDPair>& ranges = {});

struct LookupSetSpec {
    uint32_t mMin = 1;
    uint32_t mMax = 0;
    std::vector<uint32_t> mAdditional;
    std::string mDlg;
};
std::vector<uint8_t> MakeLlmBytes(const std::vector<LookupSetSpec>& sets);

// ---- Older records --------------------------------------------------------------------------------

struct OlderRecordSpec {
    OlderRecordSpec(int32_t id = 0, std::string prefix = {}, std::string text = {}, std::string animation = {},
                    std::string voice = {}, uint32_t flags = 0, bool noAnim = false, bool shared = false,
                    bool allowSharing = true)
        : mId(id), mPrefix(std::move(prefix)), mText(std::move(text)), mAnimation(std::move(animation)),
          mVoice(std::move(voice)), mFlags(flags), mbNoAnim(noAnim), mbShared(shared), mbAllowSharing(allowSharing) {}

    int32_t mId = 0;
    std::string mPrefix;
    std::string mText;
    std::string mAnimation;
    std::string mVoice;
    uint32_t mFlags = 0;
    bool mbNoAnim = false;
    bool mbShared = false;
    bool mbAllowSharing = true;
};

void FillLanguageDatabase(LanguageDatabase& database, const std::vector<OlderRecordSpec>& records);
std::vector<uint8_t> MakeLangdbBytes(const std::vector<OlderRecordSpec>& records);
// False with "line N: ..." in error at the first bad line.
bool ParseLangdbSource(const std::string& text, std::vector<OlderRecordSpec>& records, std::string& error);

// ---- Chores and exchanges -------------------------------------------------------------------------

struct ChoreLineSpec {
    std::string mResource; // "<id>.lang" or "<id>.langres"
    float mStart = 0.0f;
    float mEnd = 1.0f;
    uint32_t mFlags = 0; // chore-resource flags (0x100 first line, 0x200 last line, ...)
};
// A chore named so whose one agent plays the lines, each one block; its length the last end.
std::vector<uint8_t> MakeLineChoreBytes(const std::string& name, const std::string& agent,
                                        const std::vector<ChoreLineSpec>& lines);

// An exchange with one line entry per id (in order) and notes given by their texts.
void FillExchange(DlgNodeExchange& exchange, const std::vector<uint32_t>& lineIDs,
                  const std::vector<std::string>& notes = {}, const std::string& chore = std::string());
std::vector<uint8_t> MakeExchangeBytes(const std::vector<uint32_t>& lineIDs, const std::vector<std::string>& notes = {},
                                       const std::string& chore = std::string());

// ---- Fuzz seeds -----------------------------------------------------------------------------------

std::vector<std::vector<uint8_t>> MakeLandbSeeds();
std::vector<std::vector<uint8_t>> MakeLlmSeeds();
std::vector<std::vector<uint8_t>> MakeLangdbSeeds();
std::vector<std::vector<uint8_t>> MakeExchangeSeeds();
std::vector<std::vector<uint8_t>> MakeTextMarkupSeeds();

// The whole type registration (every owner, then RegisterAllTypes) unless the program made it
// already. Idempotent.
void RegisterLanguageToolTypes();
