/*
 * Turns text into phoneme keys, supplies the default key and the phonemes looked up by stream
 * index, and registers the key type with the meta system. The type description is built on first
 * request; its text and equality operations forward to the key's own parser and comparison. Lookup
 * table and default key are function-local statics, so code that runs during start-up gets them
 * built whichever source file is initialised first.
 */
#include "animation/PhonemeKey.h"

#include "core/String.h"
#include "meta/MetaOperation.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaStream.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "meta/ValueTypeReflection.h"

#include <charconv>
#include <cstring>

namespace {

// The position in this table is the stream index, so reordering changes what an index means. Keep
// it in step with kStreamPhonemeCount: with fewer names the trailing entries would be null
// pointers.
const char* const kStreamPhonemeNames[kStreamPhonemeCount] = {"AA", "EE", "I",  "O",  "U",       "MM",     "FV",
                                                              "TH", "LL", "NN", "SH", "Default", "Neutral"};

const Symbol* StreamPhonemes() {
    static const Symbol* sSymbols = [] {
        // Static because the lambda returns a pointer to it, which has to outlive the call.
        static Symbol symbols[kStreamPhonemeCount];
        for (int32_t i = 0; i < kStreamPhonemeCount; ++i)
            symbols[i] = Symbol(kStreamPhonemeNames[i]);
        return symbols;
    }();
    return sSymbols;
}
[[maybe_unused]] const Symbol* gStreamPhonemesAtStart = StreamPhonemes();

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// One "%f" conversion at text: blanks skipped, an optional sign, then what from_chars reads in the
// C locale. False when no number starts there.
bool ScanFloat(const char*& text, float& out) {
    while (IsBlank(*text))
        ++text;
    // The scan works on a copy, so a failed conversion leaves the caller's position and number
    // untouched.
    const char* p = text;
    bool negative = false;
    // from_chars takes no leading plus, hence the sign is consumed here and applied to the result.
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    float value = 0.0f;
    const auto [end, error] = std::from_chars(p, p + std::strlen(p), value);
    // A number too large or too small for a float still counts as read: from_chars leaves value at
    // 0 and end after the digits, so "1e99" gives 0 and the scan goes on behind it.
    if (error != std::errc() && error != std::errc::result_out_of_range)
        return false;
    out = negative ? -value : value;
    text = end;
    return true;
}

} // namespace

// Copies the default key, which is itself made by the five-argument constructor, so the two do not
// recurse.
PhonemeKey::PhonemeKey() : PhonemeKey(GetDefault()) {}

const PhonemeKey& PhonemeKey::GetDefault() {
    static const PhonemeKey sDefault(Symbol("Neutral"), 0.0f, 0.0f, 0.0f, 1.0f);
    return sDefault;
}

namespace {
// Both tables are built when the program starts.
[[maybe_unused]] const PhonemeKey& gDefaultAtStart = PhonemeKey::GetDefault();
} // namespace

// An index outside the table yields the default key's phoneme; either way the reference is to
// static storage.
const Symbol& GetStreamPhoneme(int32_t index) {
    return index >= 0 && index < kStreamPhonemeCount ? StreamPhonemes()[index] : PhonemeKey::GetDefault().mPhoneme;
}

const char* GetStreamPhonemeName(int32_t index) {
    return index >= 0 && index < kStreamPhonemeCount ? kStreamPhonemeNames[index] : "";
}

// Everything is gathered in locals and stored only at the end, so a rejected text cannot leave a
// half-written key.
bool PhonemeKey::FromString(const char* text) {
    if (!text)
        return false;
    while (IsBlank(*text))
        ++text;
    if (*text == '\0')
        return false;
    char name[256];
    size_t length = 0;
    // Stopping at 255 leaves the last byte of the buffer for the terminator.
    while (length < 255 && text[length] != '\0' && !IsBlank(text[length])) {
        name[length] = text[length];
        ++length;
    }
    name[length] = '\0';
    text += length;
    float numbers[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // The first word that is not a number ends the scan without failing it: "AA 0.1 x 0.3" gives
    // fade in 0.1, then hold 0, fade out 0 and target 1.
    for (float& number : numbers)
        if (!ScanFloat(text, number))
            break;
    mPhoneme = Symbol(name);
    mFadeInTime = numbers[0];
    mHoldTime = numbers[1];
    mFadeOutTime = numbers[2];
    mTargetContribution = numbers[3];
    return true;
}

// ---- Description ---------------------------------------------------------------------------------

namespace {

PhonemeKey& Key(void* object) { return *static_cast<PhonemeKey*>(object); }

int32_t SerializeKey(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    const int32_t result = TypeRegistry::DefaultSerialize(object, description, member, userData);
    // A default serialise that does not apply is reported as done; other results pass through.
    return result == eOpNotApplicable ? int32_t(eOpDone) : result;
}

// The return value tells only whether a comparison took place; its outcome goes into mbEqual,
// which is left alone on failure.
int32_t KeyEquivalence(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* data = static_cast<MetaEquivalenceData*>(userData);
    if (!object || !data || !data->mpOther)
        return eOpFailed;
    data->mbEqual = Key(object) == *static_cast<const PhonemeKey*>(data->mpOther);
    return eOpDone;
}

int32_t KeyFromString(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (!object || !userData)
        return eOpFailed;
    return Key(object).FromString(static_cast<const String*>(userData)->c_str()) ? eOpDone : eOpFailed;
}

int32_t KeyToString(void*, TypeDescription*, MemberDescription*, void*) { return eOpFailed; }

} // namespace

TypeDescription* TypeDescriptionGetter<PhonemeKey>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<PhonemeKey> builder(sDescription);
    // Static, like the operation nodes below, so that they outlive this call as the description
    // does.
    static MemberDescription sPhoneme, sFadeIn, sHold, sFadeOut, sTarget;
    QV_META_MEMBER(builder, sPhoneme, PhonemeKey, mPhoneme);
    QV_META_MEMBER(builder, sFadeIn, PhonemeKey, mFadeInTime);
    QV_META_MEMBER(builder, sHold, PhonemeKey, mHoldTime);
    QV_META_MEMBER(builder, sFadeOut, PhonemeKey, mFadeOutTime);
    QV_META_MEMBER(builder, sTarget, PhonemeKey, mTargetContribution);
    static OperationNode sSerialize, sEquivalence, sFromText, sToText;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &SerializeKey)
        .InstallOperation(sEquivalence, eMetaOpEquivalence, &KeyEquivalence)
        .InstallOperation(sFromText, eMetaOpFromString, &KeyFromString)
        .InstallOperation(sToText, eMetaOpToString, &KeyToString);
    return builder.Get();
}
