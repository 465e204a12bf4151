/*
 * Turns language names, localisation names and id parts into the numbers by which a line's variant
 * is chosen. ComputeLocalizeInfo builds the current selector from the game language preference,
 * the name table and the open localisations, whose bit numbers come from the registry passed in;
 * MatchScore rates a variant's selector against such a selector. A localisation bit has meaning
 * only with the registry that numbered it, so both selectors must rest on the same one.
 */
#include "language/LocalizeInfo.h"

#include "core/CRC64.h"
#include "core/ConsoleGuards.h"
#include "core/Symbol.h"
#include "engine/GameEngine.h"
#include "meta/ContainerReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/ValueTypeReflection.h"

#include <bit>
#include <cstring>
#include <string_view>

namespace {

// Each selector computation looks the game language up here: the lengths are known up front.
constexpr std::string_view kLanguageNames[kLanguageCount] = {
    "english",    "german", "french",    "italian",        "japanese",
    "korean",     "polish", "russian",   "czech",          "spanish",
    "portuguese", "dutch",  "hungarian", "simple chinese", "traditional chinese",
};

} // namespace

uint32_t MakeLanguageResID(uint32_t project, int32_t database, int32_t line) {
    // Unsigned parts: a part of -1 sets every bit above its shift instead of shifting a negative.
    return uint32_t(line) | (project << language_id::kProjectShift) |
           (uint32_t(database) << language_id::kDatabaseShift);
}

// With current 0x701, a variant 0x301 needs 0x300, both bits are open and it scores 3; 0x001
// scores 1; 0x801 needs a closed bit and scores 0.
int32_t LocalizeInfo::MatchScore(const LocalizeInfo& variant, const LocalizeInfo& current) {
    if ((variant.Bits() & kLanguageMask) != (current.Bits() & kLanguageMask))
        return 0;
    const uint32_t needed = variant.Bits() & ~kLanguageMask;
    if (needed & ~current.Bits())
        return 0;
    // The added 1 keeps a fitting variant without localisations apart from the 0 of a misfit.
    return 1 + std::popcount(needed);
}

int32_t LocalizationRegistry::FindIndex(const String& name) const {
    auto found = mFlagIndexMap.find(name);
    return found == mFlagIndexMap.end() ? -1 : found->second;
}

// Call this after FindIndex has returned -1: a name already present would get a second index, and
// the reverse map would keep the first. Gaps are filled first, so with 0, 1 and 3 taken the name
// gets 2.
int32_t LocalizationRegistry::Register(const String& name) {
    bool taken[LocalizeInfo::kMaxLocalizations] = {};
    for (const auto& [registered, index] : mFlagIndexMap) {
        // The map is a public member, so its indexes are checked before they address the array.
        if (index >= 0 && index < LocalizeInfo::kMaxLocalizations)
            taken[index] = true;
    }
    for (int32_t j = 0; j < LocalizeInfo::kMaxLocalizations; ++j) {
        if (taken[j])
            continue;
        mFlagIndexMap[name] = j;
        mFlagIndexMapReverse[j] = name;
        return j;
    }
    return -1;
}

void LocalizationRegistry::Clear() {
    mFlagIndexMap.clear();
    mFlagIndexMapReverse.clear();
}

const char* GetLanguageName(int32_t number) {
    return number >= 1 && number <= kLanguageCount ? kLanguageNames[number - 1].data() : "";
}

// The match at table position i gives i + 1, which leaves 0 for no match. "german" gives 2, but
// "German" gives 0 although IsKnownLanguageName accepts it.
int32_t GetLanguageNumber(const String& name) {
    const std::string_view bytes(name.data(), name.size());
    for (int32_t i = 0; i < kLanguageCount; ++i) {
        if (bytes == kLanguageNames[i])
            return i + 1;
    }
    return 0;
}

bool IsKnownLanguageName(const String& name) {
    // Asked for every localisation folder on every selector: compared in place, no text made.
    for (std::string_view known : kLanguageNames) {
        // Equal lengths also keep the reads of name[i] below inside the name.
        if (known.size() != name.size())
            continue;
        size_t i = 0;
        while (i < known.size() && kLowerCaseTable[uint8_t(known[i])] == kLowerCaseTable[uint8_t(name[i])])
            ++i;
        if (i == known.size())
            return true;
    }
    return false;
}

const String& GetGameLanguage() {
    // Asked by every selector computation: the key is hashed once.
    static const Symbol sKey("Game Language");
    // The returned reference can point at this one buffer, which the next call overwrites; copy
    // the text to keep it. Clearing it first stops a missing preference from returning the
    // previous language.
    static String sLanguage;
    sLanguage.clear();
    if (PropertySet* prefs = GameEngine::GetPreferencesSet())
        prefs->GetKeyValue(sKey, sLanguage, true);
    return sLanguage.empty() ? String::EmptyString : sLanguage;
}

void ComputeLocalizeInfo(LocalizeInfo& out, LocalizationRegistry& registry) {
    // This assignment drops the selector's earlier bits. German with open localisations at indexes
    // 0 and 2 ends as 2 | 0x100 | 0x400 = 0x502.
    out.mFlags.mFlags = GetLanguageNumber(GetGameLanguage());
    Map<String, bool> languages, others;
    GameEngine::GetLocalizations(languages, others);
    for (const auto& [name, open] : others) {
        // Closed localisations are skipped before the registry is asked, so they use up none of
        // its 24 indexes.
        if (!open)
            continue;
        String lower = name;
        lower.ToLower();
        int32_t index = registry.FindIndex(lower);
        if (index < 0)
            index = registry.Register(lower);
        // Index 23 gives bit 31, the last of the selector; a larger one would shift past the
        // 32-bit value.
        if (index < 0 || index >= LocalizeInfo::kMaxLocalizations) {
            ConsoleReport(kConsoleLevelError, nullptr, "localisation \"%s\": no localisation bit left", lower.c_str());
            continue;
        }
        out.mFlags.Set(1u << (LocalizeInfo::kFirstLocalizationBit + uint32_t(index)));
    }
}

// ---- Descriptions --------------------------------------------------------------------------------

TypeDescription* TypeDescriptionGetter<LocalizeInfo>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<LocalizeInfo> builder(sDescription);
    static MemberDescription sFlags;
    QV_META_MEMBER(builder, sFlags, LocalizeInfo, mFlags);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<ProjectDatabaseIDPair>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<ProjectDatabaseIDPair> builder(sDescription);
    static MemberDescription sProject, sDatabase;
    QV_META_MEMBER(builder, sProject, ProjectDatabaseIDPair, mProjectID);
    QV_META_MEMBER(builder, sDatabase, ProjectDatabaseIDPair, mDBID);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<LocalizationRegistry>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<LocalizationRegistry> builder(sDescription);
    static MemberDescription sMap, sReverse;
    QV_META_MEMBER(builder, sMap, LocalizationRegistry, mFlagIndexMap);
    QV_META_MEMBER(builder, sReverse, LocalizationRegistry, mFlagIndexMapReverse);
    return builder.Get();
}
