#pragma once
// Physics moves: an agent's node carried along a ballistic path in its parent's space, from its local
// position with a start velocity and a constant acceleration, optionally bouncing on the plane y = 0,
// until a time runs out (stop mode 0) or the agent comes to rest (stop mode 1). Rotation is never
// touched. Each moving agent has one State (object data of its node under the empty name) and an
// entry in the list of moving agents; the done callbacks hear the agent's name whenever a move ends.
//
// Lifetime: a state is never deleted inside its own update or a done callback. A stop or restart
// detaches it (list entry and object data gone, marked dead); a dead state's update does nothing,
// and the manager (updated after every state) or a stop outside any physics update deletes it. A
// node that dies deletes its attached state, which takes its list entry with it. Main thread only.
#include "core/Periodic.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/TypeDescriptionFwd.h"
#include "core/Vector3.h"
#include "meta/TypeName.h"

#include <cstdint>

class Agent;
class CallbackList;

namespace Physics {

enum StopMode : int32_t {
    eStopAtTime = 0, // ends when the elapsed time reaches the duration
    eStopAtRest = 1, // ends when an update moves the agent by at most 0.01
};

class State : public Periodic {
public:
    State();
    // A copy takes the flight values; it is not attached to any node or listed.
    State(const State& other);
    State& operator=(const State&) = delete;
    // An attached state takes its agent out of the list of moving agents.
    ~State() override;

    void Update() override;

    // The next impact with the plane y = 0; bounceNow bounces first at the impact time.
    void FindNextBounce(bool bounceNow);
    // The position at a time into the current flight.
    Vector3 PositionAt(float flightTime) const;

    bool IsDead() const { return mbDead; }
    // Each state made (copies included) takes the next number from 1 on, so a new state is told
    // from the one it replaced even where the allocator gives it the same address.
    uint64_t GetSerial() const { return mSerial; }

    Ptr<Agent> mpAgent;
    Vector3 mStart;
    Vector3 mPosition;
    Vector3 mVelocity;
    Vector3 mAcceleration;
    int32_t mStopMode = eStopAtRest;
    float mRestitution = 0.0f;
    float mDuration = 0.0f;
    float mStartTime = 0.0f;
    float mLastUpdateTime = 0.0f;
    float mElapsed = 0.0f;
    float mTimeToImpact = -1.0f;
    float mFlightTime = 0.0f;
    bool mbApplyToNode = false;
    bool mbBounces = false;
    bool mbFinished = false;

private:
    friend void DetachState(State* state);
    static uint64_t NextSerial();
    bool mbDead = false;
    uint64_t mSerial = NextSerial();
};

// Updated after every state in the frame: deletes finished and detached states.
class Manager : public Periodic {
public:
    void Update() override;
};

// The start operations. Times and speeds must be finite and above 0, vectors finite: otherwise the
// old move is cancelled, none starts and a script-error line is written. False when no move started.
bool MoveAgentToByTime(Agent* agent, const Vector3& target, bool applyToNode, bool gravity, float time);
bool MoveAgentToBySpeed(Agent* agent, const Vector3& target, bool applyToNode, bool gravity, float speed);
bool MoveAgentThroughByTime(Agent* agent, const Vector3& point, bool applyToNode, bool gravity, int32_t stopMode,
                            float time, bool bounce, float restitution);
bool MoveAgentThroughBySpeed(Agent* agent, const Vector3& point, bool applyToNode, bool gravity, int32_t stopMode,
                             float speed, bool bounce, float restitution);
bool MoveAgent(Agent* agent, const Vector3& velocity, const Vector3& acceleration, bool applyToNode, int32_t stopMode,
               float timeLimit, bool bounce, float restitution);

void StopMovingAgent(Agent* agent, bool callCallbacks);
void StopAllMovingAgents(bool callCallbacks);
// The current position of the agent's move; (0, 0, 0) and a console line when it does not move.
Vector3 GetMovingAgentPos(Agent* agent);

// The attached state of the agent, or null.
State* GetState(Agent* agent);
int32_t GetMovingAgentCount();
Agent* GetMovingAgent(int32_t index);

// Called with the agent's name (a String) whenever a move ends.
CallbackList& GetDoneCallbacks();
// Appends the script function of that name to the done callbacks.
bool AddDoneMovingCallback(const String& functionName);

// The manager joins the per-frame list on the first move, before any state. Tests may ask for it.
Manager& GetManager();

} // namespace Physics

QV_TYPE_NAME(Physics::State, "Physics::State");
QV_DECLARE_TYPE_DESCRIPTION(Physics::State);
