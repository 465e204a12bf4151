/*
 * Holds the handling of a value that names either an animation or a chore, and exposes it to
 * generic code through type-system operations. The flag mbLocked records whether lock counts are
 * owed, and code that replaces the handles settles those counts while the old records can still be
 * reached. Name queries work from the handles' stored names, while object queries resolve the
 * handles. The functions near the end check their raw pointers, cast to the pair and forward to
 * its methods, and the last function installs them in one static description.
 */
#include "animation/AnimOrChore.h"

#include "core/ConsoleGuards.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/resource/HandleObjectInfo.h"

#include <cstring>

namespace {

// The extension a type's resources carry, or the given default while the type is a placeholder.
const char* TypeExtension(TypeDescription* type, const char* fallback) {
    return type && type->mpExtension ? type->mpExtension : fallback;
}

// A handle without a record is passed over, so callers can give both halves of a pair without
// testing which one is set.
void ModifyLock(const HandleBase& handle, int32_t delta) {
    if (HandleObjectInfo* info = handle.GetHandleObjectInfo())
        info->ModifyLockCount(delta);
}

} // namespace

// ---- Copies and locks ------------------------------------------------------------------------------

AnimOrChore::AnimOrChore(const AnimOrChore& other) : mhAnim(other.mhAnim), mhChore(other.mhChore) {
    // The source's flag is not copied with the handles: mbLocked starts false here, so Lock really
    // adds this copy's own counts and then sets the flag.
    if (other.mbLocked)
        Lock();
}

// The new records are shared (and locked) before the old ones are let go, so a count never touches
// 0 when both pairs name the same resource.
AnimOrChore& AnimOrChore::operator=(const AnimOrChore& other) {
    // The locals below would carry even a self-assignment through; returning early spares the
    // count changes.
    if (this == &other)
        return *this;
    // These local handles keep hold of the new records while Clear empties this pair. With both
    // pairs locked on one record its count goes from 2 to 3 here and back to 2 in Clear.
    const Handle<Animation> animation(other.mhAnim);
    const Handle<Chore> chore(other.mhChore);
    const bool lock = other.mbLocked;
    if (lock) {
        ModifyLock(animation, 1);
        ModifyLock(chore, 1);
    }
    // Clear must still see the old mbLocked, because that flag tells it whether the old records
    // are owed a decrement.
    Clear();
    mhAnim = animation;
    mhChore = chore;
    // Set directly instead of through Lock: the counts were already raised above, and Lock would
    // raise them a second time.
    mbLocked = lock;
    return *this;
}

AnimOrChore::~AnimOrChore() { Clear(); }

// Changes the counts but not mbLocked, so each caller has to keep the flag in step itself. It can
// be const because the change lands in the records, not in the pair.
void AnimOrChore::AddLocks(int32_t delta) const {
    ModifyLock(mhAnim, delta);
    ModifyLock(mhChore, delta);
}

void AnimOrChore::Clear() {
    if (mbLocked) {
        // Has to come before the handles are emptied: AddLocks finds the records through them, and
        // afterwards the counts could no longer be lowered.
        AddLocks(-1);
        mbLocked = false;
    }
    mhAnim.Clear();
    mhChore.Clear();
}

// Locking an empty pair raises no count but still sets the flag, so a later SetAnimation or
// SetChore locks the record it brings in.
void AnimOrChore::Lock() {
    if (mbLocked)
        return;
    AddLocks(1);
    mbLocked = true;
}

void AnimOrChore::SetAnimation(const Handle<Animation>& animation) {
    const Handle<Animation> keep(animation); // the argument may be our own handle
    if (mbLocked) {
        // The new record is locked before the old ones are unlocked, so setting the same animation
        // again takes its count from 1 to 2 and back to 1, not through 0. mbLocked stays true
        // throughout.
        ModifyLock(keep, 1);
        AddLocks(-1);
    }
    // Both handles are emptied, not just mhAnim, which is what keeps at most one of them set.
    mhAnim.Clear();
    mhChore.Clear();
    mhAnim = keep;
}

// Works as SetAnimation does, with the same lock order and the same local copy against an argument
// that aliases mhChore.
void AnimOrChore::SetChore(const Handle<Chore>& chore) {
    const Handle<Chore> keep(chore);
    if (mbLocked) {
        ModifyLock(keep, 1);
        AddLocks(-1);
    }
    mhAnim.Clear();
    mhChore.Clear();
    mhChore = keep;
}

void AnimOrChore::SetFromName(const String& name) {
    // Clear also resets the lock flag, so a locked pair comes out of this call unlocked;
    // SetAnimation and SetChore carry the lock over instead.
    Clear();
    const String extension = name.GetExtension();
    if (extension == TypeExtension(::GetTypeDescription<Chore>(), "chore"))
        mhChore.SetObject(name);
    else if (extension == TypeExtension(::GetTypeDescription<Animation>(), "anm"))
        mhAnim.SetObject(name);
}

// ---- Queries ---------------------------------------------------------------------------------------

String AnimOrChore::GetName() const {
    // Decided by name, not by whether the animation resolves: a pair whose animation cannot be
    // loaded still answers the animation's name here, while GetObject moves on to the chore.
    const String& animation = mhAnim.GetObjectName();
    return animation.empty() ? mhChore.GetObjectName() : animation;
}

// Two empty pairs count as the same resource, since both names are empty; the lock state plays no
// part.
bool AnimOrChore::IsSameResource(const AnimOrChore& other) const { return GetName() == other.GetName(); }

bool AnimOrChore::IsValid() const { return GetObject() != nullptr; }

Animation* AnimOrChore::GetAnimation() const { return GetTypedHandleObject(mhAnim); }

// The bare pointer does not tell which kind of object it is; GetObjectTypeDescription makes the
// same choice and gives the matching description.
void* AnimOrChore::GetObject() const {
    if (Animation* animation = GetTypedHandleObject(mhAnim))
        return animation;
    return GetTypedHandleObject(mhChore);
}

// A chore's length comes from its type's get-length operation.
float AnimOrChore::GetLength() const {
    if (Animation* animation = GetTypedHandleObject(mhAnim))
        return animation->mLength;
    void* chore = GetTypedHandleObject(mhChore);
    if (!chore)
        return 0.0f;
    TypeDescription* type = ::GetTypeDescription<Chore>();
    MetaOperation getLength = type->GetOperation(eMetaOpGetLength);
    float length = 0.0f;
    // A missing or failed operation counts as length 0. The variable also starts at 0, so an
    // operation that succeeds without writing gives 0 too.
    if (!getLength || getLength(chore, type, nullptr, &length) == eOpFailed)
        return 0.0f;
    return length;
}

TypeDescription* AnimOrChore::GetObjectTypeDescription() const {
    return GetTypedHandleObject(mhAnim) ? ::GetTypeDescription<Animation>() : ::GetTypeDescription<Chore>();
}

bool AnimOrChore::LoadDependentResources() const {
    const HandleBase* used;
    TypeDescription* handleType;
    // The handle is picked by its name and not by resolving it, so an animation that fails to load
    // is reported as a failure instead of being passed over for the chore.
    if (!mhAnim.GetObjectName().empty()) {
        used = &mhAnim;
        handleType = ::GetTypeDescription<Handle<Animation>>();
    } else if (!mhChore.GetObjectName().empty()) {
        used = &mhChore;
        handleType = ::GetTypeDescription<Handle<Chore>>();
    } else {
        return true;
    }
    // The operation receives the address of the HandleBase part as if it were the whole handle, so
    // that base has to stay at the start of Handle<T>.
    void* object = const_cast<HandleBase*>(used);
    MetaOperation load = handleType->GetOperation(eMetaOpLoadDependentResources);
    if (load && load(object, handleType, nullptr, nullptr) != eOpFailed)
        return true;
    // The name is fetched just for the message; when the handle type has no such operation, the
    // message shows an empty name.
    String name;
    if (MetaOperation getName = handleType->GetOperation(eMetaOpGetObjectName))
        getName(object, handleType, nullptr, &name);
    ConsoleReport(kConsoleLevelError, nullptr, "\"%s\": Failed to load all dependant resources.", name.c_str());
    return false;
}

void AnimOrChore::PreloadAsync(float time) const {
    // A true answer implies that the handle has a record, so the record can be used without
    // another null test. An animation that is set but does not exist gives way to the chore.
    if (HandleResourceExists(mhAnim))
        mhAnim.GetHandleObjectInfo()->PreloadAsync(time);
    else if (!mhChore.IsNull())
        mhChore.GetHandleObjectInfo()->PreloadAsync(time);
}

bool HandleResourceExists(const HandleBase& handle) {
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (!info)
        return false;
    if (info->GetObject())
        return true;
    // These marks are tested before eLoadFailed, so a record carrying one of them together with
    // the failure mark still counts as existing.
    if (info->mFlags & (HandleObjectInfo::eLoaded | HandleObjectInfo::eUnloadedByCache | HandleObjectInfo::eExists |
                        HandleObjectInfo::eKeepInCache))
        return true;
    if (info->mFlags & HandleObjectInfo::eLoadFailed)
        return false;
    return info->CheckExists();
}

// ---- Description -----------------------------------------------------------------------------------

namespace {

// The operations receive untyped memory; the caller must have ruled out null and must pass an
// AnimOrChore.
AnimOrChore& Pair(void* object) { return *static_cast<AnimOrChore*>(object); }

int32_t ConvertPair(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    auto* data = static_cast<MetaConvertFromData*>(userData);
    if (!object || !data || !data->mpSource)
        return eOpFailed;
    // Types are told apart by the address of their description, which works because each type has
    // a single one.
    if (data->mpSourceDescription == ::GetTypeDescription<Handle<Animation>>()) {
        Pair(object).SetAnimation(*static_cast<const Handle<Animation>*>(data->mpSource));
        return eOpDone;
    }
    if (data->mpSourceDescription == ::GetTypeDescription<Handle<Chore>>()) {
        Pair(object).SetChore(*static_cast<const Handle<Chore>*>(data->mpSource));
        return eOpDone;
    }
    // Sources other than the two handle types go to the default conversion, with the arguments
    // unchanged.
    MetaOperation fallback = GetDefaultMetaOperation(eMetaOpConvertFrom);
    return fallback ? fallback(object, description, member, userData) : eOpFailed;
}

int32_t PairToString(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (!object || !userData)
        return eOpFailed;
    *static_cast<String*>(userData) = Pair(object).GetName();
    return eOpDone;
}

int32_t PairFromString(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (!object || !userData)
        return eOpFailed;
    // A name with an unknown extension still answers eOpDone; the pair is then simply empty.
    Pair(object).SetFromName(*static_cast<const String*>(userData));
    return eOpDone;
}

int32_t PairEquivalence(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* data = static_cast<MetaEquivalenceData*>(userData);
    if (!object || !data || !data->mpOther)
        return eOpFailed;
    // Written only when both sides are present; on the failure path above mbEqual keeps the value
    // the caller gave it.
    data->mbEqual = Pair(object).IsSameResource(*static_cast<const AnimOrChore*>(data->mpOther));
    return eOpDone;
}

int32_t PairLoadDependents(void* object, TypeDescription*, MemberDescription*, void*) {
    return object && Pair(object).LoadDependentResources() ? eOpDone : eOpFailed;
}

int32_t PairPreload(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (!object)
        return eOpFailed;
    float time = 0.0f;
    // The time is copied byte by byte, so userData needs no float alignment; without userData the
    // time is 0.
    if (userData)
        std::memcpy(&time, userData, sizeof(time));
    Pair(object).PreloadAsync(time);
    return eOpDone;
}

} // namespace

TypeDescription* BuildAnimOrChoreDescription() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<AnimOrChore> builder(sDescription, kTypeIntrinsic);
    // Static, like the operation nodes below, so that they live as long as the static description
    // that the builder ties them to.
    static MemberDescription sAnim, sChore;
    QV_META_MEMBER(builder, sAnim, AnimOrChore, mhAnim);
    QV_META_MEMBER(builder, sChore, AnimOrChore, mhChore);
    static OperationNode sConvert, sToText, sFromText, sEquivalence, sDependents, sPreload;
    // Note the last entry: eMetaOpReportHandles is answered by PairPreload, which reads the
    // operation's data as a float time.
    builder.InstallOperation(sConvert, eMetaOpConvertFrom, &ConvertPair)
        .InstallOperation(sToText, eMetaOpToString, &PairToString)
        .InstallOperation(sFromText, eMetaOpFromString, &PairFromString)
        .InstallOperation(sEquivalence, eMetaOpEquivalence, &PairEquivalence)
        .InstallOperation(sDependents, eMetaOpLoadDependentResources, &PairLoadDependents)
        .InstallOperation(sPreload, eMetaOpReportHandles, &PairPreload);
    return builder.Get();
}
