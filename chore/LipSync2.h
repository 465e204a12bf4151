#pragma once
// The second lip-sync module: it turns a voice line's "Phoneme" track into a chore made on the fly
// for each phoneme table the agent uses (one resource per phoneme key, its contribution keyed to
// rise, hold and fall with the key, over the table's "Default" mouth), and plays that chore on a
// controller that follows the voice line's controller. A change of the agent's "Phoneme Table"
// cross-fades every playing voice to a chore built from the new table. Generated chores are cached
// under "<voice animation><table>.chore", so each pair is built once.
//
// Which of the two lip-sync modules a voice line uses follows the preference "Enable LipSync 2.0"
// (IsEnabled); the voice-line set-up calls PlayPhonemes on the speaking agent's module.
//
// Ownership: the module is object data of the agent's node and owns one entry per voice controller;
// an entry holds counted references to the voice controller and to each table's chore controller,
// and its end callback on the voice controller, until the voice ends. Main thread only.
#include "animation/PlaybackController.h"
#include "core/Periodic.h"
#include "core/Ptr.h"
#include "meta/TypeName.h"
#include "meta/resource/Handle.h"

#include <cstdint>
#include <map>

class Agent;
class Animation;
class Chore;
class PhonemeTable;
class PropertySet;

class LipSync2 : public Periodic {
public:
    static constexpr int32_t kChorePriority = 11000;
    static constexpr float kFadeTime = 0.25f; // table cross-fades and the "Default" mouth's ramps
    static constexpr int32_t kFadeKind = 1;   // smooth

    // The engine-wide switch: false at start, then following the preference "Enable LipSync 2.0".
    static bool IsEnabled();
    static void SetEnabled(bool enabled);

    // Tables ordered by resource name, byte-wise, a prefix first.
    struct TableNameLess {
        bool operator()(const Handle<PhonemeTable>& a, const Handle<PhonemeTable>& b) const;
    };

    // What one voice controller plays.
    class PhonemeAnimationData {
    public:
        PhonemeAnimationData() = default;
        PhonemeAnimationData(const PhonemeAnimationData&) = delete;
        PhonemeAnimationData& operator=(const PhonemeAnimationData&) = delete;
        ~PhonemeAnimationData();

        // Takes the voice controller and hangs an end callback on it; the first time also the agent
        // and the voice animation.
        void Init(Agent* agent, const Handle<Animation>& animation, PlaybackController* voice);
        // Fades the old table's chore out and the new one's in (playing it first when needed). Only
        // while the voice plays.
        void SwitchTable(const Handle<PhonemeTable>& from, const Handle<PhonemeTable>& to);
        // Plays the table's generated chore under the voice controller; null when there is none.
        PlaybackController* PlayTable(const Handle<PhonemeTable>& table);
        // The cached chore of this voice animation and table, built when missing; empty when the
        // voice animation has no usable "Phoneme" track.
        Handle<Chore> BuildChore(const Handle<PhonemeTable>& table);
        // The voice's end: the chore instances go, the callbacks come off, the voice is let go.
        void OnVoiceEnd(PlaybackController* voice);

        PlaybackController* FindChoreController(const Handle<PhonemeTable>& table) const;

        Ptr<Agent> mpAgent;
        Ptr<PlaybackController> mpVoiceController;
        Handle<Animation> mhPhonemeAnimation;
        std::map<Handle<PhonemeTable>, Ptr<PlaybackController>, TableNameLess> mChoreControllers;
        bool mbFilled = false;
    };

    // The module set-up: a module for the agent when its set derives from the template.
    static void CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate);
    // The agent's module, or null.
    static LipSync2* GetForAgent(Agent* agent);

    LipSync2() = default; // the periodic base links it into the list
    LipSync2(const LipSync2&) = delete;
    LipSync2& operator=(const LipSync2&) = delete;
    // Drops the agent's callbacks, ends every entry, lets the table and the agent go.
    ~LipSync2() override;

    // Moves the "Phoneme Table" callback to the new agent's set and runs it with its current value.
    void SetAgent(Agent* agent);
    // Starts (or restarts) the phonemes of a voice line on its controller. Nothing without an
    // animation object or controller.
    void PlayPhonemes(const Handle<Animation>& animation, PlaybackController* voice);
    void OnPhonemeTableChanged(Handle<PhonemeTable> table);
    // Once per frame with the frame clock's step.
    void Update() override;
    void UpdateBy(float step);

    Ptr<Agent> mpAgent;
    Handle<PhonemeTable> mhPhonemeTable;
    std::map<PlaybackController*, PhonemeAnimationData> mEntries;
};

QV_TYPE_NAME(LipSync2, "LipSync2");
QV_DECLARE_TYPE_DESCRIPTION(LipSync2);
