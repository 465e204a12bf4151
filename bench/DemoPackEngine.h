#pragma once
// The demo-pack benchmarks' engine set-up: the host folders over the demo the build packs (a fresh
// user folder under /tmp), the wiring list, and a virtual clock that the benchmark advances by whole
// frames.
#include "core/AbsoluteClock.h"
#include "engine/GameEngine.h"
#include "platform/host/HostDevice.h"
#include "script_api/EngineFolders.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#ifndef QV_DEMO_PACK_DIR
#define QV_DEMO_PACK_DIR ""
#endif

inline uint64_t gDemoBenchNow = 1000000000000ull;
inline uint64_t DemoBenchNow() { return gDemoBenchNow; }
inline void AdvanceDemoBenchClock() { gDemoBenchNow += 16666667; }

inline const std::string& DemoBenchUserFolder() {
    static const std::string sFolder = [] {
        char pattern[] = "/tmp/qvbench-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp") + "/";
    }();
    return sFolder;
}

// Once per process, before the first engine start.
inline void PrepareDemoPackEngine() {
    static bool sbReady = false;
    if (sbReady)
        return;
    sbReady = true;
    HostFolders folders;
    folders.mPackPath = QV_DEMO_PACK_DIR;
    folders.mProjectPath = QV_DEMO_PACK_DIR;
    folders.mUserPath = DemoBenchUserFolder().c_str();
    folders.mCachePath = (DemoBenchUserFolder() + "cache/").c_str();
    SetHostFolders(folders);
    InstallEngineFolders();
    AbsoluteClock::SetTickSource(&DemoBenchNow);
}

// One engine frame, 1/60 s on from the last on the virtual clock.
inline void DemoBenchTick() {
    AdvanceDemoBenchClock();
    GameEngine::FrameTick();
}

// Drops a restart the demo's last step asked for, which the benchmarks never carry out: left
// pending, the next case's engine would start in the sub-project it names.
inline void DropDemoRestart() {
    GameEngine::SetResetPending(false);
    GameEngine::SetResetCode(0);
}

// The engine on the demo pack, past the boot script's wake (frame 40); false when it did not start.
inline bool StartDemoBenchEngine() {
    PrepareDemoPackEngine();
    DropDemoRestart();
    if (!GameEngine::StartUp("", nullptr, nullptr, nullptr))
        return false;
    for (int i = 0; i < 40; ++i)
        DemoBenchTick();
    return true;
}

// The demo's show (music, voice, walk, dialogs, ...) plays for its first ~2,000 frames and ends with
// its last step asking for a restart, which is dropped; from there its thread only yields. False when
// the show did not end.
inline bool PlayDemoShow() {
    constexpr int kFrameLimit = 20000;
    for (int i = 0; i < kFrameLimit && !GameEngine::IsResetPending(); ++i)
        DemoBenchTick();
    const bool ended = GameEngine::IsResetPending();
    DropDemoRestart();
    return ended;
}
