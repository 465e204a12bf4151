#pragma once
// The path-agent module: object data of the agent's node under the empty name, made at set-up for
// agents whose set derives from "module_path_to.prop". It mirrors five keys of the agent's set into
// plain fields through key callbacks, so the path mover reads them without property look-ups.
// Absent keys leave the starting values: pathing enabled, a length limit of 100000, nothing walked.
// Key changes arrive when the property set delivers them; the path mover reads the two it acts on
// straight from the set before a walk (see PathMover::WalkTo). Main thread only.
#include "core/Ptr.h"
#include "core/TypeDescriptionFwd.h"
#include "core/Vector3.h"
#include "core/WeakPointerID.h"
#include "meta/TypeName.h"

class Agent;
class PropertySet;
class Symbol;
template <class T>
class Handle;

class PathTo : public WeakPointerID {
public:
    static constexpr float kDefaultMaxPathLength = 100000.0f;

    PathTo() = default;
    // Shares the agent, copies the fields; registers no callbacks.
    PathTo(const PathTo& other);
    PathTo& operator=(const PathTo&) = delete;
    // Removes every key callback bound to this record from the agent's set.
    ~PathTo() override;

    // The module set-up: when the agent's set derives from the template (at any depth), a new
    // record is bound to the agent and appended to its node's object data.
    static void AttachToAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate);
    // The agent node's record, or null.
    static PathTo* GetForAgent(Agent* agent);

    // Binds the five key callbacks in key order and calls them once with the current values.
    void SetAgent(Agent* agent);
    Agent* GetAgent() const { return mpAgent.Get(); }

    void SetEnablePathing(bool value) { mEnablePathing = value; }
    void SetDistanceTraveled(float value) { mDistanceTraveled = value; }
    void SetMaxPathLength(float value) { mMaxPathLength = value; }
    void SetRadius(float value) { mRadius = value; }
    void SetUseDir(const Vector3& value) { mUseDir = value; }

    static const Symbol& EnablePathingKey();
    static const Symbol& DistanceTraveledKey();
    static const Symbol& MaxPathLengthKey();
    static const Symbol& WalkRadiusKey();
    static const Symbol& UseDirectionKey();

    bool mEnablePathing = true;
    float mDistanceTraveled = 0.0f;
    float mMaxPathLength = kDefaultMaxPathLength;
    float mRadius = 0.0f;
    Vector3 mUseDir;

private:
    Ptr<Agent> mpAgent;
};

QV_TYPE_NAME(PathTo, "PathTo");
QV_DECLARE_TYPE_DESCRIPTION(PathTo);
