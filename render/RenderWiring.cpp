/*
 * Connects the engine's abstract render services to the concrete renderer. Four provider objects
 * with static storage override the service interfaces, and most of their methods forward to a
 * render class or a free function. InstallRenderFolder hands the providers to the service
 * registries and then registers the folder's types. The longer bodies here convert a texture's
 * pixel copy into a file and sum vertex animation weights over resource groups.
 */
#include "render/RenderWiring.h"

#include "animation/HandleMixer.h"
#include "meta/MetaStream.h"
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
#include "render/K3SamplerStateBlock.h"
#include "render/K3ShadowLightContext.h"
#include "render/K3Texture.h"
#include "render/K3TextureFile.h"
#include "render/LightGroup.h"
#include "render/LightInstance.h"
#include "render/RenderDevice.h"
#include "render/RenderObject_Mesh.h"
#include "render/RenderObject_Text.h"
#include "render/RenderObject_Viewport.h"
#include "render/RenderValueTypes.h"
#include "scene/Agent.h"
#include "scene/Node.h"

#include <utility>
#include <vector>

// The active device is looked up on each call rather than kept, so a caller gets whichever device
// is active at that moment.
RenderDeviceInterface& RenderFolderServices::GetRenderDevice() { return GetActiveRenderDevice(); }

// The leading :: selects the free function; without it the method would call itself without end.
// DrawCursors below depends on the same qualification.
void RenderFolderServices::ShowSplashScreens() { ::ShowSplashScreens(); }

void RenderFolderServices::EffectsBeginFrame() { EffectManager::BeginFrame(); }

bool RenderFolderServices::DrawCursors() {
    ::DrawCursors();
    return true;
}

// The view's back buffer, read into the texture (format 20, rows reversed); false without one.
bool RenderFolderServices::CaptureFrameBuffer(void* texture) {
    // The pointer arrives untyped and static_cast checks nothing, so the caller must pass a
    // K3Texture. Null is answered with false before the cast result is used.
    return texture && static_cast<K3Texture*>(texture)->CaptureBackBuffer();
}

// Turns the texture's pixel copy into an RGB565 file image. On each failure path it returns false
// with the caller's bytes untouched, because the result is built in a local vector and moved out
// only at the end.
bool RenderFolderServices::WriteTextureFile(void* texture, std::vector<uint8_t>& bytes) {
    const K3Texture* image = static_cast<const K3Texture*>(texture);
    // A texture with a zero width or height in its pixel copy has nothing to write and counts as a
    // failure.
    if (!image || image->GetPixelCopyWidth() == 0 || image->GetPixelCopyHeight() == 0)
        return false;
    const uint32_t width = image->GetPixelCopyWidth();
    const uint32_t height = image->GetPixelCopyHeight();
    std::vector<uint16_t> texels;
    // The width is widened to size_t before the multiplication, so the product is not computed in
    // 32 bits.
    texels.reserve(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t texel = image->GetPixelCopyTexel(x, y);
            // Red is taken from bits 16 to 23, green from 8 to 15 and blue from 0 to 7. The top
            // byte is dropped, since the target format has no alpha.
            const uint32_t r = (texel >> 16) & 0xFF, g = (texel >> 8) & 0xFF, b = texel & 0xFF;
            // The low bits are cut off, not rounded. Texel 0xFF8040 gives r 31, g 32 and b 8,
            // which pack to 0xFC08.
            texels.push_back(uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)));
        }
    }
    TextureFileContents contents = MakeRgb565TextureContents(image->GetName(), width, height, texels);
    // Plain: the save's trailer follows it, and a scrambled stream's reader tells its last block by
    // the end of the file.
    contents.mWriteMagic = kMetaMagicSymbolPlain;
    std::vector<uint8_t> file = MakeTextureFileBytes(contents);
    // An empty result is how a failed file build is recognised.
    if (file.empty())
        return false;
    bytes = std::move(file);
    return true;
}

int32_t RenderMemoryProvider::GetVideoBudget() { return RenderDevice::GetTextureMemoryBudget(); }

int32_t RenderMemoryProvider::GetVideoBytesInUse() { return K3RenderResource::GetTotalVideoMemory(); }

void RenderSceneProvider::CreateViewportForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    RenderObject_Viewport::CreateForAgent(agent, moduleTemplate);
}

void RenderSceneProvider::CreateLightForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    LightInstance::SetupAgent(agent, moduleTemplate);
}

void RenderSceneProvider::CreateMeshForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    RenderObject_Mesh::SetupAgent(agent, moduleTemplate);
}

void RenderSceneProvider::CreateTextForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) {
    RenderObject_Text::SetupAgent(agent, moduleTemplate);
}

// Returns false when the agent, its node or a text object on that node is missing. The controller
// is passed on unchecked.
bool RenderSceneProvider::SetAgentTextPlaybackController(Agent* agent, PlaybackController* controller) {
    Node* node = agent ? agent->GetNode() : nullptr;
    RenderObject_Text* text = node ? node->GetObjData<RenderObject_Text>(Symbol(), false) : nullptr;
    if (!text)
        return false;
    text->SetPlaybackController(controller);
    return true;
}

// The new object is returned as a raw pointer that this provider does not keep, so releasing it is
// up to the caller. The same holds for the shadow light map.
RenderInstanceLists* RenderSceneProvider::CreateRenderInstanceLists() { return new K3RenderInstanceLists(); }

ShadowLightMap* RenderSceneProvider::CreateShadowLightMap(Scene* scene) { return new K3ShadowLightContext(scene); }

// Null when the group pool is exhausted; the scene then makes a plain group.
LightGroupBase* RenderSceneProvider::CreateLightGroup() { return new LightGroup(); }

// Null when the agent, its node or a mesh object on it is missing. The mesh methods below
// dereference their argument without a test, so callers must check this result first.
RenderObject_Mesh* RenderMeshProvider::FindMesh(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<RenderObject_Mesh>(Symbol(), false) : nullptr;
}

// Preparing builds the mesh and texture instances once.
void RenderMeshProvider::BuildMeshInstances(RenderObject_Mesh* mesh) { mesh->PrepareToRender(); }

bool RenderMeshProvider::AddTextureValue(RenderObject_Mesh* mesh, PlaybackController* controller,
                                         AnimationValueInterfaceBase* value) {
    return mesh->AddTextureAnimatedValue(controller, value);
}

bool RenderMeshProvider::AddVertexValue(RenderObject_Mesh* mesh, PlaybackController* controller,
                                        AnimationValueInterfaceBase* value) {
    return mesh->AddVertexAnimatedValue(controller, value);
}

void RenderMeshProvider::RemoveController(RenderObject_Mesh* mesh, PlaybackController* controller) {
    mesh->RemoveAnimatedValues(controller);
}

void RenderMeshProvider::UpdateAnimation(RenderObject_Mesh* mesh) { mesh->ApplyTextureAnimation(); }

// Adds up membership times weight over the caller's groups for the named vertex animation. With
// memberships 0.5 and 1.0 and weights 1.0 and 0.25 the sum is 0.75. False means that no such mesh
// or animation was found.
bool RenderMeshProvider::SumVertexAnimationGroupWeights(Agent* agent, const Symbol& name,
                                                        const Map<String, float>& groups, float& sum) {
    RenderObject_Mesh* object = FindMesh(agent);
    D3DMesh* mesh = object ? object->GetMeshHandle().Get() : nullptr;
    const D3DMesh::VertexAnimation* animation = mesh ? mesh->FindVertexAnimation(name) : nullptr;
    if (!animation)
        return false;
    // Cleared only once the animation is known, so a false return leaves the caller's value as it
    // was. A true return with no matching group gives 0.
    sum = 0.0f;
    for (const auto& [group, weight] : groups) {
        // The caller's map is keyed by strings and the membership map by symbols, hence the
        // conversion. A group the animation does not know adds nothing.
        auto found = animation->mResourceGroupMembership.find(Symbol::FromString(group));
        if (found != animation->mResourceGroupMembership.end())
            sum += found->second * weight;
    }
    return true;
}

namespace {

// The registries receive the addresses of these objects, so they need static storage and must not
// become locals of the install function.
RenderFolderServices gRenderServices;
RenderMemoryProvider gMemoryServices;
RenderSceneProvider gSceneServices;
RenderMeshProvider gMeshServices;

} // namespace

void InstallRenderFolder() {
    RenderServices::Install(&gRenderServices);
    RenderMemoryServices::Install(&gMemoryServices);
    RenderSceneServices::Install(&gSceneServices);
    RenderMeshServices::Install(&gMeshServices);
    InstallRenderFolderTypes();
}

void InstallRenderFolderTypes() {
    InstallEffectBinaryTypes();
    InstallRenderStateTypes();
    InstallRenderValueTypes();
    SetExternalTypeGetter("K3Texture", &GetK3TextureDescription);
    SetExternalTypeGetter("D3DMesh", &GetD3DMeshDescription);
    SetExternalTypeGetter("LightType", &TypeDescriptionGetter<LightType>::Get);
    SetExternalTypeGetter("K3SamplerStateBlock", &TypeDescriptionGetter<K3SamplerStateBlock>::Get);
    InstallFontTypes();
    InstallTextTypes();
    // The renderer's animatable handle targets (the start-up handle batch and their mixers).
    RegisterAnimatableHandleTarget<BlendMode>();
    RegisterAnimatableHandleTarget<K3EffectBinary>();
}
