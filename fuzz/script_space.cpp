// Script-space fuzzer. Each input is a sequence of up to 64 transform, hierarchy, picking, camera,
// cursor, path, walk-box, physics and math calls (the rows registered at start) over six agents of
// the sweep's world, one of them destroyed, with numbers from the hostile list (NaN, infinities,
// +-1e30, denormals, -0) or the bytes, a frame after each call
// (ScriptApiSweepTest::RunDecodedSpaceCalls). After each call every agent's nodes must be finite
// and every parent chain must end within the node count; a raise (beyond the in-place vector rows
// given no table) or an error line under a foreign category aborts too. MakeScriptSpaceSeeds gives
// every row once, eight to an input; tests/script_api/ScriptSpaceFuzzReplayTest replays them.
#include "ScriptSweepFuzzWorld.h"

#include "script_api/ScriptApi.h"

#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<std::vector<uint8_t>> MakeScriptSpaceSeeds();
void ShutdownScriptSpaceWorld();

namespace script_space_fuzz {
ScriptSweepFuzzRunner sRunner;
} // namespace script_space_fuzz

std::vector<std::vector<uint8_t>> MakeScriptSpaceSeeds() {
    RegisterScriptApiFunctions();
    return ScriptSweepFuzzWorld::SpaceSeeds();
}

void ShutdownScriptSpaceWorld() { script_space_fuzz::sRunner.Shutdown(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    script_space_fuzz::sRunner.World().SpaceCalls(data, size);
    ScriptSweepFuzzRunner::AbortOnFailure();
    return 0;
}
