/*
 * Plays mouth animations on an agent as its phoneme properties change. Property callbacks choose
 * the current table and strike phonemes in it; each table owns a looping controller, a mix
 * animation of shared mixers, and its active and idle phoneme players. UpdateBy moves the active
 * players along a fade-in, hold and fade-out envelope, returns finished ones to the idle map, and
 * deletes tables that are no longer current once they fall silent. The agent has to be set before
 * tables are made, since players are prepared for that agent.
 */
#include "chore/LipSync.h"

#include "animation/AnimationManager.h"
#include "animation/AnimationMixer.h"
#include "animation/PlaybackController.h"
#include "animation/SkeletonPoseValue.h"
#include "chore/PhonemeTable.h"
#include "core/Callbacks/MethodOptimizedImpl.h"
#include "core/FrameClock.h"
#include "meta/HandleReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "meta/TypeDescriptionBuilder.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Node.h"

#include <cmath>

// ---- Keys ----------------------------------------------------------------------------------------

#define QV_LIPSYNC_KEY(Function, Text)                                                                                 \
    const Symbol& Function() {                                                                                         \
        static const Symbol sKey(Text);                                                                                \
        return sKey;                                                                                                   \
    }
// Each key is built on the first call of its getter, so start-up code elsewhere can use one
// whatever order files initialise in.
QV_LIPSYNC_KEY(GetPhonemeKeyName, "Phoneme")
QV_LIPSYNC_KEY(GetPhonemeOverrideKeyName, "Phoneme Override")
QV_LIPSYNC_KEY(GetPhonemeTableKeyName, "Phoneme Table")
QV_LIPSYNC_KEY(GetPhonemeEnableKeyName, "Phoneme Enable")
QV_LIPSYNC_KEY(GetPhonemeBaseAnimationKeyName, "Phoneme Base Animation")
QV_LIPSYNC_KEY(GetMumbleMouthAnimationKeyName, "Mumble Mouth Animation")
#undef QV_LIPSYNC_KEY

namespace {

// The six key Symbols exist from start-up on.
[[maybe_unused]] const bool gKeysBuilt = [] {
    GetPhonemeKeyName();
    GetPhonemeOverrideKeyName();
    GetPhonemeTableKeyName();
    GetPhonemeEnableKeyName();
    GetPhonemeBaseAnimationKeyName();
    GetMumbleMouthAnimationKeyName();
    return true;
}();

// A non-finite envelope field counts as 0, so every envelope ends.
float Finite(float x) { return std::isfinite(x) ? x : 0.0f; }

Ptr<PlaybackController> NewController(const Symbol& name) {
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetName(name);
    return controller;
}

} // namespace

// ---- Phoneme players -----------------------------------------------------------------------------

LipSync::PhonemeState::~PhonemeState() {
    if (mpPhonemeController && !(mpPhonemeController->mFlags & PlaybackController::eNotAdvanced))
        mpPhonemeController->Kill();
    mpPhonemeController = nullptr;
}

// ---- Table players -------------------------------------------------------------------------------

PhonemeTable* LipSync::TableEntry::GetTable() const { return GetTypedHandleObject<PhonemeTable>(mhTable); }

// The parent controller ends first, then the players, and the mixers they feed go last. Active
// states are unlinked before deletion; idle slots may hold null, which delete ignores.
LipSync::TableEntry::~TableEntry() {
    if (mpTableController)
        mpTableController->Kill();
    mpTableController = nullptr;
    while (PhonemeState* state = mActivePhonemes.GetFirst()) {
        mActivePhonemes.Remove(state);
        delete state;
    }
    for (auto& [phoneme, state] : mIdlePhonemes)
        delete state;
    mIdlePhonemes.clear();
    mMixAnimation.ClearValues();
}

void LipSync::TableEntry::Attach(Agent* agent) {
    if (AnimationManager* manager = AnimationManager::GetForAgent(agent, true))
        manager->ApplyAnimation(mpTableController.Get(), &mMixAnimation,
                                AnimationManager::eAnimTargetSkeleton | AnimationManager::eAnimTargetMesh);
    if (mpTableController)
        mpTableController->Play();
}

AnimationMixerBase* LipSync::TableEntry::FindOrMakeMixer(AnimationValueInterfaceBase* value) {
    TypeDescription* valueType = value->GetValueDescription();
    const int32_t kind = value->GetValueKind();
    for (int32_t i = 0; i < mMixAnimation.GetValueCount(); ++i) {
        AnimationValueInterfaceBase* each = mMixAnimation.GetValue(i);
        // Phonemes that animate the same thing share one mixer, which is what lets their envelopes
        // blend; name, type and kind must all agree.
        if (each->mName == value->mName && each->GetValueDescription() == valueType && each->GetValueKind() == kind)
            return each->GetMixer();
    }
    AnimationMixerBase* mixer = CreateAnimationMixer(valueType);
    if (!mixer)
        return nullptr;
    mixer->mName = value->mName;
    mixer->mFlags |= value->mFlags & ~int32_t(kAnimValueHolderOwned);
    mMixAnimation.AddValue(mixer);
    return mixer;
}

LipSync::PhonemeState* LipSync::TableEntry::CreatePhonemeState(const Symbol& phoneme, Agent* agent) {
    PhonemeTable* table = GetTable();
    if (!table)
        return nullptr;
    const String name = table->GetAnimationName(phoneme);
    if (name.empty())
        return nullptr;
    Ptr<PlaybackController> controller = NewController(Symbol(name.c_str()));
    // Parenting lets OnPhonemeEnable act on the table controller alone. The player loops at
    // contribution 0, silent until Update applies an envelope.
    controller->SetParent(mpTableController.Get());
    controller->mFlags |= PlaybackController::eLooping;
    controller->SetContribution(0.0f);
    controller->SetLength(table->GetAnimationLength(phoneme));
    controller->SetPriority(mpTableController ? mpTableController->mPriority : kTablePriority);
    Animation* animation = table->PrepareAnimation(phoneme, agent, controller.Get());
    if (!animation) {
        controller->Kill();
        return nullptr;
    }
    auto* state = new PhonemeState();
    state->mpPhonemeController = controller;
    state->mPhoneme = phoneme;
    SkeletonPoseCompoundValue* compound = nullptr;
    for (int32_t i = 0; i < animation->GetValueCount(); ++i) {
        AnimationValueInterfaceBase* value = animation->GetValue(i);
        // Bone transforms are gathered into one skeleton pose, made when the first one turns up;
        // other values go to mixers of their own. An animation with 20 bone tracks and 1 other
        // value gives two mixer entries.
        if (value->GetValueKind() == eValueKindNodeTransform) {
            if (!compound) {
                compound = new SkeletonPoseCompoundValue();
                compound->mName = Symbol("SkeletonPose");
                compound->SetValueKind(eValueKindSkeletonPose);
                compound->mFlags |= kAnimValueHolderOwned;
            }
            compound->AddValue(value, 1.0f);
            continue;
        }
        if (AnimationMixerBase* mixer = FindOrMakeMixer(value))
            mixer->AddEntry(controller.Get(), value, GetAnimationMixerUnitWeights());
    }
    if (compound) {
        AnimationMixerBase* mixer = FindOrMakeMixer(compound);
        // Without an entry nobody holds the compound, so it is deleted here; an accepted one
        // belongs to its entry through kAnimValueHolderOwned.
        if (!mixer || !mixer->AddEntry(controller.Get(), compound, GetAnimationMixerUnitWeights()))
            delete compound;
    }
    return state;
}

LipSync::PhonemeState* LipSync::TableEntry::Strike(const Symbol& phoneme, Agent* agent) {
    PhonemeState* state = nullptr;
    auto found = mIdlePhonemes.find(phoneme);
    if (found != mIdlePhonemes.end()) {
        state = found->second;
        mIdlePhonemes.erase(found);
        if (!state)
            return nullptr;
    } else {
        // Reached also while the same phoneme is still active, as active players are not in the
        // idle map; the new player then overlaps the old one.
        state = CreatePhonemeState(phoneme, agent);
        if (!state)
            return nullptr;
    }
    state->mpPhonemeController->Play();
    mActivePhonemes.PushBack(state);
    return state;
}

float LipSync::EnvelopeAt(float t, float a, float h, float d, float l) {
    float u, c3, c2, c1, c0;
    if (t < a) {
        u = t / a;
        c3 = -l, c2 = 1.5f * l, c1 = 0.5f * l, c0 = 0.0f;
    } else if (t < a + h) {
        u = (t - a) / h;
        c3 = 0.0f, c2 = -0.5f * l, c1 = 0.5f * l, c0 = l;
    } else {
        u = (t - a - h) / d;
        c3 = l, c2 = -1.5f * l, c1 = -0.5f * l, c0 = l;
    }
    u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
    return std::fma(std::fma(std::fma(c3, u, c2), u, c1), u, c0);
}

void LipSync::TableEntry::Update(float dt) {
    PhonemeState* state = mActivePhonemes.GetFirst();
    while (state) {
        // Read before Retire, which unlinks the state from this list.
        PhonemeState* next = mActivePhonemes.GetNext(state);
        const float a = state->mFadeInTime, h = state->mHoldTime, d = state->mFadeOutTime;
        const float total = (a + d) + h;
        const float t = state->mElapsedTime;
        if (t < total) {
            state->mpPhonemeController->SetContribution(EnvelopeAt(t, a, h, d, state->mTargetContribution));
            state->mElapsedTime = t + dt;
        }
        // The negated test also retires a state whose time has become NaN, and one with an empty
        // envelope retires on its first update.
        if (!(state->mElapsedTime < total))
            Retire(state);
        state = next;
    }
}

void LipSync::TableEntry::Retire(PhonemeState* state) {
    mActivePhonemes.Remove(state);
    PlaybackController* controller = state->mpPhonemeController.Get();
    // Stopped, not killed, so Strike can play the same controller again.
    controller->Stop();
    state->mElapsedTime = state->mFadeInTime = state->mHoldTime = state->mFadeOutTime = 0.0f;
    state->mTargetContribution = 0.0f;
    controller->SetContribution(0.0f);
    controller->SetPriority(kTablePriority);
    mIdlePhonemes.emplace(state->mPhoneme, state);
}

// ---- The module ----------------------------------------------------------------------------------

LipSync::LipSync() = default; // the periodic base links it into the list

LipSync::LipSync(const LipSync& other) : LipSync() {
    // The enable flag has to be copied before SetAgent, whose callbacks may already create table
    // players that read it.
    mNextPriority = other.mNextPriority;
    mCurrentKey = other.mCurrentKey;
    mbPhonemesEnabled = other.mbPhonemesEnabled;
    SetAgent(other.mAgent.Get());
    // Copied again because those callbacks may have replaced the key.
    mCurrentKey = other.mCurrentKey;
    for (const auto& [name, entry] : other.mTables) {
        // Tables made by the callbacks are kept. The others are rebuilt from their handles, so
        // phonemes sounding in the source do not carry over.
        if (mTables.find(name) != mTables.end())
            continue;
        TableEntry* mine = CreateTableEntry(entry->mhTable);
        if (!mine)
            continue;
        mTables[name] = mine;
        mine->Attach(mAgent.Get());
    }
    if (other.mCurrentTable) {
        // The source's pointer names an entry it owns, so the copy looks up its own one by name.
        auto found = mTables.find(other.mCurrentTable->mhTable.GetObjectName());
        mCurrentTable = found != mTables.end() ? found->second : nullptr;
    }
}

LipSync::~LipSync() {
    mCurrentTable = nullptr;
    for (auto& [name, entry] : mTables)
        delete entry;
    mTables.clear();
    ClearAgent();
    PlaybackController::PurgeUnreferenced();
} // the periodic base unlinks it

void LipSync::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    if (!agent || !agent->GetNode() || !AgentDerivesFromTemplate(agent, moduleTemplate))
        return;
    auto* module = new LipSync();
    module->SetAgent(agent);
    agent->GetNode()->AddObjData<LipSync>(module, Symbol());
}

void LipSync::ClearAgent() {
    // The property set would otherwise go on calling this module after it has left the agent.
    if (Agent* agent = mAgent.Get())
        if (PropertySet* set = agent->GetProps())
            set->RemoveAllCallbacks(this);
    mAgent = nullptr;
}

void LipSync::SetAgent(Agent* agent) {
    ClearAgent();
    mAgent = agent;
    PropertySet* set = agent ? agent->GetProps() : nullptr;
    if (!set)
        return;
    using KeyCallback = MethodOptimizedImpl<LipSync, void(const PhonemeKey&)>;
    set->AddKeyCallback(GetPhonemeKeyName(), new KeyCallback(this, &LipSync::OnPhoneme));
    set->AddKeyCallback(GetPhonemeOverrideKeyName(), new KeyCallback(this, &LipSync::OnPhoneme));
    set->AddKeyCallback(GetPhonemeTableKeyName(),
                        new MethodOptimizedImpl<LipSync, void(Handle<PhonemeTable>)>(this, &LipSync::OnPhonemeTable));
    set->AddKeyCallback(GetPhonemeEnableKeyName(),
                        new MethodOptimizedImpl<LipSync, void(bool)>(this, &LipSync::OnPhonemeEnable));
    // Applies the values already in the properties at once, so a table set before the module
    // existed is picked up.
    set->CallAllCallbacks(this);
}

void LipSync::OnPhoneme(const PhonemeKey& key) {
    mCurrentKey = key;
    if (!mCurrentTable)
        return;
    PhonemeState* state = mCurrentTable->Strike(key.mPhoneme, mAgent.Get());
    if (!state)
        return;
    state->mElapsedTime = 0.0f;
    state->mFadeInTime = Finite(key.mFadeInTime);
    state->mHoldTime = Finite(key.mHoldTime);
    state->mFadeOutTime = Finite(key.mFadeOutTime);
    state->mTargetContribution = Finite(key.mTargetContribution);
    // Priorities step on with each strike, which sets overlapping phonemes apart by order;
    // UpdateBy returns to the first value once none is active.
    state->mpPhonemeController->SetPriority(mNextPriority);
    mNextPriority += kPriorityStep;
}

void LipSync::OnPhonemeTable(Handle<PhonemeTable> table) {
    const String& name = table.GetObjectName();
    if (mCurrentTable && mCurrentTable->mhTable.GetObjectName() == name)
        return;
    // A handle with no table switches off new strikes; players already active fade out, and
    // UpdateBy then deletes their table.
    if (!GetTypedHandleObject(table)) {
        mCurrentTable = nullptr;
        return;
    }
    auto found = mTables.find(name);
    if (found != mTables.end()) {
        mCurrentTable = found->second;
        return;
    }
    TableEntry* entry = CreateTableEntry(table);
    if (!entry)
        return;
    mTables[name] = entry;
    mCurrentTable = entry;
    entry->Attach(mAgent.Get());
}

void LipSync::OnPhonemeEnable(bool enabled) {
    if (enabled == mbPhonemesEnabled)
        return;
    mbPhonemesEnabled = enabled;
    // Envelopes keep running while disabled, so enabling again joins them midway. Tables created
    // later read the flag in CreateTableEntry.
    for (auto& [name, entry] : mTables)
        entry->mpTableController->SetContribution(enabled ? 1.0f : 0.0f);
}

LipSync::TableEntry* LipSync::CreateTableEntry(const Handle<PhonemeTable>& table) {
    PhonemeTable* object = GetTypedHandleObject(table);
    if (!object)
        return nullptr;
    auto* entry = new TableEntry();
    entry->mpTableController = NewController(Symbol(table.GetObjectName().c_str()));
    PlaybackController* controller = entry->mpTableController.Get();
    controller->SetLength(1.0f);
    controller->SetContribution(mbPhonemesEnabled ? 1.0f : 0.0f);
    controller->mFlags |= PlaybackController::eLooping;
    controller->SetPriority(kTablePriority);
    // Has to precede the loop, as CreatePhonemeState gets the table through this handle, and its
    // parent and priority from the controller.
    entry->mhTable = table;
    Set<Symbol> phonemes;
    object->CollectPhonemes(phonemes);
    // Building a player per phoneme now spares the first strike the work; failures are stored as
    // null.
    for (const Symbol& phoneme : phonemes)
        entry->mIdlePhonemes.emplace(phoneme, entry->CreatePhonemeState(phoneme, mAgent.Get()));
    return entry;
}

void LipSync::Update() { UpdateBy(FrameClock::GetFrameTime()); }

void LipSync::UpdateBy(float dt) {
    // Updating before counting lets a table whose last phoneme has just ended go in the same
    // frame. The current table stays even when silent, keeping its idle players.
    for (auto& [name, entry] : mTables)
        entry->Update(dt);
    int32_t active = 0;
    for (auto it = mTables.begin(); it != mTables.end();) {
        const int32_t n = it->second->GetActiveCount();
        active += n;
        if (it->second != mCurrentTable && n == 0) {
            delete it->second;
            it = mTables.erase(it);
        } else {
            ++it;
        }
    }
    // Restarting here keeps the priority from climbing for as long as the module lives.
    if (active == 0)
        mNextPriority = kFirstPhonemePriority;
}

// ---- Description ---------------------------------------------------------------------------------

TypeDescription* TypeDescriptionGetter<LipSync>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<LipSync> builder(sDescription);
    static MemberDescription sKey;
    QV_META_MEMBER(builder, sKey, LipSync, mCurrentKey);
    return builder.Get();
}
