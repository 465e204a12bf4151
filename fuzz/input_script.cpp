// Input-script fuzzer: the input is parsed as a qvgame --input file; a script that parses is played
// for up to 64 frames (frame f at f/16 s, so timed lines of the first four seconds come due; each frame
// prints the line the seeds' "on" lines wait for) into the touch bridge, the game window, the host
// pads and the gamepad path of a headless engine (tests/common/SceneEngineWorld.h), one engine frame
// after each step. The life cycle goes to a fake that does nothing (no delegate; terminate does not
// end the loop). The bridge and the pads are reset before each replay, so one input's fingers do not
// stay down for the next. MakeInputScriptSeeds writes seed scripts with the project's own writer
// (WriteHostInputScript); tests/platform/InputScriptFuzzReplayTest replays them through this entry.
#include "tests/common/SceneEngineWorld.h"

#include "engine/PlatformInputMapper.h"
#include "platform/host/HostGamepad.h"
#include "platform/host/HostInputScript.h"
#include "platform/host/HostTouchBridge.h"

#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<std::vector<uint8_t>> MakeInputScriptSeeds();

namespace {

// The host objects, but the application's life cycle is dropped.
class FuzzInputTarget final : public HostDefaultInputTarget {
public:
    void OnApp(HostAppEvent) override {}
};

constexpr int32_t kFuzzFrames = 64;
constexpr const char* kHeardLine = "demo: waiting for a click on Door Left";

} // namespace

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
    HostGameControllers::DisconnectAll();
    FuzzInputTarget target;
    script.SetTarget(&target);
    for (int32_t frame = 0; frame < kFuzzFrames; ++frame) {
        const bool done = script.IsDone();
        script.ApplyDue(float(frame) / 16.0f, frame);
        SceneEngineWorld::Frame();
        // Every frame prints the line the seeds' "on" lines wait for.
        script.HearConsoleLine(kHeardLine);
        if (done)
            break; // one frame after the last event dispatched what it queued
    }
    HostGameControllers::DisconnectAll();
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
                                                Event(0.25f, E::eTouchMove, 1e6f, 3.5f), Event(2, E::eTouchUp)})));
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
    // The frame-stamped forms: touch sets, keys and the keyboard, pads, the life cycle and the device.
    seeds.push_back(Bytes("@1 touch began 1 100 50 2 200 60\n@2 touch moved 2 210 70 9 1 1\n@3 touch ended 1 100 50\n"
                          "@3 touch cancelled 2 0 0\n@4 gesture swipe left 5 5\n@4 gesture tap 1 1\n"));
    seeds.push_back(
        Bytes("@0 key down a\n@1 key up a\n@1 key down f1\n@2 kbd type \"h\\xc3\\xa9 #\"\n@2 kbd backspace\n"
              "@3 kbd return\n@3 kbd hide\n@4 alert ok name pass\n@4 alert cancel\n"));
    seeds.push_back(Bytes("@2 pad connect 1 extended\n@4 pad 1 a=1 lx=0.5 ly=-1 dx=1\n@6 pad 1 a=0 lt=0.75\n"
                          "@7 pad 1 pause\n@8 pad connect 2 simple\n@9 pad 2 b=1\n@10 pad disconnect 1\n"));
    seeds.push_back(Bytes("@1 app resign\n@1 app background\n@2 app foreground\n@2 app active\n@3 app memory\n"
                          "@3 battery 0.05 unplugged\n@3 url \"export-qvg-data-dunmarrow100://1f/replyapp\"\n"
                          "@4 screen connect 640x480\n@4 orientation 3\n@5 screen disconnect\n@5 token 00ab10\n"
                          "@5 token fail\n@6 app terminate\n"));
    // Lines keyed to the game's progress: a console line, and the event before.
    seeds.push_back(Bytes("on \"waiting for a click\" +0.25 down 512 384\n+0.1 up\non Door key a down\n+0 key a up\n"
                          "on \"never printed\" app memory\n"));
    return seeds;
}
