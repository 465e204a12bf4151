#include "render/RenderWiring.h"

#include "animation/HandleMixer.h"
#include "meta/RegisteredTypes.h"
#include "render/BlendMode.h"
#include "render/D3DMesh.h"
#include "render/Draw2D.h"
#include "render/EffectManager.h"
#include "render/Font.h"
#include "render/GLRenderDevice.h"
#include "render/K3EffectBinary.h"
#include "render/K3RenderInstanceLists.h"
#include "render/K3RenderResource.h"
#include "render/K3RenderStateBlock.h"
#include "render/K3ShadowLightContext.h"
#include "render/K3Texture.h"
#include "render/LightGroup.h"
#include "render/LightInstance.h"
#include "render/NullRenderDevice.h"
#include "render/RenderDevice.h"
#include "render/RenderObject_Mesh.h"
#include "render/RenderObject_Text.h"
#include "render/RenderObject_Viewport.h"
#include "render/RenderValueTypes.h"
#include "render/RenderViewServices.h"
#include "scene/Agent.h"
#include "scene/Node.h"

#include <utility>
#include <vector>

int32_t RenderFolderServices::GetVideoBudget() { return RenderDevice::GetTextureMemoryBudget(); }

int32_t RenderFolderServices::GetVideoBytesInUse() { return K3RenderResource::GetTotalVideoMemory(); }

// The GL device once a view is there (qvgame, the GL tests); the null one otherwise.
RenderDeviceInterface* RenderFolderServices::GetRenderDevice() {
    if (RenderViewServices::IsInstalled())
        return &GetGLRenderDevice();
    return &GetNullRenderDevice();
}

void RenderFolderServices::ShowSplashScreens() { ::ShowSplashScreens(); }

void RenderFolderServices::EffectsBeginFrame() { EffectManager::BeginFrame(); }

bool RenderFolderServices::DrawCursors() {
    ::DrawCursors();
    return true;
}

// The view's back buffer, read into the texture (format 20, rows reversed); false without one.
bool RenderFolderServices::CaptureFrameBuffer(void* texture) {
    return texture && static_cast<K3Texture*>(texture)->CaptureBackBuffer();
}

void RenderFolderServices::CreateViewportForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    RenderObject_Viewport::CreateForAgent(agent, moduleTemplate);
}

void RenderFolderServices::CreateLightForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    LightInstance::SetupAgent(agent, moduleTemplate);
}

void RenderFolderServices::CreateMeshForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    RenderObject_Mesh::SetupAgent(agent, moduleTemplate);
}

void RenderFolderServices::CreateTextForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    RenderObject_Text::SetupAgent(agent, moduleTemplate);
}

bool RenderFolderServices::SetAgentTextPlaybackController(Agent* agent, PlaybackController* controller) {
    Node* node = agent ? agent->GetNode() : nullptr;
    RenderObject_Text* text = node ? node->GetObjData<RenderObject_Text>(Symbol(), false) : nullptr;
    if (!text)
        return false;
    text->SetPlaybackController(controller);
    return true;
}

RenderInstanceLists* RenderFolderServices::CreateRenderInstanceLists() { return new K3RenderInstanceLists(); }

ShadowLightMap* RenderFolderServices::CreateShadowLightMap(Scene* scene) { return new K3ShadowLightContext(scene); }

// Null when the group pool is exhausted; the scene then makes a plain group.
LightGroupBase* RenderFolderServices::CreateLightGroup() { return new LightGroup(); }

RenderObject_Mesh* RenderMeshAnimationServices::FindMesh(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<RenderObject_Mesh>(Symbol(), false) : nullptr;
}

// Preparing builds the mesh and texture instances once.
void RenderMeshAnimationServices::BuildMeshInstances(RenderObject_Mesh* mesh) { mesh->PrepareToRender(); }

bool RenderMeshAnimationServices::AddTextureValue(RenderObject_Mesh* mesh, PlaybackController* controller,
                                                  AnimationValueInterfaceBase* value) {
    return mesh->AddTextureAnimatedValue(controller, value);
}

bool RenderMeshAnimationServices::AddVertexValue(RenderObject_Mesh* mesh, PlaybackController* controller,
                                                 AnimationValueInterfaceBase* value) {
    return mesh->AddVertexAnimatedValue(controller, value);
}

void RenderMeshAnimationServices::RemoveController(RenderObject_Mesh* mesh, PlaybackController* controller) {
    mesh->RemoveAnimatedValues(controller);
}

void RenderMeshAnimationServices::UpdateAnimation(RenderObject_Mesh* mesh) { mesh->ApplyTextureAnimation(); }

bool RenderChoreMeshServices::SumVertexAnimationGroupWeights(Agent* agent, const Symbol& name,
                                                             const Map<String, float>& groups, float& sum) {
    RenderObject_Mesh* object = RenderMeshAnimationServices().FindMesh(agent);
    D3DMesh* mesh = object ? object->GetMeshHandle().Get() : nullptr;
    const D3DMesh::VertexAnimation* animation = mesh ? mesh->FindVertexAnimation(name) : nullptr;
    if (!animation)
        return false;
    sum = 0.0f;
    for (const auto& [group, weight] : groups) {
        auto found = animation->mResourceGroupMembership.find(Symbol::FromString(group));
        if (found != animation->mResourceGroupMembership.end())
            sum += found->second * weight;
    }
    return true;
}

namespace {

RenderFolderServices gRenderServices;
RenderMeshAnimationServices gMeshAnimationServices;
RenderChoreMeshServices gChoreMeshServices;

} // namespace

void InstallRenderFolder() {
    RenderServices::Install(&gRenderServices);
    AnimationMeshServices::Install(&gMeshAnimationServices);
    ChoreMeshServices::Install(&gChoreMeshServices);
    InstallEffectBinaryTypes();
    InstallRenderStateTypes();
    InstallRenderValueTypes();
    SetExternalTypeGetter("K3Texture", &GetK3TextureDescription);
    SetExternalTypeGetter("D3DMesh", &GetD3DMeshDescription);
    SetExternalTypeGetter("LightType", &TypeDescriptionGetter<LightType>::Get);
    InstallFontTypes();
    InstallTextTypes();
    // The renderer's animatable handle targets (the start-up handle batch and their mixers).
    RegisterAnimatableHandleTarget<BlendMode>();
    RegisterAnimatableHandleTarget<Font>();
    RegisterAnimatableHandleTarget<K3EffectBinary>();
}
