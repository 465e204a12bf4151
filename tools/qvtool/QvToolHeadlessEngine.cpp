/*
 * Runs the engine without drawing, on a counter that stands in for the real clock. Start makes a
 * temporary user folder, points the host folders at it and the pack, swaps the tick source, then
 * brings the engine up and plays one frame. The counter is shared by the whole process, so two
 * engines at once would move each other's time.
 */
#include "tools/qvtool/QvToolHeadlessEngine.h"

#include "core/AbsoluteClock.h"
#include "core/ServiceGroup.h"
#include "engine/Application.h"
#include "engine/GameEngine.h"
#include "platform/host/HostConsole.h"
#include "platform/host/HostDevice.h"
#include "script/ScriptManager.h"
#include "tools/qvtool/QvToolCommands.h"

#include <filesystem>
#include <stdlib.h>

namespace {

// The virtual clock: frames move it by hand.
uint64_t sHeadlessNow = 0;
uint64_t HeadlessNow() { return sHeadlessNow; }

} // namespace

// Also runs after a Start that stopped early, hence the checks for an engine and a user folder.
// The engine goes down before its clock and folders are taken away.
QvToolHeadlessEngine::~QvToolHeadlessEngine() {
    if (GameEngine::Exists())
        GameEngine::Shutdown();
    UninstallAllServiceGroups();
    AbsoluteClock::SetTickSource(nullptr);
    SetHostFolders(HostFolders());
    if (!mUser.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(mUser, ignored);
    }
}

bool QvToolHeadlessEngine::Start(const char* packPath, int32_t fps) {
    std::string pattern = "/tmp/" + mUserPrefix + "-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs the string's own buffer.
    const char* made = mkdtemp(pattern.data());
    if (!made)
        return false;
    mUser = made;
    std::error_code ignored;
    std::string pack = std::filesystem::absolute(packPath, ignored).string();
    if (pack.empty() || pack.back() != '/')
        pack += '/';
    HostFolders folders;
    folders.mPackPath = pack.c_str();
    folders.mProjectPath = folders.mPackPath;
    folders.mUserPath = (mUser + "/").c_str();
    folders.mCachePath = (mUser + "/cache/").c_str();
    SetHostFolders(folders);
    QvToolStartEngineTypes();
    InstallHostConsoleListener(stderr, 0);
    // Nanoseconds per frame, rounded down: 60 gives 16666666. Zero or a negative rate falls back
    // to 60.
    mStep = 1000000000ull / uint64_t(fps > 0 ? fps : 60);
    sHeadlessNow = 1000000000000ull;
    AbsoluteClock::SetTickSource(&HeadlessNow);
    if (!GameEngine::StartUp("", nullptr, nullptr, nullptr))
        return false;
    TakeScheduledStartupScript();
    // Headless: no frame is drawn, so the render-delay counter keeps what chores set.
    Application::SetRenderEnabled(false);
    Frame();
    return GetScriptState() != nullptr;
}

void QvToolHeadlessEngine::Frame() const {
    // The clock moves first, so the tick already sees the new time.
    sHeadlessNow += mStep;
    GameEngine::FrameTick();
}
