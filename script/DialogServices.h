#pragma once
#include "core/ServiceGroup.h"

#include <cstdint>

class CallbackList;

// What the script manager, the engine and acting ask of the older dialogs, the dialog UI, timed text
// and subtitles. Least behaviour: no dialogs run, every step does nothing. Main thread only.
class DialogServices : public ServiceGroup<DialogServices> {
public:
    static constexpr const char* kGroupName = "DialogServices";
    static constexpr const char* kProvider = "dialog";

    // --- Script shutdown ---
    // Every live subtitle lets go of its playback controller and running sequence.
    virtual void ReleaseSubtitles() {}
    // The dialog UI forgets its script function reference (without releasing it).
    virtual void ForgetDialogUIFunction() {}
    // The subtitle callback lists (begin, end, create, destroy) are emptied.
    virtual void ClearSubtitleCallbackLists() {}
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
};
