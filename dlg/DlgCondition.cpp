/*
 * Implements dialog conditions in two halves: stored conditions, which a set owns, copies and
 * streams by their own type, and instances, which carry the state of one run.
 * DlgConditionSetInstance makes and activates one instance per stored condition, then evaluates,
 * pauses and resumes them together. An instance reaches its condition through mCondition at each
 * use and copes with the condition being gone. Timed instances add up time only while they are
 * evaluated. Input instances take their answer from a shared table keyed by instance id, which is
 * set from outside through SetInputState.
 */
#include "dlg/DlgCondition.h"

#include "core/AbsoluteClock.h"
#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "core/FrameClock.h"
#include "core/Map.h"
#include "dlg/DlgChild.h"
#include "dlg/DlgNode.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/SymbolReflection.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "scene/Scene.h"

namespace {

// A stored condition takes at least its type Symbol's bytes.
constexpr uint32_t kStoredConditionBytes = 12;

// A function static is made on first use, so it is ready however early another static asks for it.
// Input instances and PassOverIDs draw from this one generator.
UID::Generator& InputIDs() {
    static UID::Generator sGenerator;
    return sGenerator;
}

// Holds one entry per living input instance: the constructor adds it and the destructor removes
// it.
Map<int32_t, bool>& InputStates() {
    static Map<int32_t, bool> sStates;
    return sStates;
}

// The whole object of a condition, copied through its own type description.
DlgCondition* CloneCondition(DlgCondition* source) {
    // A null source and a type that makes no object both end in a null answer, which the set's
    // assignment leaves out.
    TypeDescription* type = source ? source->GetTypeDescription() : nullptr;
    void* whole = type ? type->New() : nullptr;
    if (!whole)
        return nullptr;
    // New hands out an object that is already constructed, so it is destroyed in place before the
    // copy is built in the same memory. Copying over it without this step would skip its
    // destructor.
    type->Destroy(whole);
    type->CopyConstruct(whole, dynamic_cast<void*>(source));
    return static_cast<DlgCondition*>(type->CastToBase(whole, GetTypeDescription<DlgCondition>()));
}

} // namespace

// ---- Stored side ----------------------------------------------------------------------------------

DlgConditionInstance* DlgConditionRule::CreateInstance() { return new DlgConditionInstanceRule(this); }
// The caller owns the new instance. It refers back to this condition and takes no copy of the
// duration.
DlgConditionInstance* DlgConditionTime::CreateInstance() { return new DlgConditionInstanceTime(this); }
DlgConditionInstance* DlgConditionInput::CreateInstance() { return new DlgConditionInstanceInput(this); }

TypeDescription* DlgConditionRule::GetTypeDescription() const { return ::GetTypeDescription<DlgConditionRule>(); }
TypeDescription* DlgConditionTime::GetTypeDescription() const { return ::GetTypeDescription<DlgConditionTime>(); }
TypeDescription* DlgConditionInput::GetTypeDescription() const { return ::GetTypeDescription<DlgConditionInput>(); }
TypeDescription* DlgConditionSet::GetTypeDescription() const { return ::GetTypeDescription<DlgConditionSet>(); }

DlgConditionSet::DlgConditionSet(const DlgConditionSet& other) { *this = other; }

// A condition that cannot be cloned is left out, so the copy can be shorter than its source.
// Assigning a set to itself must return early, since there is nothing to replace.
DlgConditionSet& DlgConditionSet::operator=(const DlgConditionSet& other) {
    if (this == &other)
        return *this;
    std::vector<DlgCondition*> copies;
    copies.reserve(other.mConditions.size());
    for (DlgCondition* condition : other.mConditions) {
        if (DlgCondition* copy = CloneCondition(condition))
            copies.push_back(copy);
    }
    // The old conditions go only once the clones are complete. The swap then moves the pointers
    // over, and the emptied vector is dropped with the local variable.
    ClearConditions();
    mConditions.swap(copies);
    return *this;
}

DlgConditionSet::~DlgConditionSet() { ClearConditions(); }

// The set takes ownership and later deletes the condition, so it must come from new and belong to
// no other set. Null is not stored, which is why the loops over the set need no test.
DlgCondition* DlgConditionSet::AddCondition(DlgCondition* condition) {
    if (condition)
        mConditions.push_back(condition);
    return condition;
}

void DlgConditionSet::ClearConditions() {
    for (DlgCondition* condition : mConditions)
        delete condition;
    mConditions.clear();
}

// Reading replaces what the set held, where DlgChildSet appends. It ends with either all the
// stored conditions or an empty set.
int32_t DlgConditionSet::MetaSerialize(void* object, TypeDescription*, MemberDescription*, void* userData) {
    auto* set = static_cast<DlgConditionSet*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!set || !stream)
        return eOpFailed;
    if (stream->IsWriting()) {
        uint32_t count = uint32_t(set->mConditions.size());
        stream->SerializeCount(count);
        for (DlgCondition* condition : set->mConditions) {
            if (!WriteDlgPolymorphic(*stream, dynamic_cast<void*>(condition), condition->GetTypeDescription()))
                return eOpFailed;
        }
        return stream->HasError() ? eOpFailed : eOpDone;
    }
    set->ClearConditions();
    uint32_t count = 0;
    if (!stream->SerializeCount(count, kStoredConditionBytes))
        return eOpFailed;
    TypeDescription* base = ::GetTypeDescription<DlgCondition>();
    for (uint32_t i = 0; i < count; ++i) {
        void* whole = nullptr;
        TypeDescription* type = nullptr;
        auto* condition = static_cast<DlgCondition*>(ReadDlgPolymorphic(*stream, base, &whole, &type));
        if (!condition) {
            // whole is set only if the object was read but gave no DlgCondition part. It is not in
            // the set yet, so ClearConditions would miss it.
            if (whole)
                type->Delete(whole);
            // A set read only in part is no set: nothing of it stays.
            set->ClearConditions();
            return eOpFailed;
        }
        set->mConditions.push_back(condition);
    }
    return eOpDone;
}

// ---- Running side ---------------------------------------------------------------------------------

bool DlgConditionInstanceRule::Evaluate(const Ptr<DlgContext>&) {
    // The cast gives null both for a condition that is gone and for one of another class, and the
    // answer is then false. Unlike the other two kinds, this one does not look at the active or
    // paused state.
    auto* rule = dynamic_cast<DlgConditionRule*>(mCondition.Get());
    return rule && rule->mRule.Evaluate();
}

// Starts inactive, so no time counts until SetActive(true) sets the starting tick.
DlgConditionInstanceTime::DlgConditionInstanceTime(DlgCondition* condition)
    : DlgConditionInstance(condition), mLastTick(AbsoluteClock::GetTicks()) {
    mbActive = false;
}

DlgConditionTime* DlgConditionInstanceTime::GetTime() const {
    return dynamic_cast<DlgConditionTime*>(mCondition.Get());
}

// Has a side effect: each call adds the time since the last one to mElapsed, all of it at the
// scales in force now. Say 2 seconds have passed, both scales are 0.5 and mElapsed is 2.5. The
// step is 2 * 0.5 * 0.5 = 0.5, mElapsed becomes 3.0, and a condition of 3 seconds holds.
bool DlgConditionInstanceTime::Evaluate(const Ptr<DlgContext>&) {
    if (!mbActive || mbPaused)
        return false;
    DlgConditionTime* time = GetTime();
    // An indefinite duration never holds, and its elapsed time does not advance either.
    if (!time || time->mDurationClass == DlgConditionTime::eIndefinitely)
        return false;
    const uint64_t now = AbsoluteClock::GetTicks();
    const uint64_t ticks = now - mLastTick;
    mLastTick = now;
    // The product is formed in double because a float cannot hold large tick counts exactly.
    float step = float(double(ticks) * GetSecondsPerTick()) * FrameClock::GetTimeScale();
    // Only the first visible scene's scale counts. With no visible scene the step keeps the frame
    // clock's scale alone.
    if (Scene* scene = Scene::GetFirstVisibleScene())
        step *= scene->GetTimeScale();
    mElapsed += step;
    return mElapsed >= time->mSeconds;
}

// Activating an instance that is already active starts its time over. Deactivating keeps mElapsed,
// though the next activation clears it. A pause is not lifted by either.
void DlgConditionInstanceTime::SetActive(bool active) {
    mbActive = active;
    if (active) {
        mLastTick = AbsoluteClock::GetTicks();
        mElapsed = 0.0f;
    }
}

void DlgConditionInstanceTime::Pause() {
    // The time up to the pause counts.
    Evaluate(Ptr<DlgContext>());
    // Must come after Evaluate, which returns at once when paused and would then lose the time
    // since the last call. For the same reason a second Pause adds nothing.
    mbPaused = true;
}

// Moving the tick to now leaves the paused span out, while mElapsed carries on from where it was.
// Without a preceding Pause this would drop the time since the last Evaluate.
void DlgConditionInstanceTime::Resume() {
    mbPaused = false;
    mLastTick = AbsoluteClock::GetTicks();
}

// The figure is as of the last Evaluate, not of this moment. It is not clamped, so 3 seconds with
// 3.5 elapsed gives -0.5. An indefinite condition answers 10000, and GetDuration's -1 is what
// tells it apart from a long one.
float DlgConditionInstanceTime::GetTimeRemaining() {
    DlgConditionTime* time = GetTime();
    if (!time)
        return 0.0f;
    if (time->mDurationClass == DlgConditionTime::eIndefinitely)
        return 10000.0f;
    return time->mSeconds - mElapsed;
}

float DlgConditionInstanceTime::GetDuration() {
    DlgConditionTime* time = GetTime();
    if (!time || time->mDurationClass == DlgConditionTime::eIndefinitely)
        return -1.0f;
    return time->mSeconds;
}

// The state begins as false, so the condition cannot hold before SetInputState is called with this
// instance's id.
DlgConditionInstanceInput::DlgConditionInstanceInput(DlgCondition* condition)
    : DlgConditionInstance(condition), UID::Owner(InputIDs()) {
    InputStates()[GetUniqueID()] = false;
}

// The destructor body runs before the UID::Owner part is destroyed, so the id can still be asked
// for here.
DlgConditionInstanceInput::~DlgConditionInstanceInput() { InputStates().erase(GetUniqueID()); }

// Reading does not use the state up: it holds until SetInputState sets it back to false. A pause
// is not looked at.
bool DlgConditionInstanceInput::Evaluate(const Ptr<DlgContext>&) {
    // A condition deleted meanwhile never holds.
    if (!mbActive || !mCondition.Get())
        return false;
    auto found = InputStates().find(GetUniqueID());
    return found != InputStates().end() && found->second;
}

void DlgConditionInstanceInput::SetInputState(int32_t id, bool value) {
    // Uses find, since [] would add an entry for an unknown id. A late call for an instance
    // already gone therefore has no effect.
    auto found = InputStates().find(id);
    if (found != InputStates().end())
        found->second = value;
}

bool DlgConditionInstanceInput::HasInputState(int32_t id) { return InputStates().find(id) != InputStates().end(); }

size_t DlgConditionInstanceInput::GetInputStateCount() { return InputStates().size(); }

// Draws as many ids as the set has input conditions, the number of input instances a
// DlgConditionSetInstance would make from it, without making any. A set of one rule and two inputs
// draws two.
void DlgConditionInstanceInput::PassOverIDs(const DlgConditionSet& set) {
    for (DlgCondition* condition : set.mConditions) {
        if (dynamic_cast<DlgConditionInput*>(condition))
            InputIDs().GetNextUniqueID(true);
    }
}

// A null set gives no instances, and EvaluateAll then answers true. The instances follow the order
// of the stored conditions; a condition added to the set later gets none here.
DlgConditionSetInstance::DlgConditionSetInstance(DlgConditionSet* set) {
    if (!set)
        return;
    mInstances.reserve(set->mConditions.size());
    for (DlgCondition* condition : set->mConditions) {
        DlgConditionInstance* instance = condition->CreateInstance();
        // Needed above all for timed conditions, whose instances start inactive and would
        // otherwise never hold.
        instance->SetActive(true);
        mInstances.push_back(instance);
    }
}

DlgConditionSetInstance::~DlgConditionSetInstance() {
    for (DlgConditionInstance* instance : mInstances)
        delete instance;
}

// All instances must hold, and an empty set does. The walk stops at the first that fails, so a
// timed instance behind it is not asked. Its time is not lost: its next Evaluate covers the whole
// gap.
bool DlgConditionSetInstance::EvaluateAll(const Ptr<DlgContext>& asker) {
    for (DlgConditionInstance* instance : mInstances) {
        if (!instance->Evaluate(asker))
            return false;
    }
    return true;
}

// Gives -1 and false without an input condition. With several, each one after the first is
// reported and the last wins: ids 4 and 7 give one report and 7.
bool DlgConditionSetInstance::GetInputID(int32_t& id) const {
    id = -1;
    bool found = false;
    for (DlgConditionInstance* instance : mInstances) {
        auto* input = dynamic_cast<DlgConditionInstanceInput*>(instance);
        if (!input)
            continue;
        if (found)
            ConsoleReport(kConsoleLevelError, kConsoleCategoryDlgSystem, "a condition set holds two input conditions");
        id = input->GetUniqueID();
        found = true;
    }
    return found;
}

// remaining and total are written only when a timed condition is found, so the caller must check
// the answer or set them beforehand. With several timed conditions the last one's values stay.
bool DlgConditionSetInstance::GetTimeInfo(int32_t& id, float& remaining, float& total) const {
    id = -1;
    bool found = false;
    for (DlgConditionInstance* instance : mInstances) {
        auto* time = dynamic_cast<DlgConditionInstanceTime*>(instance);
        if (!time)
            continue;
        if (found)
            ConsoleReport(kConsoleLevelError, kConsoleCategoryDlgSystem, "a condition set holds two timed conditions");
        id = time->GetUniqueID();
        remaining = time->GetTimeRemaining();
        total = time->GetDuration();
        found = true;
    }
    return found;
}

// A timed instance first counts its time up to now, so pausing can carry it past its duration. Its
// Evaluate still answers false until ResumeAll.
void DlgConditionSetInstance::PauseAll() {
    for (DlgConditionInstance* instance : mInstances)
        instance->Pause();
}

void DlgConditionSetInstance::ResumeAll() {
    for (DlgConditionInstance* instance : mInstances)
        instance->Resume();
}

// ---- Type descriptions ----------------------------------------------------------------------------

TypeDescription* TypeDescriptionGetter<DlgCondition>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgCondition> builder(sDescription);
    static MemberDescription sID;
    QV_META_BASE(builder, sID, DlgCondition, DlgObjIDOwner);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<DlgConditionRule>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgConditionRule> builder(sDescription);
    static MemberDescription sBase, sRule;
    QV_META_BASE(builder, sBase, DlgConditionRule, DlgCondition);
    QV_META_MEMBER(builder, sRule, DlgConditionRule, mRule);
    return builder.Get();
}

// mSeconds has a meaning only when mDurationClass is not eIndefinitely, so the two are described
// together.
TypeDescription* TypeDescriptionGetter<DlgConditionTime>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgConditionTime> builder(sDescription);
    static MemberDescription sBase, sClass, sSeconds;
    QV_META_BASE(builder, sBase, DlgConditionTime, DlgCondition);
    QV_META_MEMBER(builder, sClass, DlgConditionTime, mDurationClass);
    QV_META_MEMBER(builder, sSeconds, DlgConditionTime, mSeconds);
    return builder.Get();
}

// Only the base is described. Whether the input has been given is run-time state in the shared
// table and no part of the stored condition.
TypeDescription* TypeDescriptionGetter<DlgConditionInput>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgConditionInput> builder(sDescription);
    static MemberDescription sBase;
    QV_META_BASE(builder, sBase, DlgConditionInput, DlgCondition);
    return builder.Get();
}

// The vector of conditions is not described as a member. MetaSerialize handles it, because each
// entry has to be stored with its own type.
TypeDescription* TypeDescriptionGetter<DlgConditionSet>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<DlgConditionSet> builder(sDescription);
    static OperationNode sSerialize;
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &DlgConditionSet::MetaSerialize);
    return builder.Get();
}
