#pragma once
// The one owner of the older dialogs at run time: running instances by int id, the dialog that
// starts in the next update (new or continued), the solo items waiting for it, the run-state set
// "runtime_dialog_logic.prop", the behaviour flags, the chore agent remap and the
// exchange-repeated callback. Main thread only.
#include "core/String.h"
#include "meta/resource/Handle.h"

#include <cstdint>
#include <map>
#include <vector>

class DialogInstance;
class DialogItem;
class DialogResource;
class PropertySet;

// Owns the running dialogs and solo items by int id; starts them on the next update, deletes them
// in the update that sees them finished. One object for the whole process.
class DialogManager {
public:
    static constexpr int32_t kDialogFlagBCEnterItem = 1;
    static constexpr int32_t kDialogFlagBCItemExecute = 2;
    static constexpr int32_t kDialogFlagBGChoreVersion2 = 4;
    static constexpr int32_t kDialogFlagAllowDispTextForEmptyExchanges = 8;
    static constexpr const char* kRuntimeSetName = "runtime_dialog_logic.prop";

    struct Pending {
        DialogInstance* mpInstance = nullptr;
        String mName;
        String mUnused;
    };

    static DialogManager& Get();
    static Handle<PropertySet> GetRuntimePropertySet();
    // The set GetRuntimePropertySet().Get() answers, without a handle in the usual case.
    static PropertySet* GetRuntimePropertySetObject();

    void Initialize();
    void Update();
    // Deletes every instance (running, starting, pending) without callbacks.
    void DeleteAllInstances();
    void Reset();
    void ClearRuntimeState();

    // Answers the new id, or -1 (reported) when the resource does not load or the name is ambiguous
    // or names nothing.
    int32_t Start(const Handle<DialogResource>& resource, const String& name, const String& branch);
    bool Continue(int32_t id, const String& name, const String& branch);
    bool StopInstance(int32_t id);
    void StopAll();

    DialogInstance* FindInstance(int32_t id) const;
    int32_t GetInstanceID(const DialogInstance* instance) const;
    DialogInstance* GetCurrentInstance() const;
    bool HasAnyInstance() const;
    bool IsPending(int32_t id) const { return mPending.count(id) != 0; }
    DialogItem* GetPendingItem(int32_t id) const;
    std::vector<int32_t> CollectSoloItemInstanceIDs() const;
    int32_t CountSoloItemInstances() const { return static_cast<int32_t>(CollectSoloItemInstanceIDs().size()); }
    int32_t GetActingDialogID() const;

    void SetChoreAgentRemap(const std::map<String, String>& remap) { mChoreAgentRemap = remap; }
    void SetExchangeRepeatedCallback(const String& name) { mExchangeRepeatedCallback = name; }
    // Calls the named global function with the id; only dotted identifiers are called.
    void OnExchangeRepeated(int32_t exchangeID);
    void AddPendingPrune(const String& name) { mPruneNames.push_back(name); }
    // Removes the noted run states that hold no keys of their own any more.
    void PrunePending();
    void AdvanceLine(int32_t id);
    void AdvanceAllLines();
    int32_t NextID();

    std::map<int32_t, DialogInstance*> mInstances;
    std::map<int32_t, Pending> mPending;
    std::vector<String> mPruneNames;
    int32_t mStartingID = -1;
    DialogInstance* mpStartingInstance = nullptr;
    String mStartingName;
    String mStartingBranch;
    int32_t mbStartingIsContinue = 0;
    int32_t mFlags = 0;
    int32_t mCurrentID = -1;
    int32_t mNextID = 1;
    int32_t mChoreOwnerID = -1;
    std::map<String, String> mChoreAgentRemap;
    String mExchangeRepeatedCallback;

private:
    DialogManager() = default;
    std::vector<int32_t> mUpdateIDs;
    int32_t mUpdateDepth = 0;
    void StartPending();
    // A starting or pending instance that goes without running: finished (end callbacks) and deleted.
    void DropUnstarted(DialogInstance* instance);
    // Makes instance the one that starts in the next update; a different dialog waiting to start there
    // never runs: it ends (waiters wake) and goes.
    void SetStarting(DialogInstance* instance, int32_t id, const String& name, const String& branch, bool isContinue);
    // The maps' own invariants: an id and an instance live in one place at a time, under the id the
    // instance carries; the starting slot is filled or empty as a whole.
    void CheckInvariants() const;
};
