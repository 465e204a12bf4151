#pragma once
// Language-resource ids, localisation selectors and the localisation registry.
//
// A language-resource id (unsigned 32-bit) packs an 11-bit project id (bits 21-31), a 9-bit
// database id (bits 12-20) and a 12-bit line number (bits 0-11). A LocalizeInfo names one language
// (its number in the low byte, 0 for a name outside the fixed table) and a set of open
// localisations (bit 8 + i for register index i of the database's LocalizationRegistry, i < 24).
//
// A variant of a line fits the current selector when it is for the same language and needs no
// localisation that is not open; among fitting variants the one needing the most open localisations
// scores highest (MatchScore). Main thread only.
#include "core/Flags.h"
#include "core/Map.h"
#include "core/String.h"
#include "meta/TypeName.h"

#include <cstdint>

namespace language_id {
constexpr uint32_t kProjectBits = 11;
constexpr uint32_t kDatabaseBits = 9;
constexpr uint32_t kLineBits = 12;
constexpr uint32_t kProjectShift = 21;
constexpr uint32_t kDatabaseShift = 12;
constexpr uint32_t kDatabaseMask = 0x1FF;
constexpr uint32_t kLineMask = 0xFFF;
constexpr int32_t kLastLine = 4095;
} // namespace language_id

// Packs the parts: line | project << 21 | database << 12, in unsigned 32-bit arithmetic without
// masking (callers keep the parts inside their widths).
uint32_t MakeLanguageResID(uint32_t project, int32_t database, int32_t line);
// Inline: every language search splits its id.
inline void SplitLanguageResID(uint32_t id, int32_t& project, int32_t& database, int32_t& line) {
    project = int32_t(id >> language_id::kProjectShift);
    database = int32_t((id >> language_id::kDatabaseShift) & language_id::kDatabaseMask);
    line = int32_t(id & language_id::kLineMask);
}

struct LocalizeInfo {
    static constexpr uint32_t kLanguageMask = 0xFF;
    static constexpr uint32_t kFirstLocalizationBit = 8;
    static constexpr int32_t kMaxLocalizations = 24;

    Flags mFlags;

    uint32_t Bits() const { return uint32_t(mFlags.mFlags); }
    int32_t GetLanguage() const { return int32_t(Bits() & kLanguageMask); }
    // 0: the variant does not fit; else 1 + the variant's localisation bits.
    static int32_t MatchScore(const LocalizeInfo& variant, const LocalizeInfo& current);

    friend bool operator==(const LocalizeInfo&, const LocalizeInfo&) = default;
};

// A block of ids one (project, database) pair can produce.
struct ProjectDatabaseIDPair {
    uint32_t mProjectID = 0;
    int32_t mDBID = -1;
};

// Localisation names (lower case) numbered 0..23; the two maps are inverse to each other.
class LocalizationRegistry {
public:
    // The index of the name, or -1.
    int32_t FindIndex(const String& name) const;
    // The lowest free index given to the name; -1 (nothing stored) when all 24 are taken.
    int32_t Register(const String& name);
    void Clear();

    Map<String, int32_t> mFlagIndexMap;
    Map<int32_t, String> mFlagIndexMapReverse;
};

// The fixed table of language names: "english" 1 ... "traditional chinese" 15.
constexpr int32_t kLanguageCount = 15;
const char* GetLanguageName(int32_t number); // "" outside 1..15
// The number of the name compared exactly (case-sensitive); 0 for any other name.
int32_t GetLanguageNumber(const String& name);
// Whether the name is one of the table's ignoring ASCII case.
bool IsKnownLanguageName(const String& name);

// The "Game Language" preference (parents searched); the shared empty String when missing.
const String& GetGameLanguage();

// The current selector: the game language's number, and a bit for each open localisation folder
// under "Localized/" that is no language (registered in the registry when new; a full registry
// costs the bit and one level-0 line).
void ComputeLocalizeInfo(LocalizeInfo& out, LocalizationRegistry& registry);

QV_TYPE_NAME(LocalizeInfo, "LocalizeInfo");
QV_TYPE_NAME(ProjectDatabaseIDPair, "ProjectDatabaseIDPair");
QV_TYPE_NAME(LocalizationRegistry, "LocalizationRegistry");
QV_DECLARE_TYPE_DESCRIPTION(LocalizeInfo);
QV_DECLARE_TYPE_DESCRIPTION(ProjectDatabaseIDPair);
QV_DECLARE_TYPE_DESCRIPTION(LocalizationRegistry);
