// Texture files through the object cache. The input is served as "f.d3dtx" from a memory directory
// and loaded by a handle, as the game loads textures, on the null GL backend (mapped buffers backed
// by memory, no PVRTC extension, so PVRTC levels go through the CPU decoder). A loaded texture and
// each nested one are queried (sizes, a pixel copy and its texel and overlap queries), copied, and
// written by the engine; what the engine writes must read back, or the run aborts.
// MakeD3dtxFileSeeds lays seeds with the texture file writer (PVRTC and nested textures among
// them); tests/render/D3dtxFileFuzzReplayTest replays them and every truncation.
#include "tests/common/RenderFuzzWorld.h"

#include "core/FileMemory.h"
#include "core/Vector2.h"
#include "meta/MetaOperation.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/MetaStream.h"
#include "render/GlApi.h"
#include "render/K3Texture.h"
#include "render/K3TextureFile.h"
#include "render/RenderWiring.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/Handle.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

std::vector<std::vector<uint8_t>> MakeD3dtxFileSeeds();

namespace {

// A pixel copy of at most 16 x 16 texels, then texel and overlap queries over it.
void D3dtxQueryPixels(K3Texture& texture) {
    const uint32_t width = uint32_t(std::clamp(texture.GetWidth(), 1, 16));
    const uint32_t height = uint32_t(std::clamp(texture.GetHeight(), 1, 16));
    std::vector<uint32_t> texels(size_t(width) * height);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = (i & 1) ? 0xFF000000u : 0x00FFFFFFu;
    texture.SetPixelCopy(width, height, std::move(texels));
    const float kCoordinates[] = {0.0f, 0.5f, 0.999f, 1.0f};
    uint32_t sum = 0;
    for (float u : kCoordinates)
        for (float v : kCoordinates)
            sum += texture.GetTexel(u, v);
    const Vector2 size{float(texture.GetWidth() > 0 ? texture.GetWidth() : 1), 8.0f};
    sum += uint32_t(K3Texture::CountOverlap(texture, Vector2{0.0f, 0.0f}, size, texture, Vector2{1.0f, 1.0f}, size));
    sum += uint32_t(K3Texture::CountOverlapScaled(texture, texture, Vector2{0.5f, 0.5f}, 0.75f));
    (void)sum;
}

// The texture and its nested ones, to the depth a file may nest.
void D3dtxQueryTree(K3Texture* texture, int32_t depth) {
    if (!texture || depth > 5)
        return;
    D3dtxQueryPixels(*texture);
    D3dtxQueryTree(texture->GetEmbeddedTextureA(), depth + 1);
    D3dtxQueryTree(texture->GetAttachedTexture(), depth + 1);
    D3dtxQueryTree(texture->GetDetailTexture(0.0f), depth + 1);
    D3dtxQueryTree(texture->GetDetailTexture(1.0f), depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzLoadServed<K3Texture>("f.d3dtx", data, size, [](const Handle<K3Texture>&, K3Texture& texture) {
        D3dtxQueryTree(&texture, 0);
        {
            K3Texture copy(texture); // shares the device record; either may go first
        }
        FuzzRewriteAndRead(texture, GetK3TextureDescription(), true); // a loaded texture always writes
    });
    ClearNullGlUploads();
    return 0;
}

namespace {

std::vector<uint8_t> D3dtxRgb565File(const char* name, uint32_t width, uint32_t height, uint32_t mipCount) {
    std::vector<uint16_t> levels(size_t(TextureChainBytes(eTexCodeRGB565, width, height, mipCount + 1) / 2));
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = uint16_t(i * 2654435761u >> 7);
    return MakeTextureFileBytes(MakeRgb565TextureContents(name, width, height, levels, mipCount));
}

// A checker chain as RGBA8, each level halved; translucent when `alpha`.
std::vector<std::vector<uint8_t>> D3dtxChecker(uint32_t width, uint32_t height, uint32_t levels, bool alpha) {
    std::vector<std::vector<uint8_t>> chain;
    for (uint32_t level = 0; level < levels; ++level) {
        std::vector<uint8_t> rgba;
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t on = ((x / 2 + y / 2) & 1) ? 230 : 20;
                rgba.insert(rgba.end(), {on, uint8_t(255 - on), uint8_t(x * 16), uint8_t(alpha && on < 128 ? 0 : 255)});
            }
        }
        chain.push_back(rgba);
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    return chain;
}

} // namespace

// 565 chains in each stream variant, PVRTC at 2 and 4 bits, and nested textures (embedded A and B
// and a detail texture, one of them nesting again).
std::vector<std::vector<uint8_t>> MakeD3dtxFileSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    seeds.push_back(D3dtxRgb565File("f.d3dtx", 8, 4, 3));
    for (uint32_t magic : kMetaStreamMagics) {
        TextureFileContents contents = MakeRgb565TextureContents("f.d3dtx", 2, 2, {1, 2, 3, 4, 5}, 1);
        contents.mWriteMagic = magic;
        seeds.push_back(MakeTextureFileBytes(contents));
    }
    seeds.push_back(MakeTextureFileBytes(MakePvrtcTextureContents("f.d3dtx", 4, 8, 8, D3dtxChecker(8, 8, 4, true))));
    seeds.push_back(MakeTextureFileBytes(MakePvrtcTextureContents("f.d3dtx", 2, 16, 8, D3dtxChecker(16, 8, 1, false))));
    TextureFileContents nested = MakeRgb565TextureContents("f.d3dtx", 2, 2, {1, 2, 3, 4}, 0);
    nested.mExtraDataFormats = K3Texture::eTxDataEmbeddedA | K3Texture::eTxDataEmbeddedB | K3Texture::eTxDataDetail;
    nested.mDetailMapBrightness = 0.5f;
    TextureFileContents inner = MakeRgb565TextureContents("a", 1, 1, {7}, 0);
    inner.mExtraDataFormats = K3Texture::eTxDataEmbeddedA;
    inner.mNested.push_back(MakeRgb565TextureContents("a.a", 1, 2, {8, 9}, 0));
    nested.mNested.push_back(inner);
    nested.mNested.push_back(MakePvrtcTextureContents("b", 4, 8, 8, D3dtxChecker(8, 8, 1, false)));
    nested.mNested.push_back(MakeRgb565TextureContents("detail", 2, 1, {10, 11}, 0));
    seeds.push_back(MakeTextureFileBytes(nested));
    seeds.erase(std::remove_if(seeds.begin(), seeds.end(), [](const std::vector<uint8_t>& s) { return s.empty(); }),
                seeds.end());
    return seeds;
}
