#pragma once
// The dialog system's nine callback lists, through which the game's dialog user interface hears of
// dialogs, branches, items, exchanges and new choices (each called with the dialog instance's id),
// and the timed texts that show the lines of exchanges without a chore. One object for the whole
// process. Main thread only.
#include "core/Callbacks/CallbackList.h"
#include "core/Periodic.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "dialog/DialogRuntime.h"
#include "meta/resource/Handle.h"

#include <cstdint>
#include <vector>

class Chore;
class LanguageResource;
class PlaybackController;
class Subtitle;

// Generated chores ride on their controller as object data (the controller deletes them with itself).
void AttachChoreObjData(PlaybackController* controller, Chore* chore, const Symbol& name);
// The chore object data of that name; when absent and create is set, a new empty chore is attached.
Chore* FindChoreObjData(PlaybackController* controller, const Symbol& name, bool create);
// A record of its own (not looked up in the cache) for the chore, under the given name.
void MakeUnnamedChoreHandle(Handle<Chore>& handle, Chore* chore, const String& name);
// The record the chore plays through; an empty handle clears it.
void SetChoreSelfHandle(Chore* chore, const HandleBase& handle);

// Shows an exchange's lines one after another as subtitles, each as long as its voice or, without
// voice, for a time that grows with its text; then tells its dialog instance that the exchange ended.
class TimedText : public Periodic, public DialogRunObject {
public:
    TimedText(int32_t ownerID, DialogExchange* exchange);
    ~TimedText() override;

    void Update() override;
    // No further line; ends once the current subtitle has advanced.
    void Stop();
    static bool PlayLipSync(LanguageResource* resource, PlaybackController* controller);
    // The time a line shows without voice: the larger of the minimum and the per-letter time.
    static float TextDuration(const String& text);
    // The chore played for an exchange in chore mode: empty, so it ends at once. Empty handle
    // without an exchange.
    static Handle<Chore> BuildChore(DialogExchange* exchange);
    // Chore mode instead of subtitles; set by the scripts, never cleared. Read when a timed text is
    // made and again at each update and stop.
    static bool sUseCreateChores;
    static const char* const kGeneratedChoreName;

    Ptr<PlaybackController> mpController;
    Subtitle* mpSubtitle = nullptr;
    // Language ids of the lines still to show (resolved when shown; -1 for a line without one).
    std::vector<int32_t> mLines;
    int32_t mLineCount = 0;
    bool mbActive = false;
    int32_t mOwnerID = -1;
    int32_t mFirstTextLine = -1;
    int32_t mLastTextLine = -1;
    bool mbDone = false;
    Ptr<PlaybackController> mpChoreController;

private:
    void OnControllerEnd(PlaybackController* controller);
    void DropController();
    void MakeLineController();
    size_t mNextLine = 0;
    Handle<Chore> mhChore; // keeps the generated chore's record while it plays
};

// Updated once per frame from the periodic list: finished timed texts go there. It joins the list
// when first asked for and stays for the process's life.
class DialogUI : public Periodic {
public:
    enum List {
        eNewChoice = 0,
        eDlgBegin,
        eDlgEnd,
        eBranchBegin,
        eBranchEnd,
        eItemBegin,
        eItemEnd,
        eExchangeBegin,
        eExchangeEnd,
        eListCount
    };

    static DialogUI& Get();

    CallbackList& GetList(List list) { return mLists[list]; }
    void Call(List list, int32_t id);
    void CallNewChoice(int32_t id) { Call(eNewChoice, id); }
    void CallDlgBegin(int32_t id) { Call(eDlgBegin, id); }
    void CallDlgEnd(int32_t id) { Call(eDlgEnd, id); }
    void CallBranchBegin(int32_t id) { Call(eBranchBegin, id); }
    void CallBranchEnd(int32_t id) { Call(eBranchEnd, id); }
    void CallItemBegin(int32_t id) { Call(eItemBegin, id); }
    void CallItemEnd(int32_t id) { Call(eItemEnd, id); }
    void CallExchangeBegin(int32_t id) { Call(eExchangeBegin, id); }
    void CallExchangeEnd(int32_t id) { Call(eExchangeEnd, id); }

    // A timed text for the exchange's lines, owned here.
    TimedText* ShowTimedText(int32_t ownerID, DialogExchange* exchange);
    // Deletes the timed texts that are done (once per frame).
    void Update() override;
    void StopTimedTexts(int32_t ownerID);
    TimedText* FindTimedText(int32_t ownerID) const;
    // Every timed text goes, also while its line plays (one running its update goes when it returns).
    void DeleteAllTimedTexts();
    const std::vector<TimedText*>& GetTimedTexts() const { return mTimedTexts; }
    // Empties every list and deletes the timed texts (engine shutdown).
    void ClearAll();
    // A reference to a global script function the scripts may ask for; the dialog code never calls it.
    void SetTestCallback(const String& name);
    // Forgets the reference without releasing it (the script state is going).
    void ClearTestCallback() { mTestCallback = 0; }
    int32_t GetTestCallback() const { return mTestCallback; }

private:
    int32_t mTestCallback = 0;
    DialogUI() = default;
    CallbackList mLists[eListCount];
    std::vector<TimedText*> mTimedTexts;
};
