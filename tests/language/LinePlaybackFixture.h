/*
 * Sets up what a spoken line needs and gives tests a way to play one and look inside the result. A
 * test describes its lines as specs, has them built into a chore, and plays that chore on a new
 * controller. From this controller the lookups go to the chore instance, then to Hero's part in
 * it, then to the controller of a single line, whose attached object data holds the subtitle and
 * sounds. The lookups pass null along, so a missing step ends in null or a count instead of a
 * crash. The scene, the agent and the list of controllers are shared by all the helpers and live
 * from SetUp to TearDown.
 */
#pragma once
// Lines played in chores on the language fixture: an open scene with the agent "Hero" (a lip-sync
// module with "mouth.ptable"), mouth animations and a phoneme voice animation in the object cache,
// a one-second WAV voice in the pack, and chores built in memory whose resources name line records.
// Each played chore's controller is held by the test until TearDown kills it.
#include "LanguageFixture.h"

#include "animation/AnimOrChore.h"
#include "animation/HandleValues.h"
#include "animation/KeyframedValue.h"
#include "animation/PhonemeKey.h"
#include "animation/PlaybackController.h"
#include "animation/TextValues.h"
#include "chore/ChoreFixtures.h"
#include "chore/ChoreInst.h"
#include "chore/LipSync2.h"
#include "chore/PhonemeTable.h"
#include "common/FileBytes.h"
#include "language/DialogLinks.h"
#include "platform/ios/Sound.h"
#include "tools/audio_tools/ToneSynth.h"
#include "tools/audio_tools/WavFileWriter.h"

#include <string>
#include <vector>

struct LineSpec {
    std::string mResource; // "<id>.lang" or "<id>.langres"
    float mStart = 0.0f;
    float mEnd = 1.0f;
    uint32_t mFlags = 0;
    int32_t mBlocks = 1;
};

class LinePlaybackTest : public LanguageTest {
protected:
    void BeforeStart() override {
        LanguageTest::BeforeStart();
        // One second at 48000 samples a second; BuildWavFile16 must be given the same rate, or the
        // voice would last a different time.
        const std::vector<float> tone = SynthesizeTone(48000, 440.0, 0.5, 1.0);
        ASSERT_TRUE(WriteFileBytes(mTree.Path("pack/default/voice.wav"), BuildWavFile16(ToPcm16(tone), 1, 48000)));
    }

    void SetUp() override {
        LanguageTest::SetUp();
        for (const char* name :
             {"talk.anm", "mumble.anm", "base.anm", "group_mumble.anm", "mouth_aa.anm", "mouth_rest.anm"})
            CacheMouthAnimation(name);
        // The phoneme key in this animation and the table below must use the same symbol, "AA",
        // for the voice to select mouth_aa.anm.
        MakeVoiceAnimation("phonemes.anm");
        auto* table = new PhonemeTable();
        table->mName = String("mouth.ptable");
        table->AddAnimation(Symbol("AA"), Handle<Animation>("mouth_aa.anm"));
        table->AddAnimation(Symbol("Default"), Handle<Animation>("mouth_rest.anm"));
        ObjectCache::Get()
            ->AddObject(String("mouth.ptable"), table, GetPhonemeTableDescription())
            ->SetNonPurgable(true);
        mpScene = MakeOpenScene("lines.scene");
        // The class refers to the phoneme table by its cache name, so the table is cached under
        // exactly "mouth.ptable" before the class and the agent are made.
        mClass = MakeClassSet("hero_class.prop", {Template(eModuleLipSync)},
                              "Phoneme Table | Handle<PhonemeTable> | mouth.ptable\n");
        mpHero = AddAgent(mpScene, "Hero", mClass);
        ASSERT_NE(mpHero, nullptr);
        // Delivers the property changes queued by the setup before the test body begins.
        PropertySet::ProcessPendingCallbacks();
    }

    void TearDown() override {
        // Controllers are killed while the scene, the agent and the language databases still
        // exist, because the base teardown that follows destroys the databases whose records the
        // lines may be using.
        for (Ptr<PlaybackController>& controller : mControllers) {
            if (controller)
                controller->Kill();
        }
        mControllers.clear();
        // A static switch that a test may have turned on; left on, it would carry over into the
        // next test.
        LipSync2::SetEnabled(false);
        mpHero = nullptr;
        mpScene = nullptr;
        LanguageTest::TearDown();
    }

    // A voice animation whose "Phoneme" track keys AA over its second.
    static void MakeVoiceAnimation(const char* name) {
        auto* animation = new Animation();
        animation->mName = Symbol(name);
        animation->mLength = 1.0f;
        auto* phonemes = new KeyframedValue<PhonemeKey>(Symbol("Phoneme"));
        phonemes->SetValueKind(eValueKindProperty);
        phonemes->AddKey(0.1f, PhonemeKey(Symbol("AA"), 0.1f, 0.5f, 0.1f, 1.0f), eTangentStepped);
        animation->AddValue(phonemes);
        ObjectCache::Get()->AddObject(String(name), animation, GetTypeDescription<Animation>())->SetNonPurgable(true);
    }

    // A chore in the cache whose agent "Hero" plays the lines; an agent resource "Hero" (not played)
    // holds the keyed values a test adds through `agentResource`.
    Chore* MakeLineChore(const char* name, const std::vector<LineSpec>& lines, ChoreResource** agentResource = nullptr,
                         const char* agent = "Hero") {
        auto* chore = new Chore();
        chore->mName = name;
        ChoreAgent* choreAgent = chore->AddAgentRecord(String(agent));
        float length = 0.0f;
        for (const LineSpec& line : lines) {
            ChoreResource* resource = chore->AddResourceRecord(String(line.mResource.c_str()), line.mEnd - line.mStart);
            resource->mFlags.mFlags = int32_t(line.mFlags);
            // The resource's own length is that of one block, mEnd - mStart, however many blocks
            // repeat it.
            for (int32_t i = 0; i < line.mBlocks; ++i)
                resource->mBlocks.Add(MakeBlock(line.mStart + float(i), line.mEnd + float(i)));
            // The handle only: a resource named through SetResourceName would get keyless control
            // tracks.
            const bool newer = String(line.mResource.c_str()).EndsWith(String(".lang"));
            // The suffix picks the type: "1.lang" becomes a LanguageRes, while "1.langres" does
            // not end in ".lang" and becomes the older LanguageResource.
            resource->mhObject.SetObject(String(line.mResource.c_str()), newer
                                                                             ? GetTypeDescription<LanguageRes>()
                                                                             : GetTypeDescription<LanguageResource>());
            // The index is that of the record just added, so this must run before another record
            // is appended.
            choreAgent->AddResourceIndex(chore->GetNumResources() - 1);
            length = std::max(length, line.mEnd);
        }
        // Added after the lines, so line indices still start at 0. Its index is not given to the
        // chore agent, which is why it is not played.
        if (agentResource) {
            *agentResource = chore->AddResourceRecord(String(agent), 0.0f);
            (*agentResource)->mbIsAgentResource = true;
        }
        chore->mLength = length;
        HandleObjectInfo* info = ObjectCache::Get()->AddObject(String(name), chore, GetChoreDescription());
        info->SetNonPurgable(true);
        return chore;
    }

    // The chore instanced on a new controller held by the test, playing.
    PlaybackController* Play(Chore* chore, int32_t priority = 100) {
        // The controller goes into mControllers before the chore is instanced on it, so the raw
        // pointer returned stays usable until TearDown, even after the chore has ended.
        auto* controller = new PlaybackController();
        mControllers.emplace_back(controller);
        chore->CreateInstance(priority, nullptr, controller);
        controller->Play();
        return controller;
    }

    // Null when no chore instance runs on the controller or the agent has no part in it.
    static ChoreAgentInst* AgentInst(PlaybackController* choreController, Agent* agent) {
        ChoreInst* instance = ChoreInst::FindForController(choreController);
        return instance ? instance->FindAgentInst(agent) : nullptr;
    }

    // The controller of the agent instance's n-th played resource.
    PlaybackController* LineController(PlaybackController* choreController, int32_t index = 0) {
        ChoreAgentInst* inst = AgentInst(choreController, mpHero);
        return inst ? inst->GetResourceController(index) : nullptr;
    }

    // Counts entries whose type description is exactly T's, so a derived type does not count, and
    // skips entries whose object is null. A null controller counts as 0.
    template <class T>
    static int32_t CountObjData(PlaybackController* controller) {
        int32_t count = 0;
        for (ObjData* data = controller ? controller->GetFirstObjData() : nullptr; data; data = data->mpNext)
            count += data->mpType == GetTypeDescription<T>() && data->mpObject ? 1 : 0;
        return count;
    }

    // Returns the first match in list order. The cast relies on the exact type comparison before
    // it.
    template <class T>
    static T* FindObjData(PlaybackController* controller) {
        for (ObjData* data = controller ? controller->GetFirstObjData() : nullptr; data; data = data->mpNext) {
            if (data->mpType == GetTypeDescription<T>() && data->mpObject)
                return static_cast<T*>(data->mpObject);
        }
        return nullptr;
    }

    static Subtitle* SubtitleOf(PlaybackController* line) { return FindObjData<Subtitle>(line); }
    static int32_t Sounds(PlaybackController* line) { return CountObjData<Sound>(line); }
    // -1 means Hero has no instance in this chore, which keeps that case apart from an instance
    // that mixes 0 values.
    int32_t MixedValues(PlaybackController* choreController) {
        ChoreAgentInst* inst = AgentInst(choreController, mpHero);
        return inst ? inst->GetMixers().GetValueCount() : -1;
    }

    // Sets the pair on Hero's own properties, leaving the class set alone. The assertion only
    // leaves this helper; the calling test goes on, though it is marked failed.
    void SetAgentMumble(const char* key, const char* animation) {
        AnimOrChore pair;
        pair.SetAnimation(Handle<Animation>(animation));
        ASSERT_TRUE(mpHero->GetProps()->SetKeyValue(Symbol(key), pair));
    }

    Scene* mpScene = nullptr;
    Agent* mpHero = nullptr;
    Handle<PropertySet> mClass;
    // In order of the Play calls.
    std::vector<Ptr<PlaybackController>> mControllers;
};
