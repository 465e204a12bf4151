#pragma once
#include "core/ServiceGroup.h"

#include <cstdint>

class CallbackList;

// What the script manager, the engine, acting and line playback ask of the older dialogs, the dialog
// UI and timed text. Least behaviour: no dialogs run, every step does nothing. Main thread only.
class DialogServices : public ServiceGroup<DialogServices> {
public:
    static constexpr const char* kGroupName = "DialogServices";
    static constexpr const char* kProvider = "dialog";

    // --- Script shutdown ---
    // The dialog UI forgets its script function reference (without releasing it).
    virtual void ForgetDialogUIFunction() {}
    // The end-callback list of the dialog of that id, or null when none runs.
    virtual CallbackList* FindDialogEndCallbacks(int32_t dialogId) { return nullptr; }

    // --- The engine's start, frame, shutdown and reset ---
    virtual void InitializeDialogManager() {}
    virtual void UpdateDialogManager() {}
    virtual void DeleteAllDialogInstances() {}
    virtual void ResetDialogManager() {}
    virtual void DeleteAllTimedText() {}

    // --- Acting ---
    // The id of the dialog instance running now (acting requests are filed under it); -1 for none.
    virtual int32_t GetCurrentDialogID() { return -1; }

    // --- What line playback and subtitles ask of the older dialogs ---
    // The older dialog instance whose item is starting an exchange chore right now; -1 otherwise.
    virtual int32_t GetChoreStartingDialogID() { return -1; }
    // When an older dialog instance of that id runs: true, and whether it shows its lines'
    // subtitles. False when none runs.
    virtual bool FindDialogSubtitlesShown(int32_t dialogId, bool& shown) { return false; }
};
