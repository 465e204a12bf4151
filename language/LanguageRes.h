#pragma once
// One localised line of the newer language system ("lang" record) and the proxy that names a line
// by id.
//
// A record lives inside a LanguageDB, keyed by its mID, and carries its localised variants (speaker
// prefix, text, and the LocalizeInfo each is for); with flag 0x40 the one resolved variant stands
// for all of them. Its lip-sync animation and voice are named explicitly or after the id (the alias
// when there is one).
//
// A record is also reachable as a resource of its own, "<id>.lang": loading that name finds the
// record inside whichever database holds it. The object cache then points at the record in place:
// the record keeps a counted reference to that cache record (non-purgable while exposed) and, when
// it is cleared or destroyed, lets it go again (purgable, marked for reload, object detached), so
// nothing keeps pointing into a dead record. The type's delete function frees nothing.
//
// Locking a record's cache record keeps loaded every dialog graph whose database holds the line; the
// record remembers the graphs it locked and unlocks exactly those. Main thread only.
#include "core/DCArray.h"
#include "core/Flags.h"
#include "core/String.h"
#include "language/LocalizeInfo.h"
#include "meta/RegisteredTypes.h"
#include "meta/TypeName.h"
#include "meta/resource/Handle.h"

#include <cstdint>
#include <vector>

class Animation;
class LanguageDB;

struct LanguageResLocal {
    String mPrefix;
    String mText;
    LocalizeInfo mLocalInfo;
};

class LanguageRes {
public:
    // Named bits of mFlags (the type's flag table), and the unnamed one.
    enum : uint32_t {
        kFlagSynthesized = 0x1,
        kFlagLipsyncIgnoreText = 0x2,
        kFlagHideSubtitles = 0x4,
        kFlagIsVoiced = 0x8,
        kFlagIsSilent = 0x10,
        kFlagNoAnim = 0x20,
        kFlagResolvedLocalData = 0x40, // mResolvedLocalData is the only variant
    };
    static constexpr const char* kExtension = "lang";
    static constexpr float kOverrideEpsilon = 0.000001f;

    static uint32_t MakeID(uint32_t project, int32_t database, int32_t line) {
        return MakeLanguageResID(project, database, line);
    }
    static void SplitID(uint32_t id, int32_t& project, int32_t& database, int32_t& line) {
        SplitLanguageResID(id, project, database, line);
    }
    // "<id>.lang", the id in unsigned decimal.
    static String MakeResourceName(uint32_t id);
    // The id of a ".lang" name: its leading decimal digits (none: 0) as a checked 32-bit number;
    // false when out of range (no id).
    static bool ParseResourceName(const String& name, uint32_t& id);

    LanguageRes() = default;
    // Copies every member and shares the cache record (a counted reference of its own).
    LanguageRes(const LanguageRes& other);
    LanguageRes& operator=(const LanguageRes& other);
    ~LanguageRes();

    // Lets the cache record go, then back to the construction defaults.
    void Clear();

    // The variant for exactly that selector (the resolved one with flag 0x40), or null.
    const LanguageResLocal* FindLocalData(const LocalizeInfo& info) const;
    // The best-scoring variant, the earlier on ties; any variant beats none, so a record with
    // variants always answers one.
    const LanguageResLocal* FindBestLocalData(const LocalizeInfo& info) const;
    const String& GetPrefix(const LocalizeInfo& info, bool exact) const;
    // An empty chosen text is reported at level 2 and answered as it is.
    const String& GetText(const LocalizeInfo& info, bool exact) const;

    // None with "No Anim"; the stored handle; else "<id or alias>.anm" (not tested for existence).
    Handle<Animation> GetAnimation() const;
    // The stored handle; else "<id or alias>.wav"; with onlyIfPresent, the (empty) stored handle when
    // that sound can be had neither loaded nor by loading.
    Handle<SoundData> GetVoiceData(bool onlyIfPresent) const;
    // The override (from a silent acting command when "Is Silent"), else the voice's length, else the
    // timed-text rule over the best variant's text.
    float GetLength(const LocalizeInfo& info);
    void UpdateLengthOverride(const LocalizeInfo& info);

    // The cache record this record is exposed through (set-handle-object-info), made non-purgable; null lets go.
    void SetResourceInfo(HandleObjectInfo* info);
    HandleObjectInfo* GetResourceInfo() const { return mResourceInfo.GetHandleObjectInfo(); }
    void ReleaseResourceInfo();

    // The lock and unlock operations: lock (or unlock exactly what the lock took) the dialog
    // graphs whose databases hold mID.
    void Lock();
    void Unlock();
    int32_t GetLockedDialogCount() const { return int32_t(mLockedDialogs.size()); }

    uint32_t mID = 0;
    uint32_t mIDAlias = 0;
    Handle<Animation> mhAnimation;
    Handle<SoundData> mhVoiceData;
    DCArray<LanguageResLocal> mLocalData;
    float mLengthOverride = 0.0f;
    LanguageResLocal mResolvedLocalData;
    Flags mFlags;

private:
    void ReleaseLocks();

    HandleBase mResourceInfo;
    std::vector<HandleBase> mLockedDialogs; // each holds one lock count
};

// A line named by id (0: none); it resolves through LanguageDB::FindLanguageRes on every question,
// so a language switch shows at the next call.
class LanguageResProxy {
public:
    LanguageResProxy() = default;
    explicit LanguageResProxy(uint32_t id) : mID(id) {}
    LanguageResProxy(const LanguageResProxy&) = default;
    LanguageResProxy& operator=(const LanguageResProxy&) = default;
    ~LanguageResProxy() { mID = 0; }

    // Null at once for id 0; info receives the current selector of the database found.
    LanguageRes* GetLanguageRes(LocalizeInfo& info, bool followAlias) const;
    const String& GetPrefix(bool followAlias) const;
    const String& GetText(bool followAlias) const;
    // The record's flags, or a static 0.
    const Flags& GetFlags(bool followAlias) const;

    uint32_t mID = 0;
};

QV_TYPE_NAME(LanguageResLocal, "LanguageResLocal");
QV_TYPE_NAME(LanguageResProxy, "LanguageResProxy");
QV_DECLARE_TYPE_DESCRIPTION(LanguageResLocal);
QV_DECLARE_TYPE_DESCRIPTION(LanguageResProxy);

// LanguageRes's own description (the start-up list's entry "LanguageRes").
TypeDescription* GetLanguageResDescription();
