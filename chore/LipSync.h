#pragma once
// The agent module that moves a mouth from phoneme keys. It listens to the agent's "Phoneme" and
// "Phoneme Override" keys (each new key strikes its phoneme), "Phoneme Table" (the table whose
// entries show the phonemes) and "Phoneme Enable". Each struck phoneme plays the table's animation
// or chore for it on a controller of its own, whose contribution follows a fade-in, hold and
// fade-out envelope taken from the key; later strikes rank above earlier ones.
//
// A table player prepares every playable phoneme of its table when it is made (a controller, the
// mixers and their entries), so a strike only moves a ready player from the idle set to the active
// list. Players of tables no longer current live until their last phoneme retires.
//
// Ownership: the module is object data of the agent's node and owns its table players; a player
// owns its phoneme players, its mix animation and counted references to its controllers. A copy
// binds to the same agent and builds players of its own. Main thread only.
#include "animation/Animation.h"
#include "animation/PhonemeKey.h"
#include "core/LinkedList.h"
#include "core/ListNode.h"
#include "core/Map.h"
#include "core/Periodic.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/TypeName.h"
#include "meta/resource/HandleLock.h"

#include <cstdint>
#include <map>

class Agent;
class AnimationMixerBase;
class PhonemeTable;
class PlaybackController;
class PropertySet;

class LipSync : public Periodic {
public:
    static constexpr int32_t kTablePriority = 11000;
    static constexpr int32_t kFirstPhonemePriority = 11100;
    static constexpr int32_t kPriorityStep = 100;
    static constexpr const char* kModuleTemplateName = "module_lipsync.prop";

    // The player of one struck phoneme.
    struct PhonemeState : ListNode<PhonemeState, 0> {
        PhonemeState() = default;
        PhonemeState(const PhonemeState&) = delete;
        PhonemeState& operator=(const PhonemeState&) = delete;
        // Kills the controller (unless its flags hold 0x2), then releases it.
        ~PhonemeState();

        Ptr<PlaybackController> mpPhonemeController;
        Symbol mPhoneme;
        float mElapsedTime = 0.0f;
        float mFadeInTime = 0.0f;
        float mHoldTime = 0.0f;
        float mFadeOutTime = 0.0f;
        float mTargetContribution = 0.0f;
    };

    // The player of one phoneme table.
    class TableEntry {
    public:
        TableEntry() = default;
        TableEntry(const TableEntry&) = delete;
        TableEntry& operator=(const TableEntry&) = delete;
        // Kills the table controller (the manager takes the mixers out), frees the phoneme players
        // and the mix animation, unlocks the table.
        ~TableEntry();

        // Hands the mix animation to the agent's animation manager (skeleton and mesh targets) and
        // plays the table controller.
        void Attach(Agent* agent);
        // Takes (or makes) the phoneme's player, plays its controller, appends it to the active
        // list. Null when the phoneme cannot be played.
        PhonemeState* Strike(const Symbol& phoneme, Agent* agent);
        PhonemeState* CreatePhonemeState(const Symbol& phoneme, Agent* agent);
        // One frame of the active envelopes.
        void Update(float dt);
        void Retire(PhonemeState* state);

        int32_t GetActiveCount() const { return mActivePhonemes.GetCount(); }
        PhonemeTable* GetTable() const;

        HandleLock<PhonemeTable> mhTable;
        Animation mMixAnimation;
        Ptr<PlaybackController> mpTableController;
        std::multimap<Symbol, PhonemeState*> mIdlePhonemes;
        LinkedList<PhonemeState, 0> mActivePhonemes;

    private:
        AnimationMixerBase* FindOrMakeMixer(AnimationValueInterfaceBase* value);
    };

    // The module set-up: a module for the agent when its set derives from the template.
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate);
    // The contribution of a struck phoneme t seconds after its strike (0 outside its envelope).
    static float EnvelopeAt(float t, float fadeIn, float hold, float fadeOut, float target);

    // Linked into the periodic list, no agent, no table.
    LipSync();
    // Same agent (callbacks of its own), priority counter, key and enable state; players of its own.
    LipSync(const LipSync& other);
    LipSync& operator=(const LipSync&) = delete;
    ~LipSync() override;

    // Binds to the agent's keys: callbacks for the four keys, then each run with its current value.
    void SetAgent(Agent* agent);
    // Removes the module's callbacks from the agent's set and lets the agent go.
    void ClearAgent();

    void OnPhoneme(const PhonemeKey& key);
    void OnPhonemeTable(Handle<PhonemeTable> table);
    void OnPhonemeEnable(bool enabled);
    // Once per frame with the frame clock's step.
    void Update() override;
    void UpdateBy(float dt);

    // A player of the table; null when the handle has no object.
    TableEntry* CreateTableEntry(const Handle<PhonemeTable>& table);

    Ptr<Agent> mAgent;
    TableEntry* mCurrentTable = nullptr; // one of mTables, or null
    Map<String, TableEntry*> mTables;    // owned
    int32_t mNextPriority = kFirstPhonemePriority;
    PhonemeKey mCurrentKey;
    bool mbPhonemesEnabled = true;
};

QV_TYPE_NAME(LipSync, "LipSync");
QV_DECLARE_TYPE_DESCRIPTION(LipSync);

// The module's key names and the two keys the voice set-up reads.
const Symbol& GetPhonemeKeyName();
const Symbol& GetPhonemeOverrideKeyName();
const Symbol& GetPhonemeTableKeyName();
const Symbol& GetPhonemeEnableKeyName();
const Symbol& GetPhonemeBaseAnimationKeyName();
const Symbol& GetMumbleMouthAnimationKeyName();
