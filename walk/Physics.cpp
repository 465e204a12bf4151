/*
 * Moves agents along ballistic paths and reports when the moves end. The entry points check their
 * input, silently stop the agent's old move and hand a start record to StartState, which attaches
 * a State to the node and lists the agent. State::Update then advances the flight from the frame
 * clock, handles bounces and marks the end; Manager::Update later removes finished states. The
 * list of moving agents, the list of dead states and the update depth are shared by the whole
 * file: while the depth is above 0, stops detach a state but leave its deletion to a later flush.
 */
#include "walk/Physics.h"

#include "core/Callbacks/CallbackList.h"
#include "core/ConsoleGuards.h"
#include "core/DCArray.h"
#include "core/FrameClock.h"
#include "core/Symbol.h"
#include "core/Transform.h"
#include "meta/IntrinsicTypes.h"
#include "meta/TypeDescription.h"
#include "meta/TypeDescriptionBuilder.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "script/LUAFunction.h"

#include <cmath>

namespace Physics {
void DetachState(State* state);
} // namespace Physics

namespace {

using Physics::State;

constexpr float kGravity = 9.8f;
// Half of kGravity, as used in the fall distance 4.9 * t * t; the two must change together.
constexpr float kHalfGravity = 4.9f;
// Compared with a squared length, so no root is needed: 1e-8 stands for a distance of 0.0001.
constexpr float kSameTargetSquared = 1e-8f;
constexpr float kRestDistance = 0.01f;
// Impact times up to this count as the contact that is happening now, not as one ahead.
constexpr float kLeastRoot = 1e-6f;
constexpr float kShortFlight = 0.1f;

// The moving agents, in start order; every entry has an attached state and vice versa. Both lists
// outlive static destruction: an engine shut down from an exit handler still stops every move.
DCArray<Ptr<Agent>>& MovingAgents() {
    static DCArray<Ptr<Agent>>* spAgents = new DCArray<Ptr<Agent>>();
    return *spAgents;
}

// Detached states waiting for deletion outside any physics update.
DCArray<State*>& DeadStates() {
    static DCArray<State*>* spDead = new DCArray<State*>();
    return *spDead;
}

// Above 0 while a state or the manager updates, or done callbacks run: stops only detach then.
int32_t gUpdateDepth = 0;

// A counter and not a flag, because scopes nest: done callbacks run inside a state's update, and
// leaving the inner scope must not make deletion possible while the outer one still runs.
struct UpdateScope {
    UpdateScope() { ++gUpdateDepth; }
    ~UpdateScope() { --gUpdateDepth; }
};

bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

float Distance(const Vector3& a, const Vector3& b) {
    const Vector3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// Takes out the first match. Order is kept for the rest, and an agent that is not listed changes
// nothing.
void RemoveEntry(Agent* agent) {
    DCArray<Ptr<Agent>>& agents = MovingAgents();
    for (int32_t i = 0; i < agents.GetSize(); ++i) {
        if (agents[i].Get() == agent) {
            agents.RemoveElement(i);
            return;
        }
    }
}

bool IsListed(Agent* agent) {
    for (const Ptr<Agent>& entry : MovingAgents()) {
        if (entry.Get() == agent)
            return true;
    }
    return false;
}

void CallDone(const String& name) {
    // The callbacks get a local copy, so the argument stays valid whatever they do to the agent.
    String argument(name);
    UpdateScope scope;
    Physics::GetDoneCallbacks().Call(&argument, GetTypeDescription<String>());
}

void FlushDeadStates() {
    if (gUpdateDepth > 0)
        return;
    DCArray<State*>& dead = DeadStates();
    while (!dead.IsEmpty()) {
        State* state = dead.Back();
        // The entry leaves the list before the delete, so the list holds no deleted state while
        // the destructor runs.
        dead.RemoveLast();
        delete state;
    }
}

// Detaches the state; deletes it now, or after the running update.
void Retire(State* state) {
    Physics::DetachState(state);
    if (gUpdateDepth > 0)
        DeadStates().Add(state);
    else
        delete state;
}

// A refused start: the old move is cancelled and none starts.
bool Refuse(Agent* agent, const char* what) {
    // A null agent is accepted here, as StopMovingAgent ignores it; the done callbacks do not hear
    // of a cancelled move.
    Physics::StopMovingAgent(agent, false);
    ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "physics move of \"%s\": %s",
                  agent ? agent->GetName().c_str() : "", what);
    return false;
}

struct MoveStart {
    Vector3 mVelocity;
    Vector3 mAcceleration;
    int32_t mStopMode = Physics::eStopAtTime;
    float mDuration = 0.0f;
    float mRestitution = 0.0f;
    bool mbApplyToNode = false;
    bool mbBounces = false;
};

State* StartState(Agent* agent, const MoveStart& move) {
    Node* node = agent->GetNode();
    State* state = new State();
    // A stopped move leaves its record empty; the new state takes it, so lookups find it first.
    ObjData* record = node->FindObjData(GetTypeDescription<State>(), Symbol());
    if (record && !record->mpObject)
        record->mpObject = state;
    else if (!node->AddObjData<State>(state, Symbol()))
        return nullptr;
    // Listed after the attach has succeeded, so a failed attach leaves no entry without a state.
    MovingAgents().Add(Ptr<Agent>(agent));
    const float now = FrameClock::GetTotalTime();
    state->mpAgent = agent;
    // Flight time 0 must give the present position, so the start of the flight is the node's local
    // translation.
    state->mStart = state->mPosition = node->mLocalXform.mTrans;
    state->mbApplyToNode = move.mbApplyToNode;
    // The first update measures its step from this moment.
    state->mStartTime = state->mLastUpdateTime = now;
    state->mVelocity = move.mVelocity;
    state->mAcceleration = move.mAcceleration;
    state->mStopMode = move.mStopMode;
    state->mDuration = move.mDuration;
    state->mRestitution = move.mRestitution;
    state->mbBounces = move.mbBounces;
    // Comes after the other fields are set, because it reads the start, velocity, acceleration and
    // bounce flag to find the first impact.
    state->FindNextBounce(false);
    return state;
}

// To and through moves: the velocity that reaches the point after `time`, lifted under gravity so
// that the arc lands on it.
bool StartThrough(Agent* agent, const Vector3& point, bool applyToNode, bool gravity, int32_t stopMode, float time,
                  bool bounce, float restitution) {
    if (!agent || !agent->GetNode())
        return false;
    // Written as a negated comparison so that NaN is refused too.
    if (!(time > 0.0f) || !std::isfinite(time))
        return Refuse(agent, "the time is not above 0");
    if (!IsFinite(point) || !std::isfinite(restitution))
        return Refuse(agent, "a value is not finite");
    Physics::StopMovingAgent(agent, false);
    const Vector3 start = agent->GetNode()->mLocalXform.mTrans;
    const Vector3 d = point - start;
    // A target within 0.0001 needs no move and would give almost no velocity. The old move has
    // been stopped by now, and the result is false without a console line.
    if (d.x * d.x + d.y * d.y + d.z * d.z < kSameTargetSquared)
        return false;
    MoveStart move;
    move.mVelocity = d * (1.0f / time);
    if (gravity) {
        move.mAcceleration = Vector3{0.0f, -kGravity, 0.0f};
        // The lift makes up for the fall during the flight. For a time of 2 and a rise of 3 it is
        // 2 * 4.9 + 3 / 2 = 11.3; after 2 seconds the height gained is 11.3 * 2 - 4.9 * 4 = 3.
        move.mVelocity.y = time * kHalfGravity + d.y / time;
    }
    move.mStopMode = stopMode;
    move.mDuration = time;
    move.mRestitution = restitution;
    move.mbApplyToNode = applyToNode;
    move.mbBounces = bounce;
    return StartState(agent, move) != nullptr;
}

// time = distance / speed; false (nothing done) when the distance is not above 0.
bool TimeFromSpeed(Agent* agent, const Vector3& point, float speed, float& time) {
    if (!agent || !agent->GetNode())
        return false;
    if (!(speed > 0.0f) || !std::isfinite(speed))
        return Refuse(agent, "the speed is not above 0");
    if (!IsFinite(point))
        return Refuse(agent, "a value is not finite");
    const float distance = Distance(agent->GetNode()->mLocalXform.mTrans, point);
    if (!(distance > 0.0f))
        return false;
    // For example, 10 units at a speed of 4 take 2.5 seconds.
    time = distance / speed;
    return true;
}

} // namespace

namespace Physics {

// ---- State --------------------------------------------------------------------------------------------

uint64_t State::NextSerial() {
    static uint64_t sMade = 0;
    // Counting starts at 1, which leaves 0 free to mean that no state has been seen.
    return ++sMade;
}

State::State() = default;

// A copy is born dead: its update does nothing, and its destructor leaves the list entry of the
// original alone. The serial is not copied, so the copy draws its own number.
State::State(const State& other)
    : Periodic(), mpAgent(other.mpAgent), mStart(other.mStart), mPosition(other.mPosition), mVelocity(other.mVelocity),
      mAcceleration(other.mAcceleration), mStopMode(other.mStopMode), mRestitution(other.mRestitution),
      mDuration(other.mDuration), mStartTime(other.mStartTime), mLastUpdateTime(other.mLastUpdateTime),
      mElapsed(other.mElapsed), mTimeToImpact(other.mTimeToImpact), mFlightTime(other.mFlightTime),
      mbApplyToNode(other.mbApplyToNode), mbBounces(other.mbBounces), mbFinished(other.mbFinished), mbDead(true) {}

State::~State() {
    // A detached state has given up its entry already; the agent may by then be listed again for a
    // newer move, whose entry must stay.
    if (!mbDead)
        RemoveEntry(mpAgent.Get());
    mpAgent = nullptr;
}

void DetachState(State* state) {
    if (state->mbDead)
        return;
    // Set first, so a second detach does nothing and the destructor skips the list. The state
    // itself is not deleted here; that is left to the caller.
    state->mbDead = true;
    Agent* agent = state->mpAgent.Get();
    RemoveEntry(agent);
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node)
        return;
    // The record stays, empty: an owner counts a record without an object as absent.
    for (ObjData* record = node->GetFirstObjData(); record; record = record->mpNext) {
        // Compared by object address, so a record that already holds a newer state is not emptied.
        if (record->mpObject == state) {
            record->mpObject = nullptr;
            return;
        }
    }
}

// Computed from the start of the flight and not by adding up steps, so frame length does not bend
// the path and rounding does not build up.
Vector3 State::PositionAt(float t) const { return mStart + mVelocity * t + mAcceleration * (0.5f * t * t); }

// Positions come from a flight's own start, so a bounce begins a new flight: new start, new
// velocity and a flight clock near 0. With bouncing off, the time to impact is set to -1 and
// ignored.
void State::FindNextBounce(bool bounceNow) {
    if (!mbBounces) {
        mTimeToImpact = -1.0f;
        mFlightTime = 0.0f;
        return;
    }
    float overshoot = 0.0f;
    if (bounceNow) {
        // Update moves both clocks by the same step, so their sum stays the impact time. At flight
        // time 2.05 with -0.05 left to impact, the hit was at 2.0.
        const float t = mFlightTime + mTimeToImpact;
        mStart = PositionAt(t);
        const Vector3 velocity = mVelocity + mAcceleration * t;
        // Just the vertical part turns round and shrinks: with a restitution of 0.5, a fall at -8
        // becomes a rise at 4, while x and z keep their speed.
        mVelocity = Vector3{velocity.x, -velocity.y * mRestitution, velocity.z};
        overshoot = mTimeToImpact;
    }
    const float vy = mVelocity.y;
    const float ay = mAcceleration.y;
    float s = -1.0f;
    if (ay == 0.0f) {
        // Without vertical acceleration the flight is a line: one crossing, if ahead.
        if (vy != 0.0f)
            s = -mStart.y / vy;
    } else {
        // Solves y + vy * s + ay * s * s / 2 = 0. From height 4.9 at rest under -9.8 the root is
        // 9.8, giving r1 = -1 and r2 = 1, so the impact is 1 second ahead. A path that does not
        // reach the plane gives NaN, which fails both checks below and leaves s at -1.
        const float root = std::sqrt(vy * vy - 2.0f * ay * mStart.y);
        const float r1 = (-vy + root) / ay;
        const float r2 = (-vy - root) / ay;
        // Right after a bounce the start lies on the plane, so one root is about 0. Skipping it
        // keeps the same contact from being found again.
        const bool ok1 = r1 > kLeastRoot;
        const bool ok2 = r2 > kLeastRoot;
        s = ok1 && ok2 ? std::fmin(r1, r2) : (ok1 ? r1 : (ok2 ? r2 : -1.0f));
    }
    // The update ran past the impact, so the new flight is already that old: an overshoot of -0.05
    // starts its clock at 0.05.
    mFlightTime = bounceNow ? -overshoot : 0.0f;
    // With no impact ahead bouncing ends, and the agent carries on along the current curve.
    if (!(s > kLeastRoot)) {
        mbBounces = false;
        mTimeToImpact = -1.0f;
        return;
    }
    // Counted from now and not from the bounce: the next impact 1 second after a bounce that lies
    // 0.05 back is 0.95 away.
    mTimeToImpact = s + overshoot;
    // Once a flight falls below 0.1 seconds, later bounces lose no more speed. Otherwise the
    // flights would go on shrinking towards zero length. Under gravity, from the plane, the limit
    // is a rise at 0.49, as 2 * 0.49 / 9.8 = 0.1.
    if (s < kShortFlight)
        mRestitution = 1.0f;
}

void State::Update() {
    if (mbDead || mbFinished)
        return;
    Agent* agent = mpAgent.Get();
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node)
        return;
    UpdateScope scope;
    const float now = FrameClock::GetTotalTime();
    const Scene* scene = agent->GetScene();
    // The scene's time scale slows or speeds the flight, so durations count in scaled time.
    float dt = (scene ? scene->GetTimeScale() : 1.0f) * (now - mLastUpdateTime);
    // A timed move's last step is clamped to its end time, so it lands where the move ends (on
    // the target of a move to a point) instead of a frame short of it.
    if (mStopMode == eStopAtTime && mElapsed + dt >= mDuration) {
        // With a duration of 1 and 0.98 elapsed, a step of 0.05 is cut to 0.02.
        dt = mDuration - mElapsed;
        mbFinished = true;
    }
    mElapsed += dt;
    mTimeToImpact -= dt;
    mFlightTime += dt;
    // Runs after the clocks have advanced and before the position is taken, so this frame already
    // shows the agent on its new flight.
    if (mbBounces && mTimeToImpact <= 0.0f)
        FindNextBounce(true);
    const Vector3 previous = mPosition;
    mPosition = PositionAt(mFlightTime);
    // Without the flag the node stays put, and the path can be read through GetMovingAgentPos.
    if (mbApplyToNode) {
        node->mLocalXform.mTrans = mPosition;
        node->Invalidate();
    }
    if (mStopMode == eStopAtRest && Distance(mPosition, previous) <= kRestDistance)
        mbFinished = true;
    mLastUpdateTime = now;
    if (mbFinished)
        CallDone(agent->GetName()); // last: a callback may delete this state with its node
}

// ---- Manager ------------------------------------------------------------------------------------------

void Manager::Update() {
    {
        // Keeps stops made while states are deleted from flushing the dead list in the middle of
        // this walk.
        UpdateScope scope;
        DCArray<Ptr<Agent>>& agents = MovingAgents();
        // Goes backwards because detaching removes the current entry. Deleting a state might take
        // out further entries, hence the repeated size check.
        for (int32_t i = agents.GetSize() - 1; i >= 0; --i) {
            if (i >= agents.GetSize())
                continue;
            State* state = GetState(agents[i].Get());
            if (state && state->mbFinished) {
                // Detached before the delete, so the node's record no longer points at the state
                // and the destructor leaves the list alone.
                DetachState(state);
                delete state;
            }
        }
    }
    // Outside the block on purpose: the flush does nothing while the scope above still holds the
    // depth up.
    FlushDeadStates();
}

Manager& GetManager() {
    static Manager* sManager = new Manager();
    return *sManager;
}

// ---- Entry points -------------------------------------------------------------------------------------

bool MoveAgentToByTime(Agent* agent, const Vector3& target, bool applyToNode, bool gravity, float time) {
    GetManager();
    return StartThrough(agent, target, applyToNode, gravity, eStopAtTime, time, false, 0.0f);
}

bool MoveAgentToBySpeed(Agent* agent, const Vector3& target, bool applyToNode, bool gravity, float speed) {
    float time = 0.0f;
    // A refused speed or a zero distance ends the expression here, so no move starts.
    return TimeFromSpeed(agent, target, speed, time) && MoveAgentToByTime(agent, target, applyToNode, gravity, time);
}

bool MoveAgentThroughByTime(Agent* agent, const Vector3& point, bool applyToNode, bool gravity, int32_t stopMode,
                            float time, bool bounce, float restitution) {
    GetManager();
    return StartThrough(agent, point, applyToNode, gravity, stopMode, time, bounce, restitution);
}

bool MoveAgentThroughBySpeed(Agent* agent, const Vector3& point, bool applyToNode, bool gravity, int32_t stopMode,
                             float speed, bool bounce, float restitution) {
    float time = 0.0f;
    return TimeFromSpeed(agent, point, speed, time) &&
           MoveAgentThroughByTime(agent, point, applyToNode, gravity, stopMode, time, bounce, restitution);
}

bool MoveAgent(Agent* agent, const Vector3& velocity, const Vector3& acceleration, bool applyToNode, int32_t stopMode,
               float timeLimit, bool bounce, float restitution) {
    GetManager();
    if (!agent || !agent->GetNode())
        return false;
    // The limit matters just for a timed move; in the other mode it is not checked, and 0 is
    // stored as the duration.
    if (stopMode == eStopAtTime && (!(timeLimit > 0.0f) || !std::isfinite(timeLimit)))
        return Refuse(agent, "the time is not above 0");
    if (!IsFinite(velocity) || !IsFinite(acceleration) || !std::isfinite(restitution))
        return Refuse(agent, "a value is not finite");
    StopMovingAgent(agent, false);
    MoveStart move;
    move.mVelocity = velocity;
    move.mAcceleration = acceleration;
    move.mStopMode = stopMode;
    move.mDuration = stopMode == eStopAtTime ? timeLimit : 0.0f;
    move.mRestitution = restitution;
    move.mbApplyToNode = applyToNode;
    move.mbBounces = bounce;
    return StartState(agent, move) != nullptr;
}

void StopMovingAgent(Agent* agent, bool callCallbacks) {
    if (!agent || !IsListed(agent))
        return;
    State* state = GetState(agent);
    // Callbacks run while the state is still attached, so they can still read the move's position.
    if (state && callCallbacks)
        CallDone(agent->GetName());
    // A callback may have stopped, restarted or destroyed the agent: only a state still attached goes.
    if (state && GetState(agent) == state)
        Retire(state);
    else if (!state)
        RemoveEntry(agent);
    // Inside a running update this does nothing, and the manager deletes the state later.
    FlushDeadStates();
}

void StopAllMovingAgents(bool callCallbacks) {
    DCArray<Ptr<Agent>>& agents = MovingAgents();
    if (callCallbacks) {
        // Names are gathered before the first call, because callbacks can start or stop moves and
        // so change the list.
        DCArray<String> names;
        for (int32_t i = agents.GetSize() - 1; i >= 0; --i) {
            if (GetState(agents[i].Get()))
                names.Add(agents[i]->GetName());
        }
        for (const String& name : names)
            CallDone(name);
    }
    // Looks at the last entry afresh on each pass, so moves that the callbacks started are stopped
    // as well. An entry without a state is dropped directly, or the loop would not end.
    while (!agents.IsEmpty()) {
        Agent* agent = agents.Back().Get();
        if (State* state = GetState(agent))
            Retire(state);
        else
            agents.RemoveLast();
    }
    FlushDeadStates();
}

Vector3 GetMovingAgentPos(Agent* agent) {
    if (State* state = GetState(agent))
        return state->mPosition;
    ConsoleReport(kConsoleLevelError, nullptr, "physics: \"%s\" does not move", agent ? agent->GetName().c_str() : "");
    return Vector3();
}

State* GetState(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<State>(Symbol(), false) : nullptr;
}

// Moves that have finished count until the manager takes them out.
int32_t GetMovingAgentCount() { return MovingAgents().GetSize(); }

Agent* GetMovingAgent(int32_t index) {
    DCArray<Ptr<Agent>>& agents = MovingAgents();
    return index >= 0 && index < agents.GetSize() ? agents[index].Get() : nullptr;
}

CallbackList& GetDoneCallbacks() {
    static CallbackList sCallbacks;
    return sCallbacks;
}

bool AddDoneMovingCallback(const String& functionName) {
    return CallbackListAddLuaFunction(GetDoneCallbacks(), functionName);
}

} // namespace Physics

TypeDescription* TypeDescriptionGetter<Physics::State>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    // No members are registered; the description serves to tell the type, as in the record search
    // of StartState.
    TypeDescriptionBuilder<Physics::State> builder(sDescription);
    return builder.Get();
}
