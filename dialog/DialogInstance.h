#pragma once
// One running conversation of an older dialog resource, or one solo item, under the dialog manager's
// id: the dialogs it has entered by name (one active), its solo item, the background chores its
// elements asked for with their priority stacks, and the callbacks its end runs. The manager owns
// it; it owns its dialog and item instances and its new-choice callback. Main thread only.
#include "animation/PlaybackController.h"
#include "core/Callbacks/CallbackList.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/resource/HandleLock.h"

#include <cstdint>
#include <map>
#include <vector>

class DialogDialogInstance;
class DialogBranchInstance;
class DialogItemInstance;
class DialogResource;
class FunctionBase;
class K3Texture;

class DialogInstance {
public:
    struct BGChoreState {
        std::vector<int32_t> mPriorityStack;
        Ptr<PlaybackController> mChorePBC;
    };

    // Takes the new-choice callback (called with the id); null for none.
    DialogInstance(const Handle<DialogResource>& resource, FunctionBase* newChoiceCallback);
    ~DialogInstance();
    DialogInstance(const DialogInstance&) = delete;
    DialogInstance& operator=(const DialogInstance&) = delete;

    void StartDialog(const String& name, const String& branch);
    void PlaySoloItem(const String& name);
    DialogDialogInstance* CreateDialogInstance(const String& name, const String& branch);
    DialogDialogInstance* FindDialogInstanceByName(const String& name) const;
    void SetActiveBranch(const String& dialogName, const String& branchName);
    void Update();
    // Runs the end callbacks with the id and marks the instance finished; deletes nothing.
    void Finish();
    void EndCurrentExchange();
    void DeleteDialogInstances();
    bool IsSpoken() const { return mbSpoken; }
    void SetSpoken(bool spoken) { mbSpoken = spoken; }
    void NotifyNewChoice();

    DialogDialogInstance* GetActiveDialogInstance() const;
    DialogBranchInstance* GetActiveBranchInstance() const;
    DialogItemInstance* GetSoloItemInstance() const { return mpSoloItemInstance; }
    DialogItemInstance* GetCurrentItemInstance() const;
    int32_t GetNumChoices() const;
    String GetChoiceDispText(int32_t index) const;
    String GetChoiceFirstLine(int32_t index) const;
    String GetChoiceName(int32_t index) const;
    Handle<K3Texture> GetChoiceTexture(int32_t index) const;
    Symbol GetChoiceUserData(int32_t index) const;
    void SelectChoice(int32_t index);

    bool HasBGChore(const String& name) const { return mBGChores.count(name) != 0; }
    // One chore plays once per instance, at the priority of its latest open request.
    void StartBGChore(const String& name, int32_t priority);
    void ReleaseBGChore(const String& name);
    void ReleaseAllBGChores();

    bool mbSpoken = true;
    bool mbFinished = false;
    // Held locked while the instance lives: its dialog and item instances point into the resource's
    // elements, which an unload would free under them.
    HandleLock<DialogResource> mhResource;
    FunctionBase* mpNewChoiceCallback = nullptr;
    CallbackList mEndCallbacks;
    std::map<String, DialogDialogInstance*> mDialogInstances;
    String mActiveDialogName;
    DialogItemInstance* mpSoloItemInstance = nullptr;
    int32_t mID = -1;
    std::map<String, BGChoreState> mBGChores;

private:
    DialogResource* GetResource() const;
};
