#pragma once
// Footstep sounds of an agent (template "module_footsteps.prop"): named foot nodes are measured in
// the agent's frame every frame; a foot that was lifted above the upper height and comes down below
// the lower one fires, and a frame with at least one fired foot plays the next sound of the list
// (two feet in one frame give one sound). Sounds cycle in list order under playback controllers of
// their own, which own them; the footsteps keep neither. Object data of the agent's node under the
// empty name; it dies with the node. Main thread only.
#include "core/DCArray.h"
#include "core/Periodic.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/TypeDescriptionFwd.h"
#include "core/Vector3.h"
#include "meta/TypeName.h"
#include "meta/resource/Handle.h"

#include <cstdint>

class Agent;
class Node;
class PropertySet;
class SoundData;

class FootSteps : public Periodic {
public:
    // One watched foot; holds a count on its node.
    struct FootStepMonitor {
        Ptr<Node> mpNode;
        float mMinHeight = 0.0f;
        float mMaxHeight = 0.0f;
        bool mbFootDown = false;
        Vector3 mLocalPosition;
    };

    FootSteps();
    // Shares the agent, the handles and the node counts; the copy is updated per frame as well but
    // binds no key callbacks.
    FootSteps(const FootSteps& other);
    FootSteps& operator=(const FootSteps&) = delete;
    // Removes its key callbacks, releases the prepared sound data and drops every reference.
    ~FootSteps() override;

    // The module set-up: for an agent whose set derives from the template, footsteps bound to it
    // and hung on its node.
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate);
    // Binds the seven keys and takes their current values.
    void AttachToAgent(Agent* agent);

    void Update() override;

    // Key callbacks.
    void SetSoundFiles(DCArray<Handle<SoundData>>& sounds);
    void SetVolume(const float& volume) { mVolume = volume; }
    void SetMinHeight(float height);
    void SetMaxHeight(float height);
    void SetUseWalkAnimator(bool use) { mbUseWalkAnimator = use; }
    // True prepares every sound that loads, resident (load mode 1); false only stores the flag.
    void SetPreload(bool preload);
    void SetFootNodes(DCArray<String>& names);

    Agent* GetAgent() const { return mpAgent.Get(); }
    const DCArray<FootStepMonitor>& GetMonitors() const { return mMonitors; }
    const DCArray<int32_t>& GetPlayOrder() const { return mPlayOrder; }
    int32_t GetNextOrderIndex() const { return mNextOrderIndex; }

    Ptr<Agent> mpAgent;
    bool mbUseWalkAnimator = true;
    bool mbPreload = false;
    int32_t mNextOrderIndex = 0;
    float mVolume = 0.5f;
    float mMinHeight = 0.05f;
    float mMaxHeight = 0.075f;
    DCArray<int32_t> mPlayOrder;
    DCArray<String> mFootNodeNames;
    DCArray<Handle<SoundData>> mSounds;
    DCArray<FootStepMonitor> mMonitors;

private:
    // Whether the foot came down this frame.
    bool UpdateMonitor(FootStepMonitor& monitor);
    // False while the scene is paused or the walk animator is not really walking.
    bool IsStepping() const;
    Vector3 MeasureFoot(Node* foot) const;
    void RebuildPlayOrder();
    void PlayStep();
};

QV_TYPE_NAME(FootSteps, "FootSteps");
QV_TYPE_NAME(FootSteps::FootStepMonitor, "FootSteps::FootStepMonitor");
QV_DECLARE_TYPE_DESCRIPTION(FootSteps);
QV_DECLARE_TYPE_DESCRIPTION(FootSteps::FootStepMonitor);
