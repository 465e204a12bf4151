// Texture uploads on the host's Mesa context (surfaceless ES 2): a 1024 x 1024 RGB565 ".d3dtx" with
// its full mip chain read from memory, beside a memcpy of its levels and glTexImage2D of each; and a
// texture made with CreateTexture (mips) plus an UpdateRegion, beside the raw glTexImage2D chain
// and glTexSubImage2D.
// Profile (callgrind, CreateTextureUpdateRegion512, the loop body only): 97 % of both sides is the
// driver's memset of the new levels' storage. Its timed ratio swings on the shared machine (1.00
// alone, 1.35 in a full run of the benchmarks), so its instructions judge it, counted under callgrind after the table
// (InstructionCount.h).
#include "EngineVsAnchor.h"
#include "meta/RegisterAllTypes.h"

#include "meta/MetaOperation.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/MetaStream.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"
#include "platform/host/HostGLContext.h"
#include "render/GlApi.h"
#include "render/K3Texture.h"
#include "render/K3TextureFile.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kFileSize = 1024;
constexpr uint32_t kFileLevels = 11;
constexpr int32_t kMadeSize = 512;
constexpr int32_t kRegion = 128;

bool HaveContext(benchmark::State& state) {
    InstallIntrinsicOperations();
    RegisterAllTypes(); // the owners this program links are given above
    if (MakeHostGLContextCurrent())
        return true;
    state.SkipWithError(GetHostGLError());
    return false;
}

const std::vector<uint8_t>& FileBytes() {
    static const std::vector<uint8_t> sBytes = [] {
        std::vector<uint16_t> texels(size_t(TextureChainBytes(eTexCodeRGB565, kFileSize, kFileSize, kFileLevels) / 2));
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = uint16_t(i * 2654435761u >> 16);
        TextureFileContents contents =
            MakeRgb565TextureContents(String("bench.d3dtx"), kFileSize, kFileSize, texels, kFileLevels - 1);
        contents.mWriteMagic = kMetaMagicSymbolPlain; // the reader is timed, not the stream's scrambling
        return MakeTextureFileBytes(contents);
    }();
    return sBytes;
}

void LoadFile_engine(benchmark::State& state) {
    if (!HaveContext(state))
        return;
    const std::vector<uint8_t>& bytes = FileBytes();
    TypeDescription* type = GetK3TextureDescription();
    for (auto _ : state) {
        MetaLoadRequest request;
        request.mName = "bench.d3dtx";
        request.mpData = bytes.data();
        request.mDataSize = uint32_t(bytes.size());
        TypeRegistry::DefaultLoad(nullptr, type, nullptr, &request);
        if (!request.mbOk || !static_cast<K3Texture*>(request.mpObject)->HasTextureData()) {
            state.SkipWithError("the texture did not load");
            break;
        }
        type->Delete(request.mpObject);
    }
}

void LoadFile_anchor(benchmark::State& state) {
    if (!HaveContext(state))
        return;
    const std::vector<uint8_t>& file = FileBytes();
    const size_t levelBytes = size_t(TextureChainBytes(eTexCodeRGB565, kFileSize, kFileSize, kFileLevels));
    std::vector<uint8_t> buffer(levelBytes);
    const uint8_t* levels = file.data() + file.size() - levelBytes;
    for (auto _ : state) {
        std::memcpy(buffer.data(), levels, levelBytes);
        GLuint name = 0;
        GL::GenTextures(1, &name);
        GL::BindTexture(GL_TEXTURE_2D, name);
        GL::PixelStorei(GL_UNPACK_ALIGNMENT, 2);
        size_t offset = 0;
        for (uint32_t level = 0, size = kFileSize; level<kFileLevels; ++level, size = size> 1 ? size / 2 : 1) {
            GL::TexImage2D(GL_TEXTURE_2D, GLint(level), GL_RGB, GLsizei(size), GLsizei(size), 0, GL_RGB,
                           GL_UNSIGNED_SHORT_5_6_5, buffer.data() + offset);
            offset += size_t(size) * size * 2;
        }
        GL::BindTexture(GL_TEXTURE_2D, 0);
        GL::DeleteTextures(1, &name);
    }
}

const std::vector<uint8_t>& RegionTexels() {
    static const std::vector<uint8_t> sTexels(size_t(kRegion) * kRegion * 4, 0x7F);
    return sTexels;
}

void CreateAndUpdate_engine(benchmark::State& state) {
    if (!HaveContext(state))
        return;
    for (auto _ : state) {
        K3Texture texture;
        texture.CreateTexture(kMadeSize, kMadeSize, true, true);
        texture.UpdateRegion(16, 16, kRegion, kRegion, GL_RGBA, GL_UNSIGNED_BYTE, RegionTexels().data());
        GL::BindTexture(GL_TEXTURE_2D, 0);
    }
}

void CreateAndUpdate_anchor(benchmark::State& state) {
    if (!HaveContext(state))
        return;
    for (auto _ : state) {
        GLuint name = 0;
        GL::GenTextures(1, &name);
        GL::BindTexture(GL_TEXTURE_2D, name);
        GLint level = 0;
        for (int32_t size = kMadeSize; size >= 1; size /= 2, ++level)
            GL::TexImage2D(GL_TEXTURE_2D, level, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        GL::TexSubImage2D(GL_TEXTURE_2D, 0, 16, 16, kRegion, kRegion, GL_RGBA, GL_UNSIGNED_BYTE, RegionTexels().data());
        GL::BindTexture(GL_TEXTURE_2D, 0);
        GL::DeleteTextures(1, &name);
    }
}

} // namespace

BENCHMARK(LoadFile_engine)->Name("LoadRgb565Mips1024/engine")->Unit(benchmark::kMillisecond);
BENCHMARK(LoadFile_anchor)->Name("LoadRgb565Mips1024/anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(CreateAndUpdate_engine)->Name("CreateTextureUpdateRegion512/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(CreateAndUpdate_anchor)->Name("CreateTextureUpdateRegion512/anchor")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets() = {
        {"LoadRgb565Mips1024", "<= 1.15"},
        {"CreateTextureUpdateRegion512", "instructions <= 1.05 (callgrind; wall time not judged)"}};
    return RunEngineVsAnchor(argc, argv);
}
