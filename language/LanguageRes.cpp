/*
 * Works out what a language line says, which animation and voice it uses and how long it lasts,
 * falling back step by step when a value is not stored. A record also holds two kinds of outside
 * state: the cache record it is exposed through and the dialogs it locked. Clearing, destruction
 * and a change of cache record all pass through ReleaseResourceInfo, which gives up both. The
 * proxy keeps just an id and looks its record up on each call, taking the selector from the
 * database that was found.
 */
#include "language/LanguageRes.h"

#include "animation/Animation.h"
#include "chore/ActingCommand.h"
#include "core/ConsoleGuards.h"
#include "engine/GameEngine.h"
#include "language/PlatformSoundServices.h"
#include "language/LanguageDB.h"
#include "language/TextMarkup.h"
#include "script/DlgServices.h"

#include <cerrno>
#include <cstdlib>

namespace {

// Lives for the whole program, so GetFlags can return a reference even when there is no record.
const Flags kNoFlags;

// The name of a record's derived resource: the alias when there is one, else the id.
String DerivedName(uint32_t id, uint32_t alias, const char* extension) {
    // Id 5001 with alias 4000 and "anm" gives "4000.anm"; with alias 0 it gives "5001.anm".
    String name = String::FromUInt(alias != 0 ? alias : id);
    name += ".";
    name += extension;
    return name;
}

} // namespace

// The alias is passed as 0 because this name must lead back to the record itself, not to the line
// it borrows from.
String LanguageRes::MakeResourceName(uint32_t id) { return DerivedName(id, 0, kExtension); }

// atoi's reading (leading blanks, then digits; none reads 0) without its overflow: a number past 32
// bits names no id.
bool LanguageRes::ParseResourceName(const String& name, uint32_t& id) {
    const char* text = name.c_str();
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    // A minus sign is not accepted, so "-5" stops before its first digit and reads as 0.
    if (*text == '+')
        ++text;
    // The value is checked after each digit, so it is at most 4294967295 before the next
    // multiplication and cannot overflow 64 bits. "4294967295.lang" passes; "4294967296.lang" is
    // refused at its last digit, with id left untouched.
    uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + uint64_t(*text - '0');
        if (value > 0xFFFFFFFFull)
            return false;
    }
    id = uint32_t(value);
    return true;
}

// mLockedDialogs is left out on purpose: each entry stands for a lock count the source took, and a
// copied entry would give that count back twice.
LanguageRes::LanguageRes(const LanguageRes& other)
    : mID(other.mID), mIDAlias(other.mIDAlias), mhAnimation(other.mhAnimation), mhVoiceData(other.mhVoiceData),
      mLocalData(other.mLocalData), mLengthOverride(other.mLengthOverride),
      mResolvedLocalData(other.mResolvedLocalData), mFlags(other.mFlags), mResourceInfo(other.mResourceInfo) {}

LanguageRes& LanguageRes::operator=(const LanguageRes& other) {
    if (this == &other)
        return *this;
    mID = other.mID;
    mIDAlias = other.mIDAlias;
    mhAnimation = other.mhAnimation;
    mhVoiceData = other.mhVoiceData;
    mLocalData = other.mLocalData;
    mLengthOverride = other.mLengthOverride;
    mResolvedLocalData = other.mResolvedLocalData;
    mFlags = other.mFlags;
    // When both sides share the same cache record, this record keeps it and its own dialog locks.
    // Otherwise the old one is released before the new one is taken. Changing mID earlier does not
    // matter, since the unlock uses the remembered handles and not the id.
    if (other.mResourceInfo.GetHandleObjectInfo() != mResourceInfo.GetHandleObjectInfo()) {
        ReleaseResourceInfo();
        mResourceInfo = other.mResourceInfo;
    }
    return *this;
}

LanguageRes::~LanguageRes() { ReleaseResourceInfo(); }

void LanguageRes::Clear() {
    // Must come before the assignment: with no cache record on either side, operator= skips the
    // release and the dialog locks would stay.
    ReleaseResourceInfo();
    *this = LanguageRes();
}

void LanguageRes::SetResourceInfo(HandleObjectInfo* info) {
    // Setting the same record again must not release it, as that would mark it for reload and drop
    // the dialog locks.
    if (info == mResourceInfo.GetHandleObjectInfo())
        return;
    ReleaseResourceInfo();
    mResourceInfo.SetObjectInfo(info);
    if (info)
        info->SetNonPurgable(true);
}

// The cache record goes back to loadable (it finds the record again, wherever it then lives) and the
// dialog graphs this record locked are unlocked: nothing keeps pointing into a dead record.
void LanguageRes::ReleaseResourceInfo() {
    // Done before the null test, so locks are dropped even for a record that has no cache record.
    ReleaseLocks();
    HandleObjectInfo* info = mResourceInfo.GetHandleObjectInfo();
    if (!info)
        return;
    info->SetNonPurgable(false);
    info->MarkForReload();
    // A copied record shares the cache record while the object there may be another one; only the
    // record the cache points at may detach it.
    if (info->GetObject() == this)
        info->SetObject(nullptr);
    mResourceInfo.Clear();
}

const LanguageResLocal* LanguageRes::FindLocalData(const LocalizeInfo& info) const {
    // With the flag set mLocalData is not searched, even if it holds an exact match.
    if (mFlags.Test(kFlagResolvedLocalData))
        return mResolvedLocalData.mLocalInfo == info ? &mResolvedLocalData : nullptr;
    for (const LanguageResLocal& local : mLocalData) {
        if (local.mLocalInfo == info)
            return &local;
    }
    return nullptr;
}

const LanguageResLocal* LanguageRes::FindBestLocalData(const LocalizeInfo& info) const {
    if (mFlags.Test(kFlagResolvedLocalData))
        return &mResolvedLocalData;
    const LanguageResLocal* best = nullptr;
    int32_t bestScore = 0;
    for (const LanguageResLocal& local : mLocalData) {
        const int32_t score = LocalizeInfo::MatchScore(local.mLocalInfo, info);
        // The first variant is taken whatever its score, even a negative one. Scores 2, 5, 5 pick
        // the second variant, since a later one must be strictly better. Null is left only for an
        // empty list.
        if (!best || score > bestScore) {
            best = &local;
            bestScore = score;
        }
    }
    return best;
}

// The reference points into the record or at the shared empty string, so it must not be kept past
// a change to the record.
const String& LanguageRes::GetPrefix(const LocalizeInfo& info, bool exact) const {
    const LanguageResLocal* local = exact ? FindLocalData(info) : FindBestLocalData(info);
    return local ? local->mPrefix : String::EmptyString;
}

const String& LanguageRes::GetText(const LocalizeInfo& info, bool exact) const {
    const LanguageResLocal* local = exact ? FindLocalData(info) : FindBestLocalData(info);
    // A missing variant is answered without a report, unlike a variant whose text is empty.
    if (!local)
        return String::EmptyString;
    if (local->mText.empty())
        ConsoleReport(kConsoleLevelNotice, nullptr, "language line %u: empty text", mID);
    return local->mText;
}

Handle<Animation> LanguageRes::GetAnimation() const {
    // The flag wins even over a stored animation handle.
    if (mFlags.Test(kFlagNoAnim))
        return Handle<Animation>();
    if (!mhAnimation.GetObjectName().empty())
        return mhAnimation;
    return Handle<Animation>(DerivedName(mID, mIDAlias, "anm"));
}

Handle<SoundData> LanguageRes::GetVoiceData(bool onlyIfPresent) const {
    if (!mhVoiceData.GetObjectName().empty())
        return mhVoiceData;
    String name = String::FromUInt(mIDAlias != 0 ? mIDAlias : mID);
    name.SetExtension("wav");
    Handle<SoundData> voice(name);
    // The handle returned here is the stored one with an empty name, so callers can test the name
    // instead of probing the sound again.
    if (onlyIfPresent && !voice.HasObject())
        return mhVoiceData;
    return voice;
}

void LanguageRes::UpdateLengthOverride(const LocalizeInfo& info) {
    // An override already set, positive or negative, is kept, so the text is parsed only while the
    // value is practically zero.
    if (!mFlags.Test(kFlagIsSilent) || mLengthOverride > kOverrideEpsilon || mLengthOverride < -kOverrideEpsilon)
        return;
    const LanguageResLocal* local = FindBestLocalData(info);
    if (!local)
        return;
    DCArray<String> spans;
    ExtractDelimitedSpans(local->mText, spans, kActingOpen, kActingClose);
    for (String& span : spans) {
        span.TrimWhitespace();
        ActingCommand command;
        ParseActingCommand(command, span, String());
        // The first silent command decides. If its length is missing or not positive, the override
        // stays unset and later commands are not looked at.
        if (command.mKind != ActingCommand::eKindSilent)
            continue;
        float length = 0.0f;
        if (command.GetFloat(String("linelength"), length) && length > 0.0f)
            mLengthOverride = length;
        return;
    }
}

float LanguageRes::GetLength(const LocalizeInfo& info) {
    UpdateLengthOverride(info);
    // A negative override is not used as a length and falls through to the voice.
    if (mLengthOverride > 0.0f)
        return mLengthOverride;
    Handle<SoundData> voice = GetVoiceData(true);
    if (SoundData* sound = voice.Get())
        return PlatformSoundServices::Get().GetSoundDataLength(sound);
    const LanguageResLocal* local = FindBestLocalData(info);
    // The whole stored text counts, acting commands included. At 0.05 seconds per letter and a
    // minimum of 1 second, 40 letters give 2 seconds and 10 letters give 1; no variant gives the
    // minimum.
    const float letters = local ? float(local->mText.size()) : 0.0f;
    const float length = letters * GameEngine::GetTimedTextSecondsPerLetter();
    const float minimum = GameEngine::GetTimedTextMinSeconds();
    return length > minimum ? length : minimum;
}

void LanguageRes::Lock() {
    DCArray<LanguageDB*> databases;
    LanguageDB::CollectDatabasesHolding(mID, databases, true);
    for (LanguageDB* database : databases) {
        HandleBase dialog;
        // A dialog that cannot be had is skipped, so each remembered handle matches one count
        // taken.
        if (!DlgServices::Get().FindDlgHandleForLanguageDB(database, dialog) || !dialog.HasObject())
            continue;
        dialog.GetHandleObjectInfo()->ModifyLockCount(1);
        mLockedDialogs.push_back(dialog);
    }
}

void LanguageRes::Unlock() { ReleaseLocks(); }

void LanguageRes::ReleaseLocks() {
    std::vector<HandleBase> locked;
    // The list is emptied before any count drops, so a nested call finds nothing to give back a
    // second time.
    locked.swap(mLockedDialogs);
    for (HandleBase& dialog : locked) {
        if (HandleObjectInfo* info = dialog.GetHandleObjectInfo())
            info->ModifyLockCount(-1);
    }
}

// ---- Proxy ---------------------------------------------------------------------------------------

LanguageRes* LanguageResProxy::GetLanguageRes(LocalizeInfo& info, bool followAlias) const {
    if (mID == 0)
        return nullptr;
    LanguageDB* database = nullptr;
    LanguageRes* record = LanguageDB::FindLanguageRes(mID, &database, followAlias);
    // Callers pass this selector on to pick the variant, so the lookup has to come before any
    // question to the record.
    if (database)
        info = database->GetCurrentLocalizeInfo();
    return record;
}

const String& LanguageResProxy::GetPrefix(bool followAlias) const {
    LocalizeInfo info;
    LanguageRes* record = GetLanguageRes(info, followAlias);
    return record ? record->GetPrefix(info, false) : String::EmptyString;
}

const String& LanguageResProxy::GetText(bool followAlias) const {
    LocalizeInfo info;
    LanguageRes* record = GetLanguageRes(info, followAlias);
    return record ? record->GetText(info, false) : String::EmptyString;
}

const Flags& LanguageResProxy::GetFlags(bool followAlias) const {
    LocalizeInfo info;
    LanguageRes* record = GetLanguageRes(info, followAlias);
    return record ? record->mFlags : kNoFlags;
}
