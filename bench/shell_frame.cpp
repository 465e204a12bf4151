// The shell's display-link frame on the demo pack (a 64 x 48 main view on the host's Mesa context, a
// virtual clock 1/60 s per frame, past the boot script's wake), with an extended pad connected whose
// values never change.
// (a) Frame: the shell's drawView (the device orientation, the context made current, the idle demo's
//     FrameTick with Platform::Update polling the pad, the reset check). Anchor: the bare FrameTick
//     with nothing to poll. Target: at most 1.1x in instructions a frame, counted under callgrind
//     after the table (InstructionCount.h): timed ratios swing between 0.97 and 1.32 on the shared
//     machine. Both sides run the same frame, differing by a few thousand instructions as the demo
//     moves on; the shell's share is a few hundred.
// (b) Overhead: the shell's own share of a frame alone (orientation and context, the run loop's
//     turn, the pad poll, the reset check). Anchor: as many empty calls. Also printed: the overhead
//     in ns ("overhead_ns") and as a share of the 16.7 ms frame budget. Target: at most 0.5 us.
#include "DemoPackEngine.h"
#include "EngineVsAnchor.h"

#include "core/AbsoluteClock.h"
#include "engine/GameEngine.h"
#include "platform/host/HostDevice.h"
#include "platform/host/HostDeviceBridge.h"
#include "platform/host/HostGamepad.h"
#include "platform/host/HostScreen.h"
#include "platform/ios/EAGLView.h"
#include "platform/ios/GameControllers.h"
#include "platform/ios/PlatformShell.h"
#include "platform/ios/iPhone_GameAppDelegate.h"
#include "script_api/EngineFolders.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#ifndef QV_DEMO_PACK_DIR
#define QV_DEMO_PACK_DIR ""
#endif

namespace {

constexpr double kFrameBudgetNs = 1e9 / 60.0;
constexpr int32_t kViewWidth = 64;
constexpr int32_t kViewHeight = 48;
constexpr int kOverheadCalls = 6;

class BenchDisplayTimer final : public DisplayTimer {
public:
    void Start() override {}
    void Stop() override {}
    void SetInterval(double) override {}
    double GetInterval() const override { return 1.0 / 60.0; }
};

// The shell over the demo, launched once for the whole program.
struct ShellWorld {
    std::unique_ptr<EAGLView> mpView;
    std::unique_ptr<EAGLShellView> mpShellView;
    BenchDisplayTimer mTimer;
    std::unique_ptr<iPhone_GameAppDelegate> mpDelegate;
    bool mbStarted = false;
};

ShellWorld& GetShellWorld() {
    static ShellWorld sWorld;
    static bool sbTried = false;
    if (sbTried)
        return sWorld;
    sbTried = true;
    PrepareDemoPackEngine();
    SetHostMainScreen(kViewWidth, kViewHeight, 1.0f);
    sWorld.mpView = EAGLView::InitWithFrame(kViewWidth, kViewHeight);
    if (!sWorld.mpView)
        return sWorld;
    sWorld.mpShellView = std::make_unique<EAGLShellView>(*sWorld.mpView);
    sWorld.mpDelegate = std::make_unique<iPhone_GameAppDelegate>(sWorld.mTimer, sWorld.mpShellView.get());
    sWorld.mpDelegate->ApplicationDidFinishLaunching();
    sWorld.mpDelegate->ApplicationDidBecomeActive();
    if (!sWorld.mpDelegate->WasLastStartSuccessful())
        return sWorld;
    EnableExtendedGamepad();
    for (int i = 0; i < 40; ++i) {
        AdvanceDemoBenchClock();
        sWorld.mpDelegate->DisplayTick();
    }
    sWorld.mbStarted = true;
    return sWorld;
}

void EndShellWorld() {
    ShellWorld& world = GetShellWorld();
    if (world.mpDelegate)
        world.mpDelegate->ApplicationWillTerminate();
    world.mpDelegate.reset();
    world.mpShellView.reset();
    world.mpView.reset();
    AbsoluteClock::SetTickSource(nullptr);
}

// The pad of the engine side: connected with the extended profile, its state never changing.
void ConnectUnchangedPad() {
    if (!HostGameControllers::Find(1))
        HostGameControllers::Connect(1, kHostPadExtendedProfile);
}

bool Ready(benchmark::State& state) {
    if (GetShellWorld().mbStarted)
        return true;
    state.SkipWithError("the shell did not start (no OpenGL ES context, or is the demo packed?)");
    return false;
}

void Frame_engine(benchmark::State& state) {
    if (!Ready(state))
        return;
    ConnectUnchangedPad();
    iPhone_GameAppDelegate& delegate = *GetShellWorld().mpDelegate;
    for (auto _ : state) {
        AdvanceDemoBenchClock();
        delegate.DisplayTick();
    }
}

void Frame_anchor(benchmark::State& state) {
    if (!Ready(state))
        return;
    HostGameControllers::DisconnectAll();
    for (auto _ : state) {
        AdvanceDemoBenchClock();
        GameEngine::FrameTick();
    }
}

// What the shell adds to a frame, without the frame.
void ShellPart(EAGLShellView& view) {
    view.UpdateDeviceOrientation();
    view.MakeContextCurrent();
    benchmark::DoNotOptimize(TakeHostRemoteRegistrationRequest());
    RunShellTurn();
    GamepadPoll();
    benchmark::DoNotOptimize(GameEngine::IsResetPending());
}

void Overhead_engine(benchmark::State& state) {
    if (!Ready(state))
        return;
    ConnectUnchangedPad();
    EAGLShellView& view = *GetShellWorld().mpShellView;
    int64_t count = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ShellPart(view);
        ++count;
    }
    const double totalNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    const double perFrame = count ? totalNs / double(count) : 0.0;
    state.counters["overhead_ns"] = perFrame;
    state.counters["budget_percent"] = 100.0 * perFrame / kFrameBudgetNs;
}

void EmptyCall() {}
void (*volatile sEmptyCall)() = &EmptyCall;

void Overhead_anchor(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = 0; i < kOverheadCalls; ++i)
            sEmptyCall();
    }
}

} // namespace

BENCHMARK(Frame_engine)->Name("ShellFrame/engine");
BENCHMARK(Frame_anchor)->Name("ShellFrame/anchor");
BENCHMARK(Overhead_engine)->Name("ShellOverhead/engine");
BENCHMARK(Overhead_anchor)->Name("ShellOverhead/anchor");

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets()["ShellFrame"] = "instructions <= 1.1x (callgrind; wall time not judged)";
    EngineVsAnchorReporter::Targets()["ShellOverhead"] = "overhead_ns <= 500 (budget_percent: its share of the frame)";
    const int result = RunEngineVsAnchor(argc, argv);
    EndShellWorld();
    return result;
}
