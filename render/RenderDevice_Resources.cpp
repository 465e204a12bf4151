// The device's static resources: solid and ramp textures, the environment spheres, the toon ramps,
// the default colour stream and the two quads. Each is deleted and rebuilt when it exists, except
// the default colour stream, which is built once and kept across re-initialisations.
#include "core/StringUtils.h"
#include "core/String.h"
#include "render/GlApi.h"
#include "render/K3SamplerStateBlock.h"
#include "render/K3Texture.h"
#include "render/K3VertexArray.h"
#include "render/K3VertexBuffer.h"
#include "render/RenderDevice.h"
#include "render/RenderDevice_local.h"
#include "meta/SceneServices.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Builds, hands out and frees the textures, vertex streams and quads that the device owns through
// the shared RenderDeviceState. InitStaticResources may run again: its textures are deleted and
// made anew, so texture pointers fetched before that dangle, whereas existing quads keep their
// objects and just have their vertices rewritten. Most getters return the stored pointer without
// creating anything, so after ReleaseStaticResources they give null until the next initialisation.
// The lookup texture differs, as it is requested by name through a handle when first needed.
constexpr int32_t kQuadVertices = 4;
constexpr int32_t kStreamTagPosition = 1;
constexpr int32_t kStreamTagTexCoords = 3;
constexpr int32_t kStreamTagColor = 6;
constexpr int32_t kStreamPosition = 0;
constexpr int32_t kStreamTexCoords = 1;

// Takes the pointer by reference so that the field in the device state is reset, not a copy.
// Deleting null does nothing in C++, which lets the first initialisation and a repeated release
// use the same path.
template <class T>
void DeleteAndNull(T*& object) {
    delete object;
    object = nullptr;
}

K3Texture* NewNamedTexture(const char* name) {
    auto* texture = new K3Texture();
    if (name)
        texture->SetName(String(name));
    return texture;
}

K3Texture* NewSolidColor(const Color& color, const char* name) {
    K3Texture* texture = NewNamedTexture(name);
    texture->CreateSolidColor(color);
    return texture;
}

// Creates the buffer when absent and writes its vertices (floats) on every call.
void FillQuadStream(K3VertexBuffer*& buffer, int32_t kind, int32_t tag, int32_t floats, const float* values) {
    // The stride follows from the float count: 3 floats make 12 bytes for a position, 2 make 8 for
    // a texture coordinate.
    const int32_t vertexSize = floats * int32_t(sizeof(float));
    if (!buffer) {
        buffer = new K3VertexBuffer();
        buffer->Create(kQuadVertices, vertexSize, tag, K3VertexBuffer::eUsageStatic);
        buffer->SetComponent(kind, 0, uint32_t(floats), K3VertexComponent::eVTypeFloat);
    }
    // When the lock fails, the buffer object stays and the fill is skipped; the caller isn't told,
    // and the next call tries again.
    if (!buffer->Lock())
        return;
    for (int32_t i = 0; i < kQuadVertices; ++i)
        buffer->SetVertex(i, values + i * floats);
    buffer->Unlock();
}

// The array receives its two streams once, on creation. This holds because FillQuadStream keeps an
// existing buffer and rewrites its contents. The array and its buffers must therefore be deleted
// together: if the buffers alone were replaced, the new ones would not be attached to the old
// array.
void FillQuad(K3VertexArray*& array, K3VertexBuffer*& positions, K3VertexBuffer*& uvs, const float* corners) {
    static constexpr float kUVs[kQuadVertices * 2] = {0, 1, 0, 0, 1, 0, 1, 1};
    FillQuadStream(positions, kStreamPosition, kStreamTagPosition, 3, corners);
    FillQuadStream(uvs, kStreamTexCoords, kStreamTagTexCoords, 2, kUVs);
    if (!array) {
        array = new K3VertexArray();
        array->SetVertexBuffer(positions);
        array->SetVertexBuffer(uvs);
    }
}

// Opaque black for every vertex of stream 5 (4 unsigned bytes).
K3VertexBuffer* CreateDefaultColorStream() {
    auto* buffer = new K3VertexBuffer();
    const int32_t count = RenderDevice::kDefaultColorStreamVertices;
    buffer->Create(count, 4, kStreamTagColor, K3VertexBuffer::eUsageStatic);
    buffer->SetComponent(K3VertexBuffer::kColorStream, 0, 4, K3VertexComponent::eVTypeU8);
    if (buffer->Lock()) {
        static constexpr uint8_t kBlack[4] = {0, 0, 0, 255};
        for (int32_t i = 0; i < count; ++i)
            buffer->SetVertex(i, kBlack);
        buffer->Unlock();
    }
    return buffer;
}

} // namespace

void RenderDevice::InitStaticResources() {
    ProfileMarker("InitStaticResources - Start");
    RenderDeviceState& state = GetRenderDeviceState();
    CreateQuadGeometry();
    DeleteAndNull(state.mpWhiteTexture);
    state.mpWhiteTexture = NewSolidColor(Color{1.0f, 1.0f, 1.0f, 1.0f}, "Static White Texture");
    DeleteAndNull(state.mpGreyTexture);
    state.mpGreyTexture = NewSolidColor(Color{0.5f, 0.5f, 0.5f, 1.0f}, "Static Black Texture");
    DeleteAndNull(state.mpDirectionRamp);
    state.mpDirectionRamp = NewNamedTexture(nullptr);
    state.mpDirectionRamp->CreateDirectionRamp();
    DeleteAndNull(state.mpDiffuseEnvMap);
    state.mpDiffuseEnvMap = CreateSphereTexture(128, 127);
    state.mpDiffuseEnvMap->SetName(String("Static Diffuse Env Map"));
    DeleteAndNull(state.mpBumpLightmapEnvMap);
    state.mpBumpLightmapEnvMap = CreateSphereTexture(128, 40);
    state.mpBumpLightmapEnvMap->SetName(String("Static Diffuse Bump Lightmap Env Map"));
    DeleteAndNull(state.mpLuminanceRamp);
    state.mpLuminanceRamp = NewNamedTexture(nullptr);
    state.mpLuminanceRamp->CreateLinearRamp();

    DeleteAndNull(state.mpSpotLightTexture);
    state.mpSpotLightTexture = NewSolidColor(Color{1.0f, 1.0f, 1.0f, 1.0f}, "Static Spot Light White Texture");
    K3SamplerStateBlock sampler;
    // Starting from the default block leaves the fields that are not set below at their default
    // values.
    sampler.mData = K3SamplerStateBlock::GetDefault();
    sampler.SetField(K3SamplerStateBlock::eSamplerWrapU, 2);
    sampler.SetField(K3SamplerStateBlock::eSamplerWrapV, 2);
    sampler.SetField(K3SamplerStateBlock::eSamplerFiltered, 0);
    sampler.SetField(K3SamplerStateBlock::eSamplerMode, 0);
    state.mpSpotLightTexture->SetSamplerState(sampler);

    CreateToonTextures();
    if (!state.mpDefaultColorStream)
        state.mpDefaultColorStream = CreateDefaultColorStream();
    ProfileMarker("InitStaticResources - End");
}

void RenderDevice::ReleaseStaticResources() {
    RenderDeviceState& state = GetRenderDeviceState();
    SceneServices::Get().ResetCursors();
    ReleaseRenderDeviceQuadGeometry();
    DeleteAndNull(state.mpWhiteTexture);
    DeleteAndNull(state.mpGreyTexture);
    DeleteAndNull(state.mpSpotLightTexture);
    DeleteAndNull(state.mpDiffuseEnvMap);
    DeleteAndNull(state.mpBumpLightmapEnvMap);
    DeleteAndNull(state.mpDirectionRamp);
    DeleteAndNull(state.mpLuminanceRamp);
    DeleteAndNull(state.mpDefaultColorStream);
    // The reference matters here: with a plain pointer as loop variable the ramps would be deleted
    // but the slots would keep their old addresses.
    for (K3Texture*& ramp : state.mpToonTextures)
        DeleteAndNull(ramp);
    // This texture is reached through a handle, so it is let go with Clear and not with delete.
    state.mhMlaaLookup.Clear();
}

// The arrays go before the streams they were given. All six pointers become null together, so the
// next CreateQuadGeometry makes new buffers and also new arrays to attach them to.
void ReleaseRenderDeviceQuadGeometry() {
    RenderDeviceState& state = GetRenderDeviceState();
    DeleteAndNull(state.mpUnitQuad);
    DeleteAndNull(state.mpClipQuad);
    DeleteAndNull(state.mpUnitQuadPositions);
    DeleteAndNull(state.mpUnitQuadUVs);
    DeleteAndNull(state.mpClipQuadPositions);
    DeleteAndNull(state.mpClipQuadUVs);
}

// Makes one ramp for each band count and stores it at the index equal to that count, so
// mpToonTextures needs at least kMaxToonBands + 1 slots. Every ramp runs from 0.7 grey to white;
// just the number of steps differs.
void RenderDevice::CreateToonTextures() {
    RenderDeviceState& state = GetRenderDeviceState();
    const Color from{0.7f, 0.7f, 0.7f, 1.0f};
    const Color to{1.0f, 1.0f, 1.0f, 1.0f};
    for (int32_t bands = kMinToonBands; bands <= kMaxToonBands; ++bands) {
        DeleteAndNull(state.mpToonTextures[bands]);
        K3Texture* ramp = NewNamedTexture(nullptr);
        ramp->CreateStepRamp(64, 64, from, to, bands);
        ramp->SetWrapU(0);
        ramp->SetWrapV(0);
        ramp->SetName(String("ToonTexture_") + String::FromInt(bands));
        state.mpToonTextures[bands] = ramp;
    }
}

// Texels are 3-byte RGB to match the GL_RGB texture (an RGBA sub-upload into it fails on ES 2).
K3Texture* RenderDevice::CreateSphereTexture(int32_t size, int32_t k) {
    auto* texture = new K3Texture();
    texture->CreateTexture(size, size, false, false);
    // A size of 1 would divide by zero in the scale below, so such a texture is returned with no
    // texels uploaded.
    if (size <= 1)
        return texture;
    std::vector<uint8_t> texels(size_t(size) * size_t(size) * 3);
    // k sets the contrast around 127: values run from 127 - k outside the circle towards 127 + k
    // at the centre. A k of 127 spans 0 to 254, and a k of 40 spans 87 to 167. At size 128 no
    // texel lies exactly on the centre, so after truncation the brightest ones are 253 and 166.
    const float outside = float(127 - k);
    // Maps index 0 to -1 and index size - 1 to 1, so the outermost texels lie on the border of the
    // square; for 128 texels the step is 2/127.
    const float scale = 2.0f / float(size - 1);
    for (int32_t j = 0; j < size; ++j) {
        const float v = float(j) * scale - 1.0f;
        for (int32_t i = 0; i < size; ++i) {
            const float u = float(i) * scale - 1.0f;
            const float r2 = u * u + v * v;
            float value = outside;
            // The brightness falls with the squared radius and reaches the outside value at the
            // rim, so there is no visible edge. Halfway out r2 is 0.25, which for k = 40 gives 87
            // + 80 * 0.75 = 147.
            if (r2 < 1.0f)
                value = outside + float(2 * k) * std::clamp(1.0f - r2, 0.0f, 1.0f);
            const uint8_t texel = uint8_t(std::clamp(int32_t(value), 0, 255));
            uint8_t* out = &texels[(size_t(j) * size_t(size) + size_t(i)) * 3];
            out[0] = out[1] = out[2] = texel;
        }
    }
    // Rows are packed without padding. GL's default alignment of 4 would expect padded rows
    // whenever size * 3 is not a multiple of 4: a size of 5 has 15-byte rows, but GL would step
    // 16. The setting stays at 1 afterwards.
    GL::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    texture->UpdateRegion(0, 0, size, size, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    return texture;
}

// Both corner lists must keep the same order, since FillQuad pairs them with one shared set of
// texture coordinates. The first corner gets (0, 1), which puts v = 1 at y = 0 on the unit quad
// but at y = 1 on the clip quad.
void RenderDevice::CreateQuadGeometry() {
    static constexpr float kUnit[kQuadVertices * 3] = {0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1};
    static constexpr float kClip[kQuadVertices * 3] = {-1, 1, 0, -1, -1, 0, 1, -1, 0, 1, 1, 0};
    RenderDeviceState& state = GetRenderDeviceState();
    FillQuad(state.mpUnitQuad, state.mpUnitQuadPositions, state.mpUnitQuadUVs, kUnit);
    FillQuad(state.mpClipQuad, state.mpClipQuadPositions, state.mpClipQuadUVs, kClip);
}

// A band count outside the built range falls back to the four-band ramp, which keeps the index
// within the slots that CreateToonTextures fills. The device still owns the result, and the next
// initialisation deletes it.
K3Texture* RenderDevice::GetToonTexture(int32_t bands) {
    RenderDeviceState& state = GetRenderDeviceState();
    if (bands < kMinToonBands || bands > kMaxToonBands)
        bands = 4;
    return state.mpToonTextures[bands];
}

K3Texture* RenderDevice::GetMlaaLookupTexture() {
    Handle<K3Texture>& handle = GetRenderDeviceState().mhMlaaLookup;
    // The name is set just while the handle has no object info, so later calls go straight to the
    // dereference.
    if (!handle.GetHandleObjectInfo())
        handle.SetObject(String("mlaa_lookup.d3dtx"));
    // The protecting dereference stamps the frame and the cache generation: in use, not reclaimed.
    return handle.GetProtected();
}

K3Texture* RenderDevice::GetWhiteTexture() { return GetRenderDeviceState().mpWhiteTexture; }
K3Texture* RenderDevice::GetGreyTexture() { return GetRenderDeviceState().mpGreyTexture; }
K3Texture* RenderDevice::GetSpotLightTexture() { return GetRenderDeviceState().mpSpotLightTexture; }
K3Texture* RenderDevice::GetDirectionRampTexture() { return GetRenderDeviceState().mpDirectionRamp; }
K3Texture* RenderDevice::GetLuminanceRampTexture() { return GetRenderDeviceState().mpLuminanceRamp; }
K3Texture* RenderDevice::GetDiffuseEnvMap() { return GetRenderDeviceState().mpDiffuseEnvMap; }
K3Texture* RenderDevice::GetBumpLightmapEnvMap() { return GetRenderDeviceState().mpBumpLightmapEnvMap; }
K3VertexBuffer* RenderDevice::GetDefaultColorStream() { return GetRenderDeviceState().mpDefaultColorStream; }
K3VertexArray* RenderDevice::GetUnitQuad() { return GetRenderDeviceState().mpUnitQuad; }
K3VertexArray* RenderDevice::GetClipSpaceQuad() { return GetRenderDeviceState().mpClipQuad; }
