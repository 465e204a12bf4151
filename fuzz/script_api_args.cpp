// Script-argument fuzzer. Each input is one call of a registered script function on the sweep's
// world (tests/script_api/ScriptApiSweep.h: an engine with an open scene, live and destroyed agents,
// controllers, a property set, a chore, a missing resource): ScriptApiSweepTest::RunDecodedCall reads
// the function and up to eight arguments from the bytes, runs the call in a thread of its own over
// three frames and undoes what it changed. A raise (beyond the in-place vector rows given no table),
// an error line under a foreign category or a broken node aborts. The world is made on the first
// input and made again every kRebuildEvery inputs, so what calls leave behind (script globals, cached
// resources) stays bounded. MakeScriptApiArgsSeeds gives one input per registered function (the
// sweep's call forms in turn); script_api.ScriptApiArgsFuzzReplayTest replays them through this entry.
#include "script_api/ScriptApiSweep.h"

#include "core/Thread.h"
#include "script_api/ScriptApi.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

std::vector<std::vector<uint8_t>> MakeScriptApiArgsSeeds();
void ShutdownScriptApiArgsWorld();

namespace script_api_args_fuzz {

constexpr int32_t kRebuildEvery = 500;

class ArgsWorld final : public ScriptApiSweepTest {
public:
    void TestBody() override {}
    void Start() { SetUp(); }
    void Stop() { TearDown(); }
    void Call(const uint8_t* data, size_t size) { RunDecodedCall(data, size); }
    static std::vector<std::vector<uint8_t>> Seeds() { return DecodedCallSeeds(); }
};

ArgsWorld* sWorld = nullptr;
int32_t sInputs = 0;

// Under libFuzzer no test runs, so a failure the world reports is a finding; under the replay test
// gtest reports it itself.
void AbortOnFailure() {
    if (!::testing::UnitTest::GetInstance()->current_test_info() && ::testing::Test::HasFailure())
        std::abort();
}

} // namespace script_api_args_fuzz

std::vector<std::vector<uint8_t>> MakeScriptApiArgsSeeds() {
    RegisterScriptApiFunctions();
    return script_api_args_fuzz::ArgsWorld::Seeds();
}

void ShutdownScriptApiArgsWorld() {
    using namespace script_api_args_fuzz;
    if (!sWorld)
        return;
    sWorld->Stop();
    delete sWorld;
    sWorld = nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace script_api_args_fuzz;
    if (sWorld && ++sInputs % kRebuildEvery == 0)
        ShutdownScriptApiArgsWorld();
    if (!sWorld) {
        InitializeMainThread();
        sWorld = new ArgsWorld();
        sWorld->Start();
        AbortOnFailure();
    }
    sWorld->Call(data, size);
    AbortOnFailure();
    return 0;
}
