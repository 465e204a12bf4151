// Input-script fuzzer: the input is parsed as a qvgame --input file; a script that parses is replayed
// whole into the touch bridge, the game window and the gamepad path of a headless engine
// (SceneFuzzSupport.h), then one frame dispatches what it queued. The bridge's state is reset before
// each replay, so one input's fingers do not stay down for the next. MakeInputScriptSeeds writes
// seed scripts with the project's own writer (WriteHostInputScript); tests/platform/
// InputScriptFuzzReplayTest replays them through this entry.
#include "SceneFuzzSupport.h"

#include "engine/PlatformInputMapper.h"
#include "platform/host/HostInputScript.h"
#include "platform/host/HostTouchBridge.h"

#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<std::vector<uint8_t>> MakeInputScriptSeeds();

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SceneEngineWorld& world = GetSceneEngineWorld();
    if (!world.IsStarted())
        return 0;
    HostInputScript script;
    String error;
    if (!script.Parse(reinterpret_cast<const char*>(data), size, "fuzz.input", error))
        return 0;
    if (!PlatformInputMapper::Get())
        PlatformInputMapper::Initialize();
    ResetTouchBridgeForTests();
    script.ApplyAll();
    SceneEngineWorld::Frame();
    return 0;
}

namespace {

HostInputEvent Event(float time, HostInputEvent::Kind kind, float x = 0.0f, float y = 0.0f, int32_t code = 0,
                     bool pressed = false) {
    HostInputEvent event;
    event.mTime = time;
    event.mKind = kind;
    event.mX = x;
    event.mY = y;
    event.mCode = code;
    event.mbPressed = pressed;
    return event;
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

} // namespace

// A click at the centre (the demo's), a drag off the window's edges, keys of both forms, every pad
// button, and a script with comments and blank lines.
std::vector<std::vector<uint8_t>> MakeInputScriptSeeds() {
    using E = HostInputEvent;
    std::vector<std::vector<uint8_t>> seeds;
    seeds.push_back(Bytes(WriteHostInputScript({Event(1.0f, E::eTouchDown, 512, 384), Event(1.1f, E::eTouchUp)})));
    seeds.push_back(Bytes(WriteHostInputScript({Event(0, E::eTouchDown, -10, 10), Event(0.25f, E::eTouchMove, 5000, -7),
                                                Event(0.25f, E::eTouchMove, 1e30f, 3.5f), Event(2, E::eTouchUp)})));
    seeds.push_back(
        Bytes(WriteHostInputScript({Event(0, E::eKey, 0, 0, 'a', true), Event(0, E::eKey, 0, 0, 'a', false),
                                    Event(1, E::eKey, 0, 0, 0xF700, true), Event(1, E::eKey, 0, 0, 0xF72A, false)})));
    std::vector<HostInputEvent> pads;
    for (int32_t code = 0x1580; code <= 0x158B; ++code) {
        pads.push_back(Event(float(code - 0x1580) / 8.0f, E::ePad, 0, 0, code, true));
        pads.push_back(Event(float(code - 0x1580) / 8.0f, E::ePad, 0, 0, code, false));
    }
    pads.push_back(Event(3, E::ePad, 0, 0, 0x15FF, true));
    seeds.push_back(Bytes(WriteHostInputScript(pads)));
    seeds.push_back(Bytes("# a comment\n\n0 down 1 2 # trailing\r\n0.5\tmove 3 4\n1 up\n1 pad PAUSE down\n"));
    return seeds;
}
