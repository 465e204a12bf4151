#pragma once
// The run-time side of older dialogs: the per-element instances that play a conversation or a solo
// item (dialog, branch stack, item) under a DialogInstance (dialog/DialogInstance.h) that the
// DialogManager (dialog/DialogManager.h) holds by id, and the per-element run state kept in
// "runtime_dialog_logic.prop" so that items continue where they left off. Instances name their
// owner by id and look it up on every use, so a stopped owner is simply absent. Nothing is deleted
// while one of its operations is on the stack: what a script or callback drops mid-update is
// unlinked at once and deleted when the outermost update returns. Main thread only.
//
// The run-time face of the folder: it brings the manager and the dialog instance along.
#include "animation/PlaybackController.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "dialog/DialogElements.h"
#include "dialog/DialogInstance.h"
#include "dialog/DialogManager.h"
#include "meta/resource/Handle.h"

#include <cstdint>
#include <vector>

class DialogItemInstance;

// Something a dialog run owns and may have to delete while one of its operations is running.
class DialogRunObject {
public:
    virtual ~DialogRunObject() = default;
};

// Held across every entry into the run-time (updates, choices, stops): objects retired meanwhile
// are deleted when the outermost scope closes.
class DialogRunScope {
public:
    DialogRunScope();
    ~DialogRunScope();
    DialogRunScope(const DialogRunScope&) = delete;
    DialogRunScope& operator=(const DialogRunScope&) = delete;

    // Deletes at once outside every scope, else when the outermost one closes. Null does nothing.
    static void Retire(DialogRunObject* object);
    static void Retire(DialogInstance* instance);
    static bool IsInside();
};

// The run-state set of one element name: made on demand with the element's default property set as
// parent. Null when the runtime set cannot be had.
PropertySet* DialogGetRunState(const String& name, DialogBase& element);
PropertySet* DialogGetRunState(const Symbol& key, DialogBase& element);

template <class T>
class DialogBaseInstance : public DialogRunObject {
public:
    DialogBaseInstance(T* element, const String& name, int32_t dialogInstanceID, int32_t priority);
    ~DialogBaseInstance() override;
    DialogBaseInstance(const DialogBaseInstance&) = delete;
    DialogBaseInstance& operator=(const DialogBaseInstance&) = delete;

    virtual void Pause() {}
    virtual void Resume() {}
    // Size only, no members; dialog and branch instances answer their base's description.
    virtual TypeDescription* GetTypeDescription();
    virtual void* GetConcreteObject() { return this; }
    PropertySet* GetRunState();
    DialogInstance* GetDialogInstance() const;

    T* mpElement = nullptr;
    // Fixed for the instance's life: the run state's key is hashed once from it.
    const String mName;
    const Symbol mRunKey;
    int32_t mDialogInstanceID = -1;
    bool mbBGChoreTried = false;
    bool mbPaused = false;
    int32_t mBGChorePriority = 0;
    bool mbBGChoreStarted = false;

protected:
    // The background-chore rules of dialogs and branches; items have their own.
    bool StartElementBGChore();
    void StopElementBGChore();
};

class DialogBranchInstance;

class DialogDialogInstance : public DialogBaseInstance<DialogDialog> {
public:
    // Pushes the start branch (the named one, else "start") without evaluating it.
    DialogDialogInstance(DialogDialog* dialog, const String& name, int32_t dialogInstanceID, int32_t priority,
                         const String& startBranch);
    ~DialogDialogInstance() override;

    void Evaluate();
    void Update();
    DialogBranchInstance* GetCurrentBranchInstance() const;
    void JumpToBranch(const String& name);
    void PopBranch();
    void NotifyExchangeEnd();
    bool StartBGChore() { return StartElementBGChore(); }
    void StopBGChore() { StopElementBGChore(); }
    void ClearBranches();
    void Pause() override;
    void Resume() override;
    int32_t GetDepth() const { return static_cast<int32_t>(mBranchStack.size()); }

    std::vector<DialogBranchInstance*> mBranchStack;
    bool mbFinished = false;

private:
    void Push(DialogBranch* branch);
    void End();
};

class DialogBranchInstance : public DialogBaseInstance<DialogBranch> {
public:
    enum State { eRunning = 0, eFinished = 1, eJump = 2 };
    enum PlayingKind { eEnterItem = 0, eChosenItem = 1, eExitItem = 2 };

    DialogBranchInstance(DialogBranch* branch, const String& name, int32_t dialogInstanceID, int32_t priority);
    ~DialogBranchInstance() override;

    void Evaluate();
    void Update();
    void Exit();
    int32_t GetNumChoices() const { return static_cast<int32_t>(mChoices.size()); }
    // The caller keeps the index in range.
    void SelectChoice(int32_t index);
    String GetChoiceDispText(int32_t index);
    String GetChoiceFirstLine(int32_t index);
    Handle<K3Texture> GetChoiceTexture(int32_t index);
    String GetChoiceName(int32_t index) const;
    Symbol GetChoiceUserData(int32_t index) const;
    void PlayItem(DialogItem* item);
    void NotifyExchangeEnd();
    void ClearChoices() { mChoices.clear(); }
    bool StartBGChore() { return StartElementBGChore(); }
    void StopBGChore() { StopElementBGChore(); }
    void LeaveForJump();
    void Pause() override;
    void Resume() override;

    DialogItem* FindEnterItem();
    DialogItem* FindFallbackEnterItem();
    DialogItem* FindExitItem();
    DialogItem* FindFallbackExitItem();
    bool IsFallbackConditionMet(int32_t condition);
    void ResetItem(DialogItem* item);
    static void RunScript(const String& text);
    // Tests and fuzzers only: enter and exit scripts go to this function instead of the VM (null
    // restores the VM).
    using ScriptRunner = void (*)(const String& text);
    static void SetScriptRunnerForTests(ScriptRunner runner);
    // Unlinked from its stack: the operations on the stack stop at their next step.
    void MarkRetired() { mbRetired = true; }

    bool mbItemsReset = false;
    bool mbEntered = false;
    bool mbExitScriptRun = false;
    bool mbEnterItemDone = false;
    bool mbExitItemDone = false;
    int32_t mState = eRunning;
    int32_t mPendingExitTrigger = 0;
    int32_t mFinalExitTrigger = 0;
    String mLink;
    int32_t mPlayingKind = eEnterItem;
    DialogItemInstance* mpItemInstance = nullptr;
    std::vector<DialogItem*> mChoices;
    String mPendingJump;

private:
    template <class Visit>
    void ForEachItem(DialogBranch::ItemList list, Visit visit);
    DialogItem* FindRegular(DialogBranch::ItemList list);
    DialogItem* FindFallback(DialogBranch::ItemList list, int32_t defaultCondition);
    bool CanPlay(DialogItem& item) { return item.IsPlayable(); }
    void DropItemInstance();
    bool mbRetired = false;
};

class DialogItemInstance : public DialogBaseInstance<DialogItem> {
public:
    DialogItemInstance(DialogItem* item, const String& name, int32_t dialogInstanceID, int32_t priority);
    ~DialogItemInstance() override;

    void PlayNextExchange();
    bool CanPlay();
    bool HasPlayableExchange();
    void OnExchangeEnd(bool done);
    void Update();
    void RequestAdvance() { mbAdvanceRequested = true; }
    bool GetExitBranch(String& out) const;

    bool SelectExchange();
    void ResetShuffle(int32_t avoid);
    void ResetExchanges();
    int32_t GetCurrentExchangeIndex();
    void SetCurrentExchangeIndex(int32_t index);
    void SetVisible(bool visible);
    bool IsVisible();
    int32_t CountEnabledExchanges();
    bool IsExchangeUsed(int32_t index);
    void SetExchangeUsed(int32_t index, bool used);
    void CollectUnusedExchanges(int32_t from, int32_t to, std::vector<int32_t>& out);
    // Draws one of `free` (not empty) as the current exchange and marks it used; answers its index.
    int32_t TakeRandomExchange(const std::vector<int32_t>& free);
    // The used-exchange UIDs in order of first play.
    std::vector<uint32_t> GetUsedExchangeIDs();
    // Notes an exchange begun: true when its UID was used before, else it joins the used ones.
    // False without a run state.
    bool NoteExchangePlayed(uint32_t uid);

    String GetDisplayText();
    String GetFirstLineText();
    Handle<K3Texture> GetTexture();

    // Its own name, no members; its description makes and copies nothing.
    TypeDescription* GetTypeDescription() override;

    bool mbExchangeDone = false;
    bool mbExitDone = false;
    bool mbAdvanceRequested = false;
    bool mbPlayed = false;
    bool mbExchangeStarted = false;
    String mExitBranch;
    Ptr<PlaybackController> mpController;
    int32_t mExitTrigger = 0;

private:
    void Exit();
    void OnChoreEnd(PlaybackController* controller);
    // Takes this instance's end callback off the controller and drops the reference.
    void DropController();
    void StartBGChore();
    // Index among n candidates from one random draw, never past the last.
    static int32_t PickIndex(int32_t n);
    bool IsEnabled(int32_t index, bool& missing);

    // What an exchange means to a selection: it plays, it is passed over, or its id resolves to
    // nothing and the selection stops (reported).
    enum class Verdict { ePlay, eSkip, eStop };
    Verdict Judge(int32_t index);
    static int32_t MaxShufflePasses(int32_t count);
    // The selections by playback mode (see kSelections); count > 0 exchanges, cur the current index.
    using Selection = bool (DialogItemInstance::*)(int32_t count, int32_t cur);
    static constexpr int32_t kModeCount = DialogItem::EnumPlaybackMode::eFirstThenShuffleRepeatRemaining + 1;
    static const Selection kSelections[kModeCount];
    bool SelectSequentialLooping(int32_t count, int32_t cur);
    bool SelectSequentialOnce(int32_t count, int32_t cur);
    bool SelectShuffleRepeatAll(int32_t count, int32_t cur);
    bool SelectShuffleRepeatFinal(int32_t count, int32_t cur);
    bool SelectShuffleDieOff(int32_t count, int32_t cur);
    bool SelectFirstThenShuffle(int32_t count, int32_t cur);
    bool SelectFinalExchange(int32_t count);
    DialogExchange* CurrentExchange();
};

QV_TYPE_NAME(DialogBaseInstance<DialogDialog>, "DialogBaseInstance<DialogDialog>");
QV_TYPE_NAME(DialogBaseInstance<DialogBranch>, "DialogBaseInstance<DialogBranch>");
QV_TYPE_NAME(DialogBaseInstance<DialogItem>, "DialogBaseInstance<DialogItem>");
QV_TYPE_NAME(DialogItemInstance, "DialogItemInstance");
QV_DECLARE_TYPE_DESCRIPTION(DialogBaseInstance<DialogDialog>);
QV_DECLARE_TYPE_DESCRIPTION(DialogBaseInstance<DialogBranch>);
QV_DECLARE_TYPE_DESCRIPTION(DialogBaseInstance<DialogItem>);
QV_DECLARE_TYPE_DESCRIPTION(DialogItemInstance);
