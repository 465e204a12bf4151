/*
 * Carries agents' placement through a save game. Recording appends an entry for each eligible
 * agent whose root node's local transform differs from its start values; applying looks the agents
 * up by name, writes the transform back and restores the attachment. Both work on a save's
 * mAgentInfo, and applying marks each finished entry so that a later call passes over it.
 */
#include "scene/SaveGameAgents.h"
#include "meta/IntrinsicTypes.h"
#include "meta/SymbolReflection.h"
#include "meta/ValueTypeReflection.h"

#include "engine/SaveGame.h"
#include "scene/Agent.h"
#include "scene/Scene.h"

#include <cmath>

namespace {

// Compares the squared distance, so the threshold is a move of 1e-6 units: 0.000002 along x gives
// 4e-12 and counts.
bool PositionMoved(const Vector3& start, const Vector3& now) {
    const float dx = start.x - now.x, dy = start.y - now.y, dz = start.z - now.z;
    return dx * dx + dy * dy + dz * dz >= 1e-12f;
}

// Compared per component: from the identity, a turn of 0.2 degrees about y changes y by about
// 0.0017 and counts, one of 0.1 degrees by about 0.0009 and does not.
bool RotationTurned(const Quaternion& start, const Quaternion& now) {
    return std::fabs(start.x - now.x) > 0.001f || std::fabs(start.y - now.y) > 0.001f ||
           std::fabs(start.z - now.z) > 0.001f || std::fabs(start.w - now.w) > 0.001f;
}

} // namespace

void RecordSaveGameAgents(SaveGame& save) {
    for (Agent* agent = Agent::GetList().GetFirst(); agent; agent = Agent::GetList().GetNext(agent)) {
        Scene* scene = agent->GetScene();
        PropertySet* props = agent->GetProps();
        PropertySet* runtime = agent->GetRuntimeProperties().Get();
        if (scene) {
            if (!scene->FindAgent(agent->GetNameSymbol()))
                continue;
            bool transient = false;
            if (props)
                props->GetKeyValue(Agent::kTransientKey, transient, true);
            if (scene->IsExcludedFromSaveGames() || transient) {
                if (runtime)
                    runtime->mPropertyFlags.Set(PropertySet::eDontSaveInSaveGames);
                continue;
            }
        }
        Node* node = agent->GetNode();
        if (!node)
            continue;
        Vector3 startPosition;
        Quaternion startRotation;
        // An agent without a set is compared with the default-constructed values.
        if (props) {
            props->GetKeyValue(Agent::kStartPositionKey, startPosition, true);
            props->GetKeyValue(Agent::kStartRotationKey, startRotation, true);
        }
        // Recorded when it moved or turned: either change alone must survive a load.
        if (!PositionMoved(startPosition, node->mLocalXform.mTrans) &&
            !RotationTurned(startRotation, node->mLocalXform.mRot))
            continue;
        // Undoes a mark left by an earlier pass, when the agent was still excluded.
        if (runtime)
            runtime->mPropertyFlags.Clear(PropertySet::eDontSaveInSaveGames);
        SaveGame::AgentInfo record;
        record.mAgentName = agent->GetName();
        record.mPosition = node->mLocalXform.mTrans;
        record.mQuaternion = node->mLocalXform.mRot;
        Node* parent = node->GetParent();
        Agent* parentAgent = parent ? parent->GetAgent() : nullptr;
        record.mbAttached = parent != nullptr;
        if (parentAgent) {
            record.mAttachedToAgent = parentAgent->GetName();
            // The node name is written only for a parent other than its agent's root node; left
            // unset, it tells the load to attach to the root.
            if (parent != parentAgent->GetNode())
                record.mAttachedToNode = parent->mName;
        }
        save.mAgentInfo.Add(record);
    }
}

void ApplySavedAgentTransforms() {
    SaveGame& save = SaveGame::GetLoaded();
    for (int32_t i = 0; i < save.mAgentInfo.GetSize(); ++i) {
        SaveGame::AgentInfo& record = save.mAgentInfo[i];
        // An entry whose agent or node was not found stays unmarked and is tried again on the next
        // call.
        if (record.mbApplied)
            continue;
        Agent* agent = Agent::FindAgent(Symbol(record.mAgentName.c_str()));
        Node* node = agent ? agent->GetNode() : nullptr;
        if (!node)
            continue;
        node->mLocalXform.mTrans = record.mPosition;
        // A direct write to the local transform needs this call. The second one below costs little
        // unless a listener has read the world transform in between, in which case it discards
        // that half-updated result.
        node->Invalidate();
        node->mLocalXform.mRot = record.mQuaternion;
        node->Invalidate();
        if (record.mbAttached) {
            Agent* target = Agent::FindAgent(Symbol(record.mAttachedToAgent.c_str()));
            Ptr<Node> parent;
            if (target)
                parent = record.mAttachedToNode == Symbol() ? Ptr<Node>(target->GetNode())
                                                            : target->FindNode(record.mAttachedToNode);
            // A named node the target lacks counts as a missing parent: no attachment.
            if (parent && parent.Get() != node) {
                // No pose is kept in either step: the transform just written is already relative
                // to the saved parent, and keeping the world pose would overwrite it.
                node->Detach(false);
                node->AttachTo(parent.Get(), false);
            }
        }
        record.mbApplied = true;
    }
}
