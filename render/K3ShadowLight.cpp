// What the shadow code reads of a mesh render object, in one place.
#include "render/K3ShadowLight.h"

#include "animation/SkeletonInstance.h"
#include "render/RenderObject_Mesh.h"
#include "scene/Agent.h"
#include "scene/Node.h"

namespace {

// The agent's node transform; with a skeleton that has a "root" node, that node's pose over its rest
// pose is applied first (the skeleton's transforms are relative to its agent).
Transform CasterTransform(Node& node) {
    const Transform& world = node.GetGlobalTransform();
    SkeletonInstance* skeleton = node.GetObjData<SkeletonInstance>(Symbol(), false);
    const SklNodeData* root = skeleton ? skeleton->FindNode(Symbol("root")) : nullptr;
    if (!root)
        return world;
    return SkeletonInstance::Compose(world, skeleton->GetSkinningTransform(*root));
}

} // namespace

bool ReadShadowCasterValues(RenderObject_Mesh& mesh, K3ShadowCasterValues& values) {
    Agent* agent = mesh.mpAgent;
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node)
        return false;
    values.mpAgent = agent;
    values.mbCastShadows = mesh.mbCastShadows;
    values.mAlphaStreamValue = mesh.mAlphaStreamValue;
    values.mObjectScale = mesh.mObjectScale;
    values.mAxisScale = mesh.mAxisScale;
    values.mBoundingSphere = mesh.GetBoundingSphere();
    values.mTransform = CasterTransform(*node);
    return true;
}

void CopyShadowCasterLightGroups(RenderObject_Mesh& mesh, Map<Symbol, Symbol>& groups) { mesh.CopyLightGroups(groups); }
