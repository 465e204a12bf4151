/*
 * Drives the phoneme chores that run under playing voice lines. PlayPhonemes finds or makes the
 * entry for a voice controller, and the entry's SwitchTable looks for a controller already playing
 * the wanted table before PlayTable and BuildChore make one. An agent's table change goes through
 * the same SwitchTable for each entry. Fades are merely started there; UpdateBy has to run every
 * frame to advance them. When a voice ends, OnVoiceEnd empties its entry and nulls
 * mpVoiceController, and that null marks the entry as dead until UpdateBy or a new PlayPhonemes
 * erases it.
 */
#include "chore/LipSync2.h"

#include "animation/AnimOrChore.h"
#include "animation/Animation.h"
#include "animation/Interpolation.h"
#include "animation/KeyframedValue.h"
#include "animation/PhonemeKey.h"
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "chore/LipSync.h"
#include "chore/PhonemeTable.h"
#include "core/Callbacks/MethodOptimizedImpl.h"
#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "core/FrameClock.h"
#include "meta/HandleReflection.h"
#include "meta/PropertySet.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/resource/ObjectCache.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Node.h"

#include <cstring>
#include <vector>

namespace {

// Read through IsEnabled alone; the module's own methods work the same whatever it holds.
bool gbEnabled = false;

using EndCallback = MethodOptimizedImpl<LipSync2::PhonemeAnimationData, void(PlaybackController*)>;

const Symbol& DefaultPhoneme() {
    static const Symbol sDefault("Default");
    return sDefault;
}

// Four keys on a resource's contribution track, when it has one.
struct ContributionKey {
    float mTime;
    float mValue;
    int32_t mTangent;
};

void AddContributionKeys(ChoreResource* resource, const ContributionKey (&keys)[4]) {
    // The cast yields null both for a missing track and for one of another value type, so in
    // either case the resource stays in the chore without these keys.
    auto* track = dynamic_cast<KeyframedValue<float>*>(resource->FindValue(Symbol("contribution")));
    if (!track)
        return;
    for (const ContributionKey& key : keys)
        track->AddKey(key.mTime, key.mValue, key.mTangent);
}

// A resource for the phoneme's table entry (the entry made empty when missing), listed on the chore
// agent with that priority.
ChoreResource* AddPhonemeResource(Chore* chore, ChoreAgent* agent, PhonemeTable* table, const Symbol& phoneme,
                                  int32_t priority) {
    const String name = table->GetEntry(phoneme).mAnimation.GetName();
    const int32_t index = chore->AddResource(name, 0);
    ChoreResource* resource = chore->GetResource(index);
    if (!resource)
        return nullptr;
    agent->AddResourceIndex(index);
    resource->SetPriority(priority);
    return resource;
}

// The factor that squeezes a key's shape to end with the voice; 1 when it fits or has no length.
float SqueezeFactor(float start, float length, float voiceLength) {
    // Written as a negated comparison so that a NaN length also gives 1 and the division below
    // never sees zero.
    if (!(length > 0.0f))
        return 1.0f;
    // A key at 9.5 that lasts 1.0 in a voice of 10.0 gives (10.0 - 9.5) / 1.0 = 0.5.
    return start + length > voiceLength ? (voiceLength - start) / length : 1.0f;
}

} // namespace

bool LipSync2::IsEnabled() { return gbEnabled; }

void LipSync2::SetEnabled(bool enabled) { gbEnabled = enabled; }

bool LipSync2::TableNameLess::operator()(const Handle<PhonemeTable>& a, const Handle<PhonemeTable>& b) const {
    const String& x = a.GetObjectName();
    const String& y = b.GetObjectName();
    const size_t common = x.size() < y.size() ? x.size() : y.size();
    // The bytes decide first and the length breaks a tie, so "ab" sorts before "abc". Two handles
    // whose objects have the same name count as one key in mChoreControllers.
    const int order = common ? std::memcmp(x.data(), y.data(), common) : 0;
    return order != 0 ? order < 0 : x.size() < y.size();
}

// ---- One voice controller ------------------------------------------------------------------------

LipSync2::PhonemeAnimationData::~PhonemeAnimationData() { OnVoiceEnd(nullptr); }

void LipSync2::PhonemeAnimationData::Init(Agent* agent, const Handle<Animation>& animation, PlaybackController* voice) {
    mpVoiceController = voice;
    voice->mEndCallbacks.Add(new EndCallback(this, &PhonemeAnimationData::OnVoiceEnd));
    // A replay on the same controller has added one more callback by now, but keeps the agent and
    // animation of the first call.
    if (mbFilled)
        return;
    mbFilled = true;
    mpAgent = agent;
    mhPhonemeAnimation = animation;
}

PlaybackController* LipSync2::PhonemeAnimationData::FindChoreController(const Handle<PhonemeTable>& table) const {
    if (table.IsNull())
        return nullptr;
    auto found = mChoreControllers.find(table);
    return found != mChoreControllers.end() ? found->second.Get() : nullptr;
}

void LipSync2::PhonemeAnimationData::SwitchTable(const Handle<PhonemeTable>& from, const Handle<PhonemeTable>& to) {
    if (!mpVoiceController)
        return;
    // Both fades start from the contribution in force now, so a switch in the middle of an earlier
    // fade goes on without a jump. The faded-out controller stays in the map, and a switch back to
    // its table finds it again.
    if (PlaybackController* old = FindChoreController(from))
        old->StartFade(true, kFadeKind, kFadeTime, old->GetEffectiveContribution(), 0.0f);
    PlaybackController* next = FindChoreController(to);
    if (!next)
        next = PlayTable(to);
    if (next)
        next->StartFade(true, kFadeKind, kFadeTime, next->GetEffectiveContribution(), 1.0f);
}

PlaybackController* LipSync2::PhonemeAnimationData::PlayTable(const Handle<PhonemeTable>& table) {
    if (!GetTypedHandleObject(table) || !mpVoiceController)
        return nullptr;
    const Handle<Chore> choreHandle = BuildChore(table);
    Chore* chore = GetTypedHandleObject(choreHandle);
    if (!chore)
        return nullptr;
    Map<String, String> rename;
    // BuildChore names its one chore agent "default"; this maps that name to the speaking agent,
    // so a cached chore can serve any agent.
    rename[String("default")] = mpAgent ? mpAgent->GetName() : String();
    Ptr<PlaybackController> controller(new PlaybackController());
    // The parent must be set before the time sync, which reads it.
    controller->SetParent(mpVoiceController.Get());
    controller->SyncTimeToParent();
    if (!chore->CreateInstance(kChorePriority, &rename, controller.Get())) {
        controller->Kill();
        return nullptr;
    }
    // Stored only once the instance exists, so after a failure the next switch to this table tries
    // again.
    mChoreControllers[table] = controller;
    return controller.Get();
}

Handle<Chore> LipSync2::PhonemeAnimationData::BuildChore(const Handle<PhonemeTable>& table) {
    PhonemeTable* phonemes = GetTypedHandleObject(table);
    Animation* voice = GetTypedHandleObject(mhPhonemeAnimation);
    ObjectCache* cache = ObjectCache::Get();
    if (!phonemes || !voice || !cache || !mpVoiceController)
        return Handle<Chore>();
    String name = mhPhonemeAnimation.GetObjectName();
    name += table.GetObjectName();
    name += ".chore";
    // A cached chore is returned as it is: later changes to the table or to the voice's keys do
    // not reach it.
    if (cache->Exists(name))
        return Handle<Chore>(name);

    AnimationValueInterfaceBase* track = voice->FindValue(Symbol("Phoneme"), GetTypeDescription<PhonemeKey>());
    // Called without buffers this just returns the key count, which sizes the vectors for the
    // second call.
    const int32_t count = track ? track->GetKeyData(nullptr, nullptr, nullptr) : 0;
    if (count <= 0)
        return Handle<Chore>();
    // A failed load is reported but does not stop the build.
    if (!phonemes->LoadDependentResources())
        ConsoleReport(kConsoleLevelError, nullptr, "\"%s\": Failed to load all dependant resources.",
                      table.GetObjectName().c_str());
    std::vector<float> times(static_cast<size_t>(count), 0.0f);
    std::vector<PhonemeKey> keys(static_cast<size_t>(count));
    track->GetKeyData(times.data(), nullptr, keys.data());

    // The chore belongs to this function until the cache accepts it, so each failing return from
    // here on has to delete it.
    auto* chore = new Chore();
    chore->mName = name;
    ChoreAgent* agent = chore->GetAgent(chore->AddAgent(String("default")));
    if (!agent) {
        delete chore;
        return Handle<Chore>();
    }
    const float voiceLength = mpVoiceController->mLength;
    // Phonemes start at 1 because the "Default" mouth takes 0 and must lie beneath them.
    int32_t priority = 1;
    float latest = 0.0f;
    float lastHoldEnd = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        const PhonemeKey& key = keys[size_t(i)];
        if (key.mPhoneme == DefaultPhoneme())
            continue;
        const float v = times[size_t(i)];
        // The priority rises only when the time does, so simultaneous keys share one: times 0,
        // 0.2, 0.2, 0.5 get 1, 2, 2, 3.
        if (v > latest) {
            latest = v;
            ++priority;
        }
        ChoreResource* resource = AddPhonemeResource(chore, agent, phonemes, key.mPhoneme, priority);
        if (!resource)
            continue;
        // One factor scales all three phases, so the shape keeps its proportions. With v = 9.5,
        // fade-in 0.2, hold 0.6, fade-out 0.2 and a voice of 10.0, s is 0.5 and the track keys
        // fall at 9.5, 9.6, 9.9 and 10.0.
        const float s = SqueezeFactor(v, key.mFadeInTime + key.mHoldTime + key.mFadeOutTime, voiceLength);
        const float a = v + key.mFadeInTime * s;
        const float b = a + key.mHoldTime * s;
        const float target = key.mTargetContribution;
        AddContributionKeys(resource, {{v, 0.0f, eTangentFlat},
                                       {a, target, eTangentSmooth},
                                       {b, target, eTangentSmooth},
                                       {b + key.mFadeOutTime * s, 0.0f, eTangentFlat}});
        // Each added resource overwrites this, so it ends as the hold end of the last one, not the
        // largest.
        lastHoldEnd = b;
    }
    chore->SetLength(voiceLength);
    if (ChoreResource* mouth = AddPhonemeResource(chore, agent, phonemes, DefaultPhoneme(), 0)) {
        // The mouth closes its ramp where the last hold ends: for t = 3.0 it rises until 0.25,
        // stays at 1 until 2.75 and reaches 0 at 3.0.
        const float t = lastHoldEnd;
        AddContributionKeys(mouth, {{0.0f, 0.0f, eTangentFlat},
                                    {kFadeTime, 1.0f, eTangentFlat},
                                    {t - kFadeTime, 1.0f, eTangentFlat},
                                    {t, 0.0f, eTangentFlat}});
    }
    HandleObjectInfo* info = cache->AddObject(name, chore, GetChoreDescription());
    // Without a filled cache entry nothing else holds the chore, so it is deleted here.
    if (!info || cache->IsEmptyInfo(info)) {
        delete chore;
        return Handle<Chore>();
    }
    return Handle<Chore>(info);
}

void LipSync2::PhonemeAnimationData::OnVoiceEnd(PlaybackController*) {
    // Makes a second call harmless; the destructor relies on this for entries whose voice has
    // already ended.
    if (!mpVoiceController)
        return;
    for (auto& [table, controller] : mChoreControllers)
        ChoreInst::DeleteInstance(ChoreInst::FindForController(controller.Get()));
    mChoreControllers.clear();
    // Every callback of this entry: a voice played twice carries two, and the entry may die first.
    mpVoiceController->mEndCallbacks.RemoveForObject(this);
    // Cleared last, since the callbacks are removed through it. The entry is not erased from
    // mEntries here, because ~LipSync2 calls this while looping over that map.
    mpVoiceController = nullptr;
}

// ---- The module ----------------------------------------------------------------------------------

LipSync2::~LipSync2() {
    // The callback goes first, so no table change can reach the entries while they are being
    // ended.
    SetAgent(nullptr);
    for (auto& [voice, entry] : mEntries)
        entry.OnVoiceEnd(voice);
    mEntries.clear();
    mhPhonemeTable.Clear();
} // the periodic base unlinks it

void LipSync2::CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    if (!agent || !agent->GetNode() || !AgentDerivesFromTemplate(agent, moduleTemplate))
        return;
    auto* module = new LipSync2();
    module->SetAgent(agent);
    agent->GetNode()->AddObjData<LipSync2>(module, Symbol());
}

LipSync2* LipSync2::GetForAgent(Agent* agent) {
    return agent && agent->GetNode() ? agent->GetNode()->GetObjData<LipSync2>(Symbol(), false) : nullptr;
}

void LipSync2::SetAgent(Agent* agent) {
    // The old agent's set must drop its callbacks before mpAgent changes, as they point at this
    // module.
    if (Agent* old = mpAgent.Get())
        if (PropertySet* set = old->GetProps())
            set->RemoveAllCallbacks(this);
    mpAgent = agent;
    // With no agent or no set the module keeps its last table and hears of no further changes.
    PropertySet* set = agent ? agent->GetProps() : nullptr;
    if (!set)
        return;
    set->AddKeyCallback(GetPhonemeTableKeyName(), new MethodOptimizedImpl<LipSync2, void(Handle<PhonemeTable>)>(
                                                      this, &LipSync2::OnPhonemeTableChanged));
    set->CallAllCallbacks(this);
}

void LipSync2::PlayPhonemes(const Handle<Animation>& animation, PlaybackController* voice) {
    if (!voice || !GetTypedHandleObject(animation))
        return;
    auto found = mEntries.find(voice);
    // An ended entry whose controller's address came back belongs to another voice.
    if (found != mEntries.end() && !found->second.mpVoiceController)
        mEntries.erase(found);
    PhonemeAnimationData& entry = mEntries[voice];
    entry.Init(mpAgent.Get(), animation, voice);
    // The empty first handle finds no controller, so nothing fades out; a replayed voice fades its
    // existing controller back to 1.
    entry.SwitchTable(Handle<PhonemeTable>(), mhPhonemeTable);
}

void LipSync2::OnPhonemeTableChanged(Handle<PhonemeTable> table) {
    // A handle without an object leaves the current table playing, and setting the same table
    // again starts no new fade.
    if (!GetTypedHandleObject(table) || table.GetHandleObjectInfo() == mhPhonemeTable.GetHandleObjectInfo())
        return;
    for (auto& [voice, entry] : mEntries)
        entry.SwitchTable(mhPhonemeTable, table);
    // Assigned after the loop, which still needs the old table as the one to fade out.
    mhPhonemeTable = table;
}

void LipSync2::Update() { UpdateBy(FrameClock::GetFrameTime()); }

void LipSync2::UpdateBy(float step) {
    for (auto it = mEntries.begin(); it != mEntries.end();) {
        PhonemeAnimationData& entry = it->second;
        if (!entry.mpVoiceController) {
            // erase returns the following entry, so the loop goes on without the increment at its
            // end.
            it = mEntries.erase(it);
            continue;
        }
        for (auto& [table, controller] : entry.mChoreControllers) {
            // Controllers that are not fading are left alone, including those whose fade-out has
            // finished and that wait in the map for reuse.
            if (controller && (controller->mFlags & PlaybackController::eFading))
                controller->UpdateFade(controller->GetDrivingTime(), step);
        }
        ++it;
    }
}

// ---- Description ---------------------------------------------------------------------------------

TypeDescription* TypeDescriptionGetter<LipSync2>::Get() {
    static TypeDescription sDescription;
    // The description is static and filled once; later calls return it without adding the member
    // again.
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<LipSync2> builder(sDescription);
    static MemberDescription sTable;
    QV_META_MEMBER(builder, sTable, LipSync2, mhPhonemeTable);
    return builder.Get();
}
