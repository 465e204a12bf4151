// qvgame: the game on Linux, the platform shell over the host layer. Headless unless --window; frames
// come from the host display link in real time, or on a virtual clock with --virtual-time.
#include "core/EngineHeap.h"
#include "engine/Application.h"
#include "net/CloudSettings.h"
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

#include <sys/resource.h>

#include <csignal>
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

// The folders, the engine's folders, the console and the stop signals, before anything else.
void InstallHost(const HostOptions& options) {
    HostFolders folders;
    folders.mPackPath = options.mPackPath;
    folders.mProjectPath = options.mProjectPath;
    folders.mUserPath = options.mUserPath;
    folders.mCachePath = options.mCachePath;
    SetHostFolders(folders);
    InstallEngineFolders();
    // A peer that leaves mid-transfer must not end the game.
    std::signal(SIGPIPE, SIG_IGN);
    SetCloudCommandLine(options.mCloudUrl, options.mCloudCaFile);
    // On the virtual clock a cloud refresh completes in a fixed frame.
    SetCloudWaitsForJobs(options.mbVirtualTime);
    InstallHostConsoleListener(stdout, options.mLogLevel);
    InstallHostStopSignals();
}

// Where presented frames go: screen 0's as frame_NNNNNN.png and the external screen's as
// screen1_NNNNNN.png with --png-dir; screen 0's also to the SDL window with --window, whose events
// reach the same host objects as scripted input's.
class HostScreenOutputs {
public:
    // False, after a line on stderr, when the window does not open.
    bool Open(const HostOptions& options) {
        mbOpen = true;
        if (!options.mPngDir.empty()) {
            mpPng = std::make_unique<HostPngSink>(options.mPngDir);
            if (!options.mPngFramesPath.empty() && !mpPng->ListFramesIn(options.mPngFramesPath)) {
                std::fprintf(stderr, "qvgame: cannot write the capture list \"%s\"\n", options.mPngFramesPath.c_str());
                return false;
            }
            mpExternalPng = std::make_unique<HostPngSink>(options.mPngDir, "screen1");
            AddHostScreenSink(0, mpPng.get());
            AddHostScreenSink(1, mpExternalPng.get());
        }
        if (!options.mbWindow)
            return true;
        String windowError;
        mpWindow = HostWindow::Open(options.mWidth, options.mHeight, "qvgame", windowError);
        if (!mpWindow) {
            std::fprintf(stderr, "qvgame: %s\n", windowError.c_str());
            return false;
        }
        AddHostScreenSink(0, mpWindow.get());
        return true;
    }
    // The sinks leave their screens; the window and files stay until the object goes.
    void Close() {
        if (mpWindow)
            RemoveHostScreenSink(0, mpWindow.get());
        if (mpPng) {
            RemoveHostScreenSink(0, mpPng.get());
            RemoveHostScreenSink(1, mpExternalPng.get());
        }
        mbOpen = false;
    }
    ~HostScreenOutputs() {
        if (mbOpen)
            Close();
    }
    HostWindow* GetWindow() const { return mpWindow.get(); }

private:
    std::unique_ptr<HostPngSink> mpPng;
    std::unique_ptr<HostPngSink> mpExternalPng;
    std::unique_ptr<HostWindow> mpWindow;
    bool mbOpen = false;
};

// The sound output the kit starts on (the engine's start starts the kit); printed so a run says
// where its sound went.
std::unique_ptr<AudioKit::Sink> OpenHostAudio(const HostOptions& options) {
    std::string audioNote;
    std::unique_ptr<AudioKit::Sink> sink =
        MakeHostAudioSink(options.mWavPath.c_str(), options.mAudioMode, options.mbVirtualTime, audioNote);
    if (!audioNote.empty())
        std::fprintf(stderr, "qvgame: %s\n", audioNote.c_str());
    std::printf("qvgame: sound output: %s\n", sink->Describe());
    std::fflush(stdout);
    GetHostAudioOutput().mpSink = sink.get();
    return sink;
}

// The application's life over the display link: launch, a URL given at launch, activation, the
// frames while the engine runs (EngineQuit, --frames, SIGINT, SIGTERM and a terminate event all end
// them), termination once.
void RunShell(const HostOptions& options, HostDisplayLink& link, iPhone_GameAppDelegate& delegate) {
    GetHostDefaultInputTarget().SetDelegate(&delegate);
    SetHostScreenChangeHandler(&OnHostScreensChanged);
    delegate.ApplicationDidFinishLaunching();
    // A URL given at launch arrives as the system delivers one: opened, then the application
    // becomes active (which runs the export step).
    if (!options.mOpenURL.empty())
        delegate.OpenURL(options.mOpenURL);
    delegate.ApplicationDidBecomeActive();
    if (delegate.IsAnimating())
        link.Run(delegate, options.mFrameLimit);
    // An input line waiting for a console line that never came held back the rest: said once.
    options.mInput.ReportUnheardLine();
    delegate.ApplicationWillTerminate();
    GetHostDefaultInputTarget().SetDelegate(nullptr);
    SetHostScreenChangeHandler(nullptr);
    SetHostInputTraceOutput(nullptr);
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
    InstallHost(options);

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
    HostScreenOutputs screens;
    if (!screens.Open(options))
        return 1;
    if (options.mbTraceInput)
        SetHostInputTraceOutput(stdout);
    std::unique_ptr<AudioKit::Sink> audioSink = OpenHostAudio(options);

    HostDisplayLink link(options.mbVirtualTime);
    if (!options.mInput.IsEmpty())
        link.SetInput(&options.mInput);
    link.SetWindow(screens.GetWindow());
    // Alerts wait for the script's answers when there is one; otherwise the next turn cancels them.
    SetHostAlertsAnsweredByInput(!options.mInput.IsEmpty());
    EAGLShellView shellView(*mainView);
    iPhone_GameAppDelegate delegate(link, &shellView);
    RunShell(options, link, delegate);
    screens.Close();
    // The kit (its worker, the device, the file's last block) stops before its sink dies, whether
    // or not an engine shutdown stopped it already; then the WAV file is closed.
    GetSoundSystem().Shutdown();
    GetHostAudioOutput().mpSink = nullptr;
    audioSink.reset();
    // The run's memory: the process's peak resident set and the engine heap's most bytes at once.
    if (options.mLogLevel >= 2) {
        struct rusage usage = {};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("qvgame: memory: peak resident %ld KB, engine heap high-water %llu bytes\n", usage.ru_maxrss,
                    static_cast<unsigned long long>(EngineHeap::GetBytesHighWater()));
    }
    return delegate.WasLastStartSuccessful() ? 0 : 1;
}
