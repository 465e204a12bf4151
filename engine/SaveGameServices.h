#pragma once
#include "core/ServiceGroup.h"

// What the engine's start, frame and shutdown ask of save games. Least behaviour: no saves, no
// run-time sets to clear. Main thread only.
class SaveGameServices : public ServiceGroup<SaveGameServices> {
public:
    static constexpr const char* kGroupName = "SaveGameServices";
    static constexpr const char* kProvider = "engine";

    virtual void InitializeSaveGames() {}
    // The frame's save-load step: true when a load or a new game was started.
    virtual bool ProcessPendingSaveGameLoad() { return false; }
    virtual void ClearRuntimePropertySets(bool makePurgeable) {}
};
