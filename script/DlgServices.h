#pragma once
#include "core/ServiceGroup.h"

#include <cstdint>

class CallbackList;
class String;

// What the script manager and the engine ask of the dialog-graph system. Least behaviour: the
// dialog system 2.0 is off, no instances run, every step does nothing. Main thread only.
class DlgServices : public ServiceGroup<DlgServices> {
public:
    static constexpr const char* kGroupName = "DlgServices";
    static constexpr const char* kProvider = "dlg";

    // The end-callback list of the running dialog-graph instance of that id, or null.
    virtual CallbackList* FindDlgInstanceEndCallbacks(int32_t instanceId) { return nullptr; }

    virtual void ResetDialogSystemVersion() {}
    virtual bool IsDialogSystem20Enabled() { return false; }
    virtual void EnableDialogSystem20(bool on) {}
    virtual void OnGameLanguageChanged(const String& language) {}
    virtual void SetDialogDebuggingMode(bool on) {}
    virtual void ReloadChoicePresentationProperties() {}
    virtual void InitializeDlgManager() {}
    virtual void ShutdownDlgManager() {}
    // Every running instance and its state dropped (loading a save game).
    virtual void ResetDlgManager() {}
    virtual void SetDlgInstancesPaused(bool paused) {}
};
