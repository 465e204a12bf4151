/*
 * Holds the older language records, the database that owns them by id, and the proxy that caches
 * one record's text. One process-wide handle names the current database; proxies look their id up
 * through it, and switching it also switches the open localisation and the game language. A record
 * can be exposed through a cache record that points straight at it in the map, so records are
 * detached before their database is dropped or replaced. Lengths come from a silent line's acting
 * command, the voice or the text size, in that order.
 */
#include "language/LanguageDatabase.h"

#include "animation/Animation.h"
#include "chore/ActingCommand.h"
#include "core/ConsoleGuards.h"
#include "engine/GameEngine.h"
#include "language/PlatformSoundServices.h"
#include "language/LanguageDB.h"
#include "language/TextMarkup.h"
#include "script/ScriptObject.h"

#include <cctype>
#include <cstdint>

namespace {

// Never destroyed: a record may outlive the pools at exit.
Handle<LanguageDatabase>& Current() {
    static auto* sCurrent = new Handle<LanguageDatabase>();
    return *sCurrent;
}

// Works on a copy because RemoveExtension edits in place: "english.langdb" gives "english" and the
// caller's name stays whole.
String WithoutExtension(const String& name) {
    String bare = name;
    bare.RemoveExtension();
    return bare;
}

} // namespace

// ---- LanguageResource ----------------------------------------------------------------------------

String LanguageResource::MakeResourceName(int32_t id) {
    String name = String::FromInt(id);
    name += ".";
    name += kExtension;
    return name;
}

// Parsing stops at the first non-digit, so "12.langres" gives 12 and a name without digits gives 0
// with true. On false, id is left unwritten.
bool LanguageResource::ParseResourceName(const String& name, int32_t& id) {
    const char* text = name.c_str();
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        // Tested on each digit so a long run cannot overflow the 64-bit value. The limit is one
        // above INT32_MAX to let "-2147483648" through; "+2147483648" also passes here but is
        // refused by the range test after the sign is applied.
        if (value > int64_t(INT32_MAX) + 1)
            return false;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return false;
    id = int32_t(value);
    return true;
}

// mpLipsyncAnimation is left out on purpose: the destructor deletes it, so two records sharing the
// pointer would delete it twice. The cache record is shared, but its object pointer still names
// the record it was set for.
LanguageResource::LanguageResource(const LanguageResource& other)
    : mId(other.mId), mPrefix(other.mPrefix), mText(other.mText), mhAnimation(other.mhAnimation),
      mhVoiceData(other.mhVoiceData), mShared(other.mShared), mAllowSharing(other.mAllowSharing),
      mbNoAnim(other.mbNoAnim), mFlags(other.mFlags), mResourceName(other.mResourceName), mLength(other.mLength),
      mbLengthComputed(other.mbLengthComputed), mResourceInfo(other.mResourceInfo) {}

// The target keeps its own mpLipsyncAnimation, which assignment neither copies nor deletes.
LanguageResource& LanguageResource::operator=(const LanguageResource& other) {
    if (this == &other)
        return *this;
    mId = other.mId;
    mPrefix = other.mPrefix;
    mText = other.mText;
    mhAnimation = other.mhAnimation;
    mhVoiceData = other.mhVoiceData;
    mShared = other.mShared;
    mAllowSharing = other.mAllowSharing;
    mbNoAnim = other.mbNoAnim;
    mFlags = other.mFlags;
    mResourceName = other.mResourceName;
    mLength = other.mLength;
    mbLengthComputed = other.mbLengthComputed;
    // Released only when the two differ. If both already share one cache record, releasing it here
    // could clear the object pointer that exposes this very record.
    if (other.mResourceInfo.GetHandleObjectInfo() != mResourceInfo.GetHandleObjectInfo()) {
        ReleaseResourceInfo();
        mResourceInfo = other.mResourceInfo;
    }
    return *this;
}

LanguageResource::~LanguageResource() {
    // A script object handed out for this record reads as null from now on, never dangles.
    if (Ptr<ScriptObject> record = ScriptObject::Find(this)) {
        record->SetObject(nullptr, nullptr);
        ScriptObject* released = record.Get();
        record.Release();
        released->Release();
    }
    // Must happen while the record still exists, so that a cache record pointing here is cleared
    // before the memory goes away.
    ReleaseResourceInfo();
    delete mpLipsyncAnimation;
}

void LanguageResource::SetText(const String& text) {
    mText = text;
    LanguageDatabase::NormaliseLineEnds(mText);
    mText.TrimWhitespace();
    mbLengthComputed = false;
}

void LanguageResource::SetAnimation(const Handle<Animation>& animation) {
    mhAnimation = animation;
    mbLengthComputed = false;
}

void LanguageResource::SetVoiceData(const Handle<SoundData>& voice) {
    mhVoiceData = voice;
    mbLengthComputed = false;
}

void LanguageResource::SetShared(bool shared) {
    mShared = shared;
    mbLengthComputed = false;
}

// Unlike the voice, the "<id>.anm" handle is returned without checking that such an animation
// exists.
Handle<Animation> LanguageResource::GetAnimation() const {
    if (mbNoAnim)
        return Handle<Animation>();
    if (!mhAnimation.GetObjectName().empty())
        return mhAnimation;
    return Handle<Animation>(String::FromInt(mId) + ".anm");
}

Handle<SoundData> LanguageResource::GetVoiceData() const {
    if (!mhVoiceData.GetObjectName().empty())
        return mhVoiceData;
    String name = String::FromInt(mId);
    name.SetExtension("wav");
    Handle<SoundData> voice(name);
    return voice.HasObject() ? voice : mhVoiceData;
}

// Only the silent-line result is cached. Voice and text lengths are worked out on every call, so
// they follow the current voice handle and timed-text settings.
float LanguageResource::GetLength() {
    if (mFlags.Test(kFlagIsSilent) && !mbLengthComputed) {
        mLength = -1.0f;
        DCArray<String> spans;
        ExtractDelimitedSpans(mText, spans, kActingOpen, kActingClose);
        for (String& span : spans) {
            span.TrimWhitespace();
            ActingCommand command;
            ParseActingCommand(command, span, mPrefix);
            // Other acting commands are passed over; the first silent one ends the search, even
            // when it carries no positive "linelength".
            if (command.mKind != ActingCommand::eKindSilent)
                continue;
            float length = 0.0f;
            if (command.GetFloat(String("linelength"), length) && length > 0.0f)
                mLength = length;
            break;
        }
        // Set even when no length was found, so the text is not parsed again until a setter or a
        // read clears the flag. mLength is then -1 and the voice or text rule below answers.
        mbLengthComputed = true;
    }
    if (mLength > 0.0f)
        return mLength;
    Handle<SoundData> voice = GetVoiceData();
    if (SoundData* sound = voice.Get())
        return PlatformSoundServices::Get().GetSoundDataLength(sound);
    const float minimum = GameEngine::GetTimedTextMinSeconds();
    // With, say, 0.05 seconds per letter and a minimum of 2, a text of size 30 gives 1.5 and so
    // returns 2, while one of size 60 returns 3.
    const float length = float(mText.size()) * GameEngine::GetTimedTextSecondsPerLetter();
    return length > minimum ? length : minimum;
}

// The early return matters: releasing first would detach the same cache record that is about to be
// set.
void LanguageResource::SetResourceInfo(HandleObjectInfo* info) {
    if (info == mResourceInfo.GetHandleObjectInfo())
        return;
    ReleaseResourceInfo();
    mResourceInfo.SetObjectInfo(info);
}

void LanguageResource::ReleaseResourceInfo() {
    HandleObjectInfo* info = mResourceInfo.GetHandleObjectInfo();
    if (!info)
        return;
    // Copies share the cache record, so only the record it really points at may clear it. A copy
    // that goes away just drops its own handle.
    if (info->GetObject() == this) {
        info->SetObject(nullptr);
        info->MarkForReload();
    }
    mResourceInfo.Clear();
}

// The name and length are not stored members, so they are rebuilt here; the name needs mId to have
// been read already.
void LanguageResource::OnRead() {
    mResourceName = MakeResourceName(mId);
    mbLengthComputed = false;
    mLength = -1.0f;
}

// ---- LanguageDatabase ----------------------------------------------------------------------------

LanguageDatabase::~LanguageDatabase() { DetachRecords(); }

LanguageResource* LanguageDatabase::GetResource(int32_t id) {
    auto found = mLanguageResources.find(id);
    return found == mLanguageResources.end() ? nullptr : &found->second;
}

// All the tests run on one record before the next is tried, so a voice match on record 5 wins over
// an animation match on record 9. "12.anm" also finds record 12 when that record stores no handle.
// A number of 0 switches the id test off.
LanguageResource* LanguageDatabase::FindResourceByName(const String& name) {
    int32_t number = 0;
    if (!LanguageResource::ParseResourceName(name, number))
        number = 0;
    for (auto& [id, record] : mLanguageResources) {
        if (record.mhAnimation.GetObjectName() == name || record.mhVoiceData.GetObjectName() == name ||
            (number != 0 && number == record.mId))
            return &record;
    }
    return nullptr;
}

LanguageResource* LanguageDatabase::AddResource(int32_t) { return nullptr; }

// Can be repeated without effect, since a released record no longer holds a cache record.
void LanguageDatabase::DetachRecords() {
    for (auto& [id, record] : mLanguageResources)
        record.ReleaseResourceInfo();
}

void LanguageDatabase::NormaliseLineEnds(String& text) {
    // Pairs go first; replacing single "\r" first would turn "\r\n" into two line ends.
    text.ReplaceAll(String("\r\n"), String("\n"));
    text.ReplaceAll(String("\r"), String("\n"));
}

const Handle<LanguageDatabase>& LanguageDatabase::GetCurrent() { return Current(); }

LanguageDatabase* LanguageDatabase::GetCurrentDatabase() { return Current().Get(); }

void LanguageDatabase::SetCurrent(const String& name) {
    Handle<LanguageDatabase> wanted;
    if (!name.empty())
        wanted.SetObject(name);
    // Compares cache records, not names, so asking for the current database again neither closes
    // nor reopens anything.
    if (wanted.GetHandleObjectInfo() == Current().GetHandleObjectInfo())
        return;
    // Has to run before the handle is replaced, because it reads the old handle to learn which
    // localisation to close and which records to detach. An empty name, or one that does not
    // resolve, therefore still ends the old database's turn.
    ClearCurrent();
    Current() = wanted;
    LanguageDatabase* database = Current().Get();
    if (!database)
        return;
    String localization = WithoutExtension(Current().GetObjectName());
    GameEngine::SetLocalizationOpen(localization, true);
    Current().GetHandleObjectInfo()->SetNonPurgable(true);
    SetGameLanguage(WithoutExtension(name));
}

void LanguageDatabase::ClearCurrent() {
    Handle<LanguageDatabase>& current = Current();
    if (LanguageDatabase* database = current.Get()) {
        String localization = WithoutExtension(current.GetObjectName());
        GameEngine::SetLocalizationOpen(localization, false);
        database->DetachRecords();
    }
    // Done outside the block above, so the mark is also lifted when the handle has a cache record
    // but no loaded database.
    if (HandleObjectInfo* info = current.GetHandleObjectInfo())
        info->SetNonPurgable(false);
    current.Clear();
}

// ---- LanguageResourceProxy -----------------------------------------------------------------------

void LanguageResourceProxy::CopyFrom(const LanguageResource* record) {
    // A missing record resets the cached fields to their defaults and keeps only the id, so a
    // later refresh can still find the record.
    if (!record) {
        *this = LanguageResourceProxy(mLangID);
        return;
    }
    mPrefix = record->mPrefix;
    mText = record->mText;
    mShared = record->mShared;
    mAllowSharing = record->mAllowSharing;
    mhAnimation = record->mhAnimation;
    mhVoiceData = record->mhVoiceData;
    mbNoAnim = record->mbNoAnim;
    mFlags = uint32_t(record->mFlags.mFlags);
}

void LanguageResourceProxy::Refresh() {
    LanguageDatabase* database = LanguageDatabase::GetCurrentDatabase();
    if (!database) {
        ConsoleReport(kConsoleLevelError, nullptr, "language record %d: no current language database", mLangID);
        return;
    }
    CopyFrom(database->GetResource(mLangID));
}

// Unlike Refresh, an id missing from the database leaves the cached text as it was instead of
// blanking it.
void LanguageResourceProxy::RefreshFrom(const Handle<LanguageDatabase>& handle) {
    LanguageDatabase* database = handle.Get();
    if (!database)
        database = LanguageDatabase::GetCurrentDatabase();
    if (!database) {
        ConsoleReport(kConsoleLevelError, nullptr, "language record %d: no language database", mLangID);
        return;
    }
    if (LanguageResource* record = database->GetResource(mLangID))
        CopyFrom(record);
}

// The reference is to the proxy's own cache, so its content changes with the next refresh.
const String& LanguageResourceProxy::GetPrefix(bool refresh) {
    if (refresh)
        Refresh();
    return mPrefix;
}

const String& LanguageResourceProxy::GetText(bool refresh) {
    if (refresh)
        Refresh();
    return mText;
}

LanguageResource* LanguageResourceProxy::GetResource() const {
    LanguageDatabase* database = LanguageDatabase::GetCurrentDatabase();
    return database ? database->GetResource(mLangID) : nullptr;
}
