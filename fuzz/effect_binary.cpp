// Effect-binary fuzzer. The input is served as "f.k3fxb" from a memory directory in the search list
// and loaded through the binary's type on the null GL backend, with a view that answers ES 2; then a
// few variance masks are asked for and each effect's passes are begun, drawn over a small quad and
// ended. MakeEffectBinarySeeds
// lays seed inputs with the engine's writer (effect_binary_seeds writes them to a folder);
// tests/render/EffectBinaryFuzzReplayTest replays them and every truncation through this entry.
#include "MemoryDirectory.h"

#include "core/ServiceGroup.h"
#include "meta/MetaOperation.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/TypeDescription.h"
#include "meta/TypeRegistry.h"
#include "render/EffectManager.h"
#include "render/GlApi.h"
#include "render/K3Effect.h"
#include "render/K3EffectBinary.h"
#include "render/K3EffectBinaryFile.h"
#include "render/K3RenderInst.h"
#include "render/K3RenderStateBlock.h"
#include "render/K3VertexArray.h"
#include "render/K3VertexBuffer.h"
#include "render/PlatformViewServices.h"
#include "meta/resource/FileSysBase.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

std::vector<std::vector<uint8_t>> MakeEffectBinarySeeds();

namespace {

struct EffectFuzzView final : PlatformViewServices {
    int32_t GetGlApiVersion() override { return 2; }
    bool IsGLES2Context() override { return true; }
};

// One file system for the whole run; it lives until the process ends.
struct EffectFuzzWorld {
    FileSysBase mFileSystem;
    MemoryDirectory mDirectory;
    EffectFuzzView mView;

    EffectFuzzWorld() {
        mFileSystem.AddDirectory(&mDirectory, true);
        mFileSystem.SetCurrentDirectory(&mDirectory);
        InstallIntrinsicOperations();
        K3RenderStateBlock::InitLayout();
        EffectManager::PrepareTables();
    }
};

EffectFuzzWorld& EffectFuzzWorldInstance() {
    static EffectFuzzWorld* spWorld = new EffectFuzzWorld();
    return *spWorld;
}

// A quad of positions and texture coordinates drawn as one fan; made on the backend of the input.
struct EffectFuzzQuad {
    K3VertexBuffer mBuffer;
    K3VertexArray mArray;
    K3DrawRange mRange;
    K3RenderInst mInstance;

    EffectFuzzQuad() {
        constexpr int32_t kVertexSize = 5 * sizeof(float);
        mBuffer.Create(4, kVertexSize, 1, 0);
        mBuffer.SetComponent(0, 0, 3, 1);
        mBuffer.SetComponent(1, 3 * sizeof(float), 2, 1);
        if (mBuffer.Lock()) {
            const float vertices[4][5] = {{0, 0, 1, 0, 1}, {0, 1, 1, 0, 0}, {1, 1, 1, 1, 0}, {1, 0, 1, 1, 1}};
            for (int32_t i = 0; i < 4; ++i)
                mBuffer.SetVertex(i, vertices[i]);
            mBuffer.Unlock();
        }
        mArray.SetVertexBuffer(&mBuffer);
        mRange.mCount = 2;
        mRange.mMode = GL_TRIANGLE_FAN;
        mInstance.mpVertexArray = &mArray;
        mInstance.AddDrawRange(&mRange);
    }
};

void ExerciseEffects(K3EffectBinary& binary) {
    EffectFuzzQuad quad;
    for (uint32_t variance : {0x0u, 0x1u, 0x80000u, 0x180001u, 0xFFFFFFFFu}) {
        K3Effect* effect = binary.GetEffect(variance);
        if (!effect)
            continue;
        const int32_t passes = effect->Begin();
        for (int32_t pass = -1; pass <= passes; ++pass) {
            effect->BeginPass(pass);
            quad.mInstance.mpEffect = effect;
            effect->Draw(quad.mInstance);
            effect->EndPass();
        }
        effect->End();
    }
    binary.PreloadEffect(0x2);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EffectFuzzWorld& world = EffectFuzzWorldInstance();
    ScopedServiceGroup<PlatformViewServices> view(world.mView);
    UseNullGlApi();
    world.mDirectory.SetFile("f.k3fxb", data, size);
    TypeDescription* type = GetTypeDescription<K3EffectBinary>();
    MetaLoadRequest request;
    request.mName = "f.k3fxb";
    TypeRegistry::DefaultLoad(nullptr, type, nullptr, &request);
    if (request.mpObject) {
        ExerciseEffects(*static_cast<K3EffectBinary*>(request.mpObject));
        type->Delete(request.mpObject);
    }
    world.mDirectory.DeleteFile("f.k3fxb");
    return 0;
}

namespace {

void SetSeedProgram(BinaryBuffer& buffer, const char* text) { buffer.SetData(int32_t(strlen(text)), text); }

K3EffectBinaryDataCg_GL* SeedRecord(uint32_t variance, int32_t platform, int32_t passes) {
    auto* record = new K3EffectBinaryDataCg_GL();
    record->mPlatform = platform;
    record->mVariance = variance;
    for (int32_t i = 0; i < passes; ++i) {
        K3EffectBinaryDataCg::Pass pass;
        SetSeedProgram(pass.mVertexProgram, "attribute vec3 A0;\nuniform mat4 V37;\n"
                                            "void main() { gl_Position = vec4(A0, 1.0) * V37; }\n");
        if (i == 0)
            SetSeedProgram(pass.mFragmentProgram, "uniform lowp vec4 FB2;\nvoid main() { gl_FragColor = FB2; }\n");
        pass.mVertexDecl.AddStream(0);
        pass.mParameters.Set(55);
        pass.mParameters.Set(178);
        pass.mNeededInterface = 0x5;
        pass.mFragmentOffsets.Add(3u);
        K3EffectBinaryDataCg::ParameterLocation location;
        location.mParameter = 55;
        pass.mVertexParameters.Add(location);
        K3EffectBinaryDataCg::ParameterOffsets offsets;
        pass.mFragmentParameterOffsets.Add(offsets);
        record->mParameters.Union(pass.mParameters);
        record->mPasses.Add(pass);
    }
    record->mSamplerState.Add(K3EffectBinaryDataCg::SamplerState());
    return record;
}

std::vector<uint8_t> EffectSeed(int32_t type, std::initializer_list<K3EffectBinaryData*> records) {
    K3EffectBinary binary(type, 0, kEffectQualityLow);
    for (K3EffectBinaryData* record : records)
        binary.AddRecord(record);
    return MakeEffectBinaryBytes(binary);
}

} // namespace

// A Text binary, a type 1 binary with three variances and a record of another platform, a binary
// without records, and a two-pass record whose second pass has no fragment program.
std::vector<std::vector<uint8_t>> MakeEffectBinarySeeds() {
    InstallIntrinsicOperations();
    K3RenderStateBlock::InitLayout();
    EffectManager::PrepareTables();
    std::vector<std::vector<uint8_t>> seeds;
    seeds.push_back(EffectSeed(kEffectTypeText, {SeedRecord(0x0, kEffectPlatformThisBuild, 1)}));
    seeds.push_back(EffectSeed(1, {SeedRecord(0x0, kEffectPlatformThisBuild, 1), SeedRecord(0x80000, 3, 1),
                                   SeedRecord(0x80000, kEffectPlatformThisBuild, 1),
                                   SeedRecord(0x100000, kEffectPlatformThisBuild, 1)}));
    seeds.push_back(EffectSeed(0, {}));
    seeds.push_back(EffectSeed(kEffectTypeText, {SeedRecord(0x0, kEffectPlatformThisBuild, 2)}));
    return seeds;
}
