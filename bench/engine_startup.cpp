// Engine start-up on the demo pack: GameEngine::StartUp through the first frame (which restarts the
// script state and runs "_boot.lua"), on a virtual clock, with the game's services installed. Each
// iteration shuts the engine down again outside the timing.
// Anchor: the raw work under it: read the pack's archive, raw-zlib inflate its data (the demo's
// archive is plain, so its bytes are deflated once beforehand), a bare VM state with its libraries
// compiling the script prelude and "_boot.lua", and as many threads created and joined as the engine
// starts (the job manager's workers).
// Target: at most 2x the anchor.
#include "DemoPackEngine.h"
#include "EngineVsAnchor.h"

#include "core/AbsoluteClock.h"
#include "engine/Application.h"
#include "engine/GameEngine.h"
#include "platform/host/HostDevice.h"
#include "script/ScriptManager_local.h"
#include "script/vm/VmAux.h"
#include "script/vm/VmCappedAllocator.h"
#include "script_api/EngineFolders.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <zlib.h>

#ifndef QV_DEMO_PACK_DIR
#define QV_DEMO_PACK_DIR ""
#endif
#ifndef QV_DEMO_SOURCE_DIR
#define QV_DEMO_SOURCE_DIR ""
#endif

namespace {

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void StartUpEngine(benchmark::State& state) {
    PrepareDemoPackEngine();
    for (auto _ : state) {
        if (!GameEngine::StartUp("", nullptr, nullptr, nullptr)) {
            state.SkipWithError("the engine did not start (is the demo packed?)");
            break;
        }
        AdvanceDemoBenchClock();
        GameEngine::FrameTick();
        PauseMeasuring(state);
        GameEngine::Shutdown();
        ResumeMeasuring(state);
    }
}

struct AnchorData {
    std::string mArchivePath = std::string(QV_DEMO_PACK_DIR) + "/default/global/global_demo.qvarch";
    std::string mBoot = ReadWhole(std::string(QV_DEMO_SOURCE_DIR) + "/_boot.lua");
    std::vector<Bytef> mDeflated;
    uLong mPlainSize = 0;
    int mThreads = HostGetProcessorCount();

    AnchorData() {
        const std::string plain = ReadWhole(mArchivePath);
        mPlainSize = uLong(plain.size());
        z_stream stream = {};
        deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        mDeflated.resize(deflateBound(&stream, mPlainSize));
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
        stream.avail_in = uInt(plain.size());
        stream.next_out = mDeflated.data();
        stream.avail_out = uInt(mDeflated.size());
        deflate(&stream, Z_FINISH);
        mDeflated.resize(stream.total_out);
        deflateEnd(&stream);
    }
};

void StartUpAnchor(benchmark::State& state) {
    static AnchorData sData;
    std::vector<Bytef> inflated(sData.mPlainSize + 1);
    for (auto _ : state) {
        std::string archive = ReadWhole(sData.mArchivePath);
        benchmark::DoNotOptimize(archive.data());
        z_stream stream = {};
        inflateInit2(&stream, -15);
        stream.next_in = sData.mDeflated.data();
        stream.avail_in = uInt(sData.mDeflated.size());
        stream.next_out = inflated.data();
        stream.avail_out = uInt(inflated.size());
        inflate(&stream, Z_FINISH);
        inflateEnd(&stream);
        VmCappedAllocator allocator;
        lua_State* L = lua_newstate(VmCappedAlloc, &allocator);
        luaL_openlibs(L);
        RunScriptPrelude(L);
        luaL_loadbuffer(L, sData.mBoot.data(), sData.mBoot.size(), "_boot.lua");
        lua_close(L);
        std::vector<std::thread> threads;
        for (int i = 0; i < sData.mThreads; ++i)
            threads.emplace_back([] {});
        for (std::thread& thread : threads)
            thread.join();
    }
}

} // namespace

BENCHMARK(StartUpEngine)->Name("StartUp/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(StartUpAnchor)->Name("StartUp/anchor")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets()["StartUp"] = "<= 2x";
    return RunEngineVsAnchor(argc, argv);
}
