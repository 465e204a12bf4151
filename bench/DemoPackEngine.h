#pragma once
// The demo-pack benchmarks' engine set-up: the host folders over the demo the build packs (a fresh
// user folder under /tmp), the wiring list, and a virtual clock that the benchmark advances by whole
// frames.
#include "core/AbsoluteClock.h"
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
