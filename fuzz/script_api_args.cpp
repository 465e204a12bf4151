// Script-argument fuzzer. Each input is one call of a registered script function on the sweep's
// world (tests/script_api/ScriptApiSweep.h: an engine with an open scene, live and destroyed agents,
// controllers, a property set, a chore, a missing resource): ScriptApiSweepTest::RunDecodedCall reads
// the function and up to eight arguments from the bytes, runs the call in a thread of its own over
// three frames and undoes what it changed. A raise (beyond the in-place vector rows given no table),
// an error line under a foreign category or a broken node aborts. MakeScriptApiArgsSeeds gives one
// input per registered function (the sweep's call forms in turn);
// tests/script_api/ScriptApiArgsFuzzReplayTest replays them through this entry.
#include "ScriptSweepFuzzWorld.h"

#include "script_api/ScriptApi.h"

#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<std::vector<uint8_t>> MakeScriptApiArgsSeeds();
void ShutdownScriptApiArgsWorld();

namespace script_api_args_fuzz {
ScriptSweepFuzzRunner sRunner;
} // namespace script_api_args_fuzz

std::vector<std::vector<uint8_t>> MakeScriptApiArgsSeeds() {
    RegisterScriptApiFunctions();
    return ScriptSweepFuzzWorld::CallSeeds();
}

void ShutdownScriptApiArgsWorld() { script_api_args_fuzz::sRunner.Shutdown(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    script_api_args_fuzz::sRunner.World().Call(data, size);
    ScriptSweepFuzzRunner::AbortOnFailure();
    return 0;
}
