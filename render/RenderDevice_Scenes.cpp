// What the frame shows until scenes draw their render objects: the pack's first splash image
// ("qvg_splash*.*"), drawn through the 2D effect on the unit quad into the letterboxed middle half of
// the back buffer, file row 0 on top.
#include "render/RenderDevice.h"

#include "core/Matrix4.h"
#include "meta/RegisteredTypes.h"
#include "render/EffectManager.h"
#include "render/GlApi.h"
#include "render/K3Effect.h"
#include "render/K3EffectBinary.h"
#include "render/K3RenderInst.h"
#include "render/K3Texture.h"
#include "resource/FileSysBase.h"
#include "resource/Handle.h"

namespace {

constexpr int32_t kTextEffectType = 3;
constexpr int32_t kParamWorldViewProjection = 55;
constexpr int32_t kParamDiffuseMap = 108;
constexpr int32_t kParamDiffuseColor = 178;

// The first splash image by name order; the empty name when the pack has none. A found name is
// kept; without one the folders are listed again only once a second (60 frames), not every frame.
const String& FindSplashImageName() {
    static String& sName = *new String(); // never destroyed: frames may run until the process ends
    static int32_t sFramesUntilScan = 0;
    if (!sName.empty() || sFramesUntilScan-- > 0)
        return sName;
    sFramesUntilScan = 60;
    FileSysBase* fileSystem = FileSysBase::Get();
    if (!fileSystem)
        return sName;
    ResourceNameSet names;
    fileSystem->GetResourceNames(names, String("qvg_splash*.*"));
    for (const String& name : names) {
        if (name.GetExtension() == "d3dtx") {
            sName = name;
            break;
        }
    }
    return sName;
}

} // namespace

void RenderDevice::RenderScenes() {
    const String& name = FindSplashImageName();
    if (name.empty())
        return;
    Handle<K3Texture> texture(name);
    K3Texture* image = texture.Get();
    if (!image || !image->HasTextureData())
        return;
    Handle<K3EffectBinary> binary = EffectManager::GetEffectBinary(kTextEffectType, 0);
    K3EffectBinary* effects = binary.Get();
    K3Effect* effect = effects ? effects->GetEffect(0) : nullptr;
    K3VertexArray* quad = GetUnitQuad();
    if (!effect || !quad)
        return;

    K3DrawRange range;
    range.mStart = 0;
    range.mCount = 2;
    range.mMode = GL_TRIANGLE_FAN;
    K3RenderInst instance;
    instance.mpEffect = effect;
    instance.mpVertexArray = quad;
    instance.AddDrawRange(&range);
    K3RenderStateBlock::SetBlendPreset(instance.mState, 0, false);
    K3RenderStateBlock::SetField(instance.mState, K3RenderStateBlock::eRSCullMode, 1);
    K3RenderStateBlock::SetField(instance.mState, K3RenderStateBlock::eRSZEnable, 0);

    int32_t width = 0, height = 0;
    GetWindowSize(width, height);
    ViewportRegion region;
    GetLetterboxViewport(width, height, region);
    SetViewport(region);

    Matrix4 projection;
    Matrix4::Orthographic(projection, -0.5f, 1.5f, -0.5f, 1.5f, 0.0f, 1.0f);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const int32_t passes = effect->Begin();
    for (int32_t pass = 0; pass < passes; ++pass) {
        effect->BeginPass(pass);
        effect->SetMatrixParameter(kParamWorldViewProjection, &projection);
        effect->SetTextureParameter(kParamDiffuseMap, image);
        effect->SetVectorParameter(kParamDiffuseColor, white);
        effect->Draw(instance);
        effect->EndPass();
        for (int32_t kind = 0; kind < K3RenderInst::kInterfaceKindCount; ++kind) {
            EffectManager::mCurrentInterfaceKeys[kind] = 0;
            EffectManager::mCurrentInterfaces[kind] = nullptr;
        }
    }
    effect->End();
}
