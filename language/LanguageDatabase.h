#pragma once
// The older language database ("langdb" resource): LanguageResource records keyed by a plain int id,
// each the speaker prefix and text of one language with its lip-sync animation, voice and flags.
//
// Exactly one database is current: the one named by the preference "Game Language Database". A
// record is reachable as a resource of its own through "<id>.langres", which resolves in the current
// database, pointing at the record in place. Such cache records are detached (object cleared,
// marked for reload) when the database stops being current and when a record dies, so a handle
// resolves in the new database after a switch and nothing points into a dead one.
//
// Stored form: the default member form; the record map is a signed count and (key, record) pairs in
// key order, a record its members in order (the owned animation pointer stores nothing). Counts are
// checked against the bytes left. Main thread only.
#include "core/Flags.h"
#include "core/ListNode.h"
#include "core/Map.h"
#include "core/String.h"
#include "meta/RegisteredTypes.h"
#include "meta/TypeName.h"
#include "meta/resource/Handle.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Animation;

class LanguageResource {
public:
    enum : uint32_t {
        kFlagSynthesized = 0x1,
        kFlagLipsyncIgnoreText = 0x2,
        kFlagHideSubtitles = 0x4,
        kFlagIsVoiced = 0x8,
        kFlagIsSilent = 0x10,
    };
    static constexpr const char* kExtension = "langres";

    // "<id>.langres", the id in signed decimal.
    static String MakeResourceName(int32_t id);
    // The id of a ".langres" name: leading blanks, a sign and decimal digits as a checked 32-bit
    // number (none: 0, atoi's rule); false when out of range.
    static bool ParseResourceName(const String& name, int32_t& id);

    LanguageResource() = default;
    // Everything but the owned animation (the copy has none); the cache record is shared.
    LanguageResource(const LanguageResource& other);
    LanguageResource& operator=(const LanguageResource& other);
    // Deletes the owned animation and lets the cache record go.
    ~LanguageResource();

    String GetPrefix() const { return mPrefix; }
    String GetText() const { return mText; }
    int32_t GetID() const { return mId; }
    bool GetShared() const { return mShared; }
    bool GetAllowSharing() const { return mAllowSharing; }
    const String& GetResourceName() const { return mResourceName; }

    // Line ends normalised and white space trimmed; each setter forgets the computed length.
    void SetText(const String& text);
    void SetAnimation(const Handle<Animation>& animation);
    void SetVoiceData(const Handle<SoundData>& voice);
    void SetShared(bool shared);

    // None with mbNoAnim; the stored handle; else "<id>.anm".
    Handle<Animation> GetAnimation() const;
    // The stored handle; else "<id>.wav" when that sound can be had; else the (empty) stored one.
    Handle<SoundData> GetVoiceData() const;
    // A silent line's acting command (cached), else the voice's length, else the timed-text rule.
    float GetLength();

    // The cache record exposing this record ("<id>.langres"); detached on release.
    void SetResourceInfo(HandleObjectInfo* info);
    void ReleaseResourceInfo();
    // Called after a read: the resource name from mId, the computed length forgotten.
    void OnRead();

    int32_t mId = 0;
    String mPrefix;
    String mText;
    Handle<Animation> mhAnimation;
    Handle<SoundData> mhVoiceData;
    bool mShared = false;
    bool mAllowSharing = true;
    bool mbNoAnim = false;
    Animation* mpLipsyncAnimation = nullptr; // owned; nothing here sets it
    Flags mFlags;

private:
    String mResourceName;
    float mLength = -1.0f;
    bool mbLengthComputed = false;
    HandleBase mResourceInfo;
};

class LanguageDatabase : public ListNode<LanguageDatabase, 0> {
public:
    using RecordMap = Map<int32_t, LanguageResource>;
    static constexpr const char* kExtension = "langdb";

    LanguageDatabase() = default;
    LanguageDatabase(const LanguageDatabase& other) = default;
    LanguageDatabase& operator=(const LanguageDatabase& other) = default;
    ~LanguageDatabase();

    LanguageResource* GetResource(int32_t id);
    // The first record in id order whose stored animation, else stored voice, is named exactly so,
    // else whose id is the name's leading non-zero number; null when none.
    LanguageResource* FindResourceByName(const String& name);
    // Adding records at run time is not offered: always null (callers check).
    LanguageResource* AddResource(int32_t id);
    // Detaches every record's cache record.
    void DetachRecords();

    const String& GetName() const { return mName; }
    void SetName(const String& name) { mName = name; }

    // "\r\n" becomes "\n", then any other "\r" becomes "\n".
    static void NormaliseLineEnds(String& text);

    // The current database; SetCurrent does nothing for the current one's name, else clears the
    // current one, then makes the named one current (its localisation opened, kept loaded, the game
    // language switched to its name). ClearCurrent closes the localisation, lets the record be
    // purged again and detaches the records that pointed into it.
    static const Handle<LanguageDatabase>& GetCurrent();
    static LanguageDatabase* GetCurrentDatabase();
    static void SetCurrent(const String& name);
    static void ClearCurrent();

    // The whole "langdb" file; empty when it cannot be written.
    std::vector<uint8_t> WriteFileBytes();
    // Replaces the records with the file's; false, the database emptied, when the stream is refused.
    bool ReadFileBytes(const uint8_t* data, size_t size, const char* name);

    RecordMap mLanguageResources;

private:
    String mName;
};

// Caches a record's text: refreshed from the current database on demand.
class LanguageResourceProxy {
public:
    LanguageResourceProxy() = default;
    explicit LanguageResourceProxy(int32_t id) : mLangID(id) {}

    void Refresh();
    // With a database that does not resolve, the current one; neither: a level-0 line, cache kept.
    void RefreshFrom(const Handle<LanguageDatabase>& database);
    const String& GetPrefix(bool refresh);
    const String& GetText(bool refresh);
    LanguageResource* GetResource() const;
    bool IsValid() const { return GetResource() != nullptr; }

    int32_t mLangID = -1;

private:
    void CopyFrom(const LanguageResource* record);

    String mPrefix;
    String mText;
    bool mShared = false;
    bool mAllowSharing = false;
    bool mbNoAnim = false;
    uint32_t mFlags = 0;
    Handle<Animation> mhAnimation;
    Handle<SoundData> mhVoiceData;
};

QV_TYPE_NAME(LanguageResourceProxy, "LanguageResourceProxy");
QV_DECLARE_TYPE_DESCRIPTION(LanguageResourceProxy);

TypeDescription* GetLanguageDatabaseDescription();
TypeDescription* GetLanguageResourceDescription();
