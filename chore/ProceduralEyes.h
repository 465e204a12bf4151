#pragma once
// A chore-embedded animation that makes an agent's eyes follow the camera of the first visible
// scene. Its three values all evaluate the same aim, measured at the node named by the second
// value: the first two ramp in with their contribution, the third follows at a fixed factor of it.
// The values are made nameless and of no kind; which nodes they drive is left to whoever names them.
// Limits are fixed fields (radians). Main thread only.
#include "animation/Animation.h"
#include "core/WeakPtr.h"

#include <cstdint>

class Agent;
struct ChoreSetUpContext;
class ProceduralEyes;

class Procedural_Eyes_Value final : public AnimatedValueInterface<Transform> {
public:
    Procedural_Eyes_Value(ProceduralEyes* owner, bool ramp) : mbRamp(ramp), mpOwner(owner) {}
    ~Procedural_Eyes_Value() override = default;

    TypeDescription* GetValueDescription() override { return ::GetTypeDescription<Transform>(); }
    // The aim as the rotation; the translation is left as the caller prepared it. Rotation weight: a
    // ramp value c × min(10c, 1), the other c × factor.
    void ComputeValue(void* result, PlaybackController* controller, const float* contribution, float time) override;
    // Described as the look-at's value (it has no description of its own).
    TypeDescription* GetTypeDescription() override;
    void* GetObjectPointer() override { return this; }

    bool mbRamp = true;
    float mFactor = 1.0f;
    ProceduralEyes* mpOwner = nullptr; // not counted
};

class ProceduralEyes : public Animation {
public:
    // Length 1; the three values (two ramps, then the factor value).
    ProceduralEyes();
    // Takes the source's values over (their owner becomes this module; the source keeps none) and
    // copies the host agent, the factor and the limits.
    ProceduralEyes(const ProceduralEyes& other);
    ProceduralEyes& operator=(const ProceduralEyes&) = delete;
    ~ProceduralEyes() override;
    TypeDescription* GetTypeDescription() override;
    void* GetObjectPointer() override { return this; }

    // Follows the context's agent, passes the factor to the third value and hands the values to the
    // agent instance as any animation does.
    bool SetUpForChoreAgent(const ChoreSetUpContext& context);
    // The eye rotation toward the camera; the identity without a host agent, skeleton instance or eye
    // node. Without a camera the aim is the world origin; a target at the eye aims level.
    Quaternion Aim();

    Procedural_Eyes_Value* GetEyeValue(int32_t index) const {
        return index >= 0 && index < 3 ? mpValues[index] : nullptr;
    }

    WeakPtr<Agent> mpHostAgent;
    float mThirdValueFactor = 0.1f;
    float mHorizontalLimit = 0.6981317f; // 40 degrees
    float mUpLimit = 0.6108652f;         // 35 degrees
    float mDownLimit = 0.34906584f;      // 20 degrees

private:
    void AdoptValues();

    Procedural_Eyes_Value* mpValues[3] = {nullptr, nullptr, nullptr}; // owned through the values
};

QV_TYPE_NAME(ProceduralEyes, "ProceduralEyes");
QV_DECLARE_TYPE_DESCRIPTION(ProceduralEyes);
