#pragma once
#include "core/ServiceGroup.h"

#include <cstdint>

class HandleBase;

// What the cache, handles and the script manager ask of the engine object and the application
// loop. Least behaviour: no preferences, no command line, the frame clock's frame number. Main
// thread only.
class EngineServices : public ServiceGroup<EngineServices> {
public:
    static constexpr const char* kGroupName = "EngineServices";
    static constexpr const char* kProvider = "engine";

    // The application loop's frame counter, stamped into records as their last-used frame.
    virtual int32_t GetFrameNumber();
    // The engine's handle of "prefs.prop" (the set it made non-purgeable), or null.
    // HandleObjectInfo::Save sends that record to SavePrefs.
    virtual HandleBase* GetPreferences() { return nullptr; }
    // Writes the preferences (mode 1); false when nothing was written.
    virtual bool SavePrefs(int32_t mode) { return false; }
    // Whether the engine runs from a command line.
    virtual bool HasCommandLine() { return false; }
    // The cache is about to free empty pool chunks: components above it give back what they spare.
    virtual void ReleaseSpareMemory() {}
};
