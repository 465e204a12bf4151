// The pixel-exact overlap rows, on the headless scene engine (SceneBenchSupport.h): two 512 x 512
// textures with pixel copies (opaque but for a clear diagonal band) overlapping fully at scale 1.
// Engine: a script loop calling TextureTestCollision(A, (0, 0), (512, 512), B, (0, 0), (512, 512))
// and TextureTestCollision2(A, B, (0, 0), 1). Anchor: a plain C++ loop over the same copies counting
// the texel pairs both opaque. Targets: at most 1.5x and 1.2x.
#include "EngineVsAnchor.h"
#include "SceneBenchSupport.h"

#include "core/String.h"
#include "meta/resource/ObjectCache.h"
#include "render/K3Texture.h"
#include "script/ScriptManager.h"
#include "script/ScriptRun.h"
#include "script/vm/VmAux.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSide = 512;
constexpr int kCallsPerRun = 10;
const char* const kNames[2] = {"bench_collide_a.d3dtx", "bench_collide_b.d3dtx"};

std::vector<uint32_t> Texels(uint32_t band) {
    std::vector<uint32_t> texels(size_t(kSide) * kSide, 0xFF808080u);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
            if ((x + y + band) % 64 < 8)
                texels[size_t(y) * kSide + x] = 0; // a clear diagonal band
    return texels;
}

K3Texture* gTextures[2] = {};

bool StartEngine(benchmark::State& state) {
    if (!GetSceneEngineWorld().IsStarted()) {
        state.SkipWithError("the scene engine did not start");
        return false;
    }
    ObjectCache* cache = ObjectCache::Get();
    for (int i = 0; i < 2; ++i) {
        HandleObjectInfo* info = cache->FindObjectInfo(String(kNames[i]));
        if (info && !cache->IsEmptyInfo(info) && info->GetObject()) {
            gTextures[i] = static_cast<K3Texture*>(info->GetObject());
            continue;
        }
        auto* texture = new K3Texture();
        texture->SetPixelCopy(kSide, kSide, Texels(uint32_t(i) * 17));
        cache->AddObject(String(kNames[i]), texture, GetK3TextureDescription())->SetNonPurgable(true);
        gTextures[i] = texture;
    }
    return true;
}

// The script loop: `call` ten times a run.
void ScriptLoop(benchmark::State& state, const char* call) {
    if (!StartEngine(state))
        return;
    lua_State* L = GetScriptState();
    const std::string text = std::string("function qvBenchLoop() local n = 0 for i = 1, ") +
                             std::to_string(kCallsPerRun) + " do n = " + call + " end return n end";
    ExecuteScriptString(String(text.c_str()));
    double count = 0;
    for (auto _ : state) {
        lua_getglobal(L, "qvBenchLoop");
        if (lua_pcall(L, 0, 1, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            lua_pop(L, 1);
            break;
        }
        count = lua_tonumber(L, -1);
        lua_pop(L, 1);
    }
    state.counters["count"] = count;
}

// The plain loop: texel pairs at the same place both opaque, ten times a run.
void PlainLoop(benchmark::State& state) {
    if (!StartEngine(state))
        return;
    int64_t count = 0;
    for (auto _ : state) {
        for (int call = 0; call < kCallsPerRun; ++call) {
            count = 0;
            for (uint32_t y = 0; y < kSide; ++y)
                for (uint32_t x = 0; x < kSide; ++x)
                    count += (gTextures[0]->GetPixelCopyTexel(x, y) >> 24) != 0 &&
                             (gTextures[1]->GetPixelCopyTexel(x, y) >> 24) != 0;
            benchmark::DoNotOptimize(count);
        }
    }
    state.counters["count"] = double(count);
}

void CollisionEngine(benchmark::State& s) {
    ScriptLoop(s, "TextureTestCollision('bench_collide_a', {x = 0, y = 0}, {x = 512, y = 512}, "
                  "'bench_collide_b', {x = 0, y = 0}, {x = 512, y = 512})");
}
void Collision2Engine(benchmark::State& s) {
    ScriptLoop(s, "TextureTestCollision2('bench_collide_a', 'bench_collide_b', {x = 0, y = 0}, 1)");
}

} // namespace

BENCHMARK(CollisionEngine)->Name("TextureTestCollision/engine")->Unit(benchmark::kMillisecond);
BENCHMARK(PlainLoop)->Name("TextureTestCollision/anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(Collision2Engine)->Name("TextureTestCollision2/engine")->Unit(benchmark::kMillisecond);
BENCHMARK(PlainLoop)->Name("TextureTestCollision2/anchor")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets()["TextureTestCollision"] = "<= 1.5x";
    EngineVsAnchorReporter::Targets()["TextureTestCollision2"] = "<= 1.2x";
    return RunEngineVsAnchor(argc, argv);
}
