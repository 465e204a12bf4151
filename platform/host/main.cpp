// qvgame: the game on Linux, the platform shell over the host layer. Headless unless --window; frames
// come from the host display link in real time, or on a virtual clock with --virtual-time.
#include "core/EngineHeap.h"
#include "engine/Application.h"
#include "platform/host/HostAudioSinks.h"
#include "platform/host/HostConsole.h"
#include "platform/host/HostDevice.h"
#include "platform/host/HostDisplayLink.h"
#include "platform/host/HostFrameSink.h"
#include "platform/host/HostGLContext.h"
#include "platform/host/HostInputTarget.h"
#include "platform/host/HostInputTrace.h"
#include "platform/host/HostOptions.h"
#include "platform/host/HostScreen.h"
#include "platform/host/HostWindow.h"
#include "platform/ios/AlertBoxes.h"
#include "platform/ios/EAGLView.h"
#include "platform/ios/SoundSystem.h"
#include "platform/ios/iPhone_GameAppDelegate.h"
#include "script_api/EngineFolders.h"

#include <cstdio>
#include <memory>

#ifndef QV_DEMO_PACK
#define QV_DEMO_PACK ""
#endif

namespace {

// The system's screen notifications reach the shell.
void OnHostScreensChanged() {
    iPhone_GameAppDelegate* delegate = GetAppDelegate();
    if (!delegate)
        return;
    if (GetHostScreenCount() > 1)
        delegate->ScreenDidConnect();
    else
        delegate->ScreenDidDisconnect();
}

} // namespace

int main(int argc, char** argv) {
    HostOptions options;
    switch (ParseHostOptions(argc, argv, QV_DEMO_PACK, options, stderr)) {
    case eHostOptionsHelp:
        PrintHostUsage(stdout);
        return 0;
    case eHostOptionsBad:
        return 2;
    case eHostOptionsRun:
        break;
    }
    // The heap's start-up lines and the first frame's timings are the game's own.
    EngineHeap::ShowStartUpLines();
    HostFolders folders;
    folders.mPackPath = options.mPackPath;
    folders.mProjectPath = options.mProjectPath;
    folders.mUserPath = options.mUserPath;
    folders.mCachePath = options.mCachePath;
    SetHostFolders(folders);
    InstallEngineFolders();
    InstallHostConsoleListener(stdout, options.mLogLevel);
    InstallHostStopSignals();

    // The main view exists before the engine starts: the render device starts from its frame
    // buffers, which the shell's layout builds.
    if (options.mbForceES1)
        ForceHostGLApiVersion(1);
    SetHostMainScreen(options.mWidth, options.mHeight, 1.0f);
    std::unique_ptr<EAGLView> mainView = EAGLView::InitWithFrame(options.mWidth, options.mHeight);
    if (!mainView) {
        std::fprintf(stderr, "qvgame: no OpenGL ES context: %s\n", GetHostGLError());
        return 1;
    }
    // Screen 0's presents as frame_NNNNNN.png, the external screen's as screen1_NNNNNN.png.
    std::unique_ptr<HostPngSink> pngSink;
    std::unique_ptr<HostPngSink> externalPngSink;
    if (!options.mPngDir.empty()) {
        pngSink = std::make_unique<HostPngSink>(options.mPngDir);
        externalPngSink = std::make_unique<HostPngSink>(options.mPngDir, "screen1");
        AddHostScreenSink(0, pngSink.get());
        AddHostScreenSink(1, externalPngSink.get());
    }

    // --window: SDL shows screen 0's presents; its events reach the same host objects as scripted
    // input's.
    std::unique_ptr<HostWindow> window;
    if (options.mbWindow) {
        String windowError;
        window = HostWindow::Open(options.mWidth, options.mHeight, "qvgame", windowError);
        if (!window) {
            std::fprintf(stderr, "qvgame: %s\n", windowError.c_str());
            return 1;
        }
        AddHostScreenSink(0, window.get());
    }
    if (options.mbTraceInput)
        SetHostInputTraceOutput(stdout);

    // The sound output the kit starts on (the engine's start starts the kit); printed so a run
    // says where its sound went.
    std::string audioNote;
    std::unique_ptr<AudioKit::Sink> audioSink =
        MakeHostAudioSink(options.mWavPath.c_str(), options.mAudioMode, options.mbVirtualTime, audioNote);
    if (!audioNote.empty())
        std::fprintf(stderr, "qvgame: %s\n", audioNote.c_str());
    std::printf("qvgame: sound output: %s\n", audioSink->Describe());
    std::fflush(stdout);
    GetHostAudioOutput().mpSink = audioSink.get();

    HostDisplayLink link(options.mbVirtualTime);
    if (!options.mInput.IsEmpty())
        link.SetInput(&options.mInput);
    link.SetWindow(window.get());
    // Alerts wait for the script's answers when there is one; otherwise the next turn cancels them.
    SetHostAlertsAnsweredByInput(!options.mInput.IsEmpty());
    EAGLShellView shellView(*mainView);
    iPhone_GameAppDelegate delegate(link, &shellView);
    GetHostDefaultInputTarget().SetDelegate(&delegate);
    SetHostScreenChangeHandler(&OnHostScreensChanged);
    delegate.ApplicationDidFinishLaunching();
    // A URL given at launch arrives as the system delivers one: opened, then the application
    // becomes active (which runs the export step).
    if (!options.mOpenURL.empty())
        delegate.OpenURL(options.mOpenURL);
    delegate.ApplicationDidBecomeActive();
    // The link runs while the engine runs; EngineQuit, --frames, SIGINT, SIGTERM and a terminate
    // event all end here, and termination runs once.
    if (delegate.IsAnimating())
        link.Run(delegate, options.mFrameLimit);
    delegate.ApplicationWillTerminate();
    GetHostDefaultInputTarget().SetDelegate(nullptr);
    SetHostScreenChangeHandler(nullptr);
    SetHostInputTraceOutput(nullptr);
    if (window)
        RemoveHostScreenSink(0, window.get());
    if (pngSink) {
        RemoveHostScreenSink(0, pngSink.get());
        RemoveHostScreenSink(1, externalPngSink.get());
    }
    // The kit (its worker, the device, the file's last block) stops before its sink dies, whether
    // or not an engine shutdown stopped it already; then the WAV file is closed.
    GetSoundSystem().Shutdown();
    GetHostAudioOutput().mpSink = nullptr;
    audioSink.reset();
    return delegate.WasLastStartSuccessful() ? 0 : 1;
}
