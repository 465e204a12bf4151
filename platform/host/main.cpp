// qvgame: the game on Linux, the platform shell over the host layer. Headless; frames come from the
// host display link in real time, or on a virtual clock with --virtual-time.
#include "engine/Application.h"
#include "platform/host/HostConsole.h"
#include "platform/host/HostDevice.h"
#include "platform/host/HostDisplayLink.h"
#include "platform/host/HostFrameSink.h"
#include "platform/host/HostGLContext.h"
#include "platform/host/HostGLView.h"
#include "platform/host/HostOptions.h"
#include "platform/ios/iPhone_GameAppDelegate.h"
#include "script_api/EngineFolders.h"

#include <cstdio>
#include <memory>

#ifndef QV_DEMO_PACK
#define QV_DEMO_PACK ""
#endif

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
    HostFolders folders;
    folders.mPackPath = options.mPackPath;
    folders.mProjectPath = options.mProjectPath;
    folders.mUserPath = options.mUserPath;
    folders.mCachePath = options.mCachePath;
    SetHostFolders(folders);
    InstallEngineFolders();
    InstallHostConsoleListener(stdout, options.mLogLevel);
    InstallHostStopSignals();

    // The view exists before the engine starts: the render device starts from its frame buffers. It
    // stays direct until the frame road copies an off-screen picture to it.
    if (options.mbForceES1)
        ForceHostGLApiVersion(1);
    HostViewSettings view;
    view.mWidth = options.mWidth;
    view.mHeight = options.mHeight;
    view.mRenderMode = eHostRenderDirect;
    String viewError;
    std::unique_ptr<HostPngSink> pngSink;
    std::unique_ptr<HostGLView> mainView = HostGLView::Create(view, viewError);
    if (!mainView) {
        std::fprintf(stderr, "qvgame: %s\n", viewError.c_str());
        return 1;
    }
    if (!options.mPngDir.empty()) {
        pngSink = std::make_unique<HostPngSink>(options.mPngDir);
        mainView->AddSink(pngSink.get());
    }

    HostDisplayLink link(options.mbVirtualTime);
    if (!options.mInput.IsEmpty())
        link.SetInput(&options.mInput);
    iPhone_GameAppDelegate delegate(link);
    const bool started = delegate.ApplicationDidFinishLaunching();
    if (started)
        link.Run(delegate, options.mFrameLimit);
    delegate.ApplicationWillTerminate();
    return started ? 0 : 1;
}
