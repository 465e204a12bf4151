// The dialog manager: ids, starting, continuing and stopping, the per-frame update, the run-state
// set and its pruning, and the exchange-repeated callback.
#include "dialog/DialogManager.h"

#include "core/Assert.h"
#include "core/Callbacks/FunctionBase.h"
#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "dialog/DialogInstance.h"
#include "dialog/DialogResource.h"
#include "dialog/DialogRuntime.h"
#include "dialog/DialogUI.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "meta/RuntimePropertySets.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"
#include "script/ScriptCalls.h"
#include "script/ScriptGuard.h"
#include "script/ScriptManager.h"
#include "script/vm/VmAux.h"

#include <cctype>
#include <climits>
#include <string>

namespace {

// Plain or dotted identifiers ("OnRepeat", "Game.Dialog.OnRepeat"); nothing else is called.
bool IsDottedIdentifier(const std::string& name) {
    // An empty name passes no check below that could refuse it in words, so it is turned away
    // first.
    if (name.empty())
        return false;
    // True where a part of the name must begin: at the front and after each dot. "a..b" fails at
    // its second dot, "1a" at the digit, and "a." runs through the loop but leaves the flag set,
    // so the final test refuses it.
    bool start = true;
    for (char c : name) {
        // The <cctype> functions take only values of unsigned char or EOF; a negative char passed
        // straight in would be undefined behaviour.
        const auto u = static_cast<unsigned char>(c);
        if (c == '.') {
            if (start)
                return false;
            start = true;
            continue;
        }
        if (!(std::isalpha(u) || c == '_' || (!start && std::isdigit(u))))
            return false;
        start = false;
    }
    return !start;
}

void NewChoiceToUI(int32_t id) { DialogUI::Get().CallNewChoice(id); }

class NewChoiceCallback final : public FunctionBase {
public:
    // The callback carries no state, so two objects of this class count as equal whatever their
    // addresses. A null other gives a null cast and thus false.
    bool IsEqual(const FunctionBase* other) const override { return dynamic_cast<const NewChoiceCallback*>(other); }
    TypeDescription* GetArgDescription() const override { return ::GetTypeDescription<int32_t>(); }
    void Call(void* argument, TypeDescription*) override {
        // The argument is read as the int32_t that GetArgDescription announces; a null one is
        // dropped without a call to the UI.
        if (argument)
            NewChoiceToUI(*static_cast<int32_t*>(argument));
    }
    void Call2(void* argument, TypeDescription* description) override { Call(argument, description); }
    void Call3(void* argument, TypeDescription* description) override { Call(argument, description); }
    void Call4(void* argument, TypeDescription* description) override { Call(argument, description); }
};

} // namespace

DialogManager& DialogManager::Get() {
    // Built on the first call, which C++ runs once. The constructor is private, so this is the one
    // place that can make the object.
    static DialogManager sManager;
    return sManager;
}

namespace dialog_manager_sets {

// Asked for by every run-state read: the cache search is remembered.
ObjectCacheNameMemo& RuntimeSetName() {
    static ObjectCacheNameMemo sName{String(DialogManager::kRuntimeSetName)};
    return sName;
}

} // namespace dialog_manager_sets

Handle<PropertySet> DialogManager::GetRuntimePropertySet() {
    // This and GetRuntimePropertySetObject go through the same name memo, so handle and pointer
    // lead to the same set.
    return GetOrCreateRuntimePropertySet(dialog_manager_sets::RuntimeSetName());
}

PropertySet* DialogManager::GetRuntimePropertySetObject() {
    return GetOrCreateRuntimePropertySetObject(dialog_manager_sets::RuntimeSetName());
}

void DialogManager::Initialize() {
    Handle<PropertySet> runtime = GetRuntimePropertySet();
    // The local handle goes away when this method returns. The mark is there to keep the cache
    // from purging the set, and the run state with it, while nobody holds a handle.
    if (HandleObjectInfo* info = runtime.GetHandleObjectInfo())
        info->SetNonPurgable(true);
}

void DialogManager::Reset() {
    Initialize();
    // Instances end before the state is cleared, so whatever their ending writes into the set or
    // notes in mPruneNames is wiped as well.
    DeleteAllInstances();
    ClearRuntimeState();
}

void DialogManager::ClearRuntimeState() {
    // The set is emptied and stays in place. Names noted for pruning go too, because the states
    // they point to have just been removed.
    if (PropertySet* runtime = GetRuntimePropertySetObject())
        runtime->Clear();
    mPruneNames.clear();
}

DialogInstance* DialogManager::FindInstance(int32_t id) const {
    // -1 is the id of nothing: an empty starting slot and the lack of a current dialog both use
    // it.
    if (id == -1)
        return nullptr;
    auto found = mInstances.find(id);
    if (found != mInstances.end())
        return found->second;
    // A dialog waiting to continue is normally found in mInstances above. A new one lives only in
    // this slot until the update moves it.
    if (mStartingID != -1 && mStartingID == id)
        return mpStartingInstance;
    auto pending = mPending.find(id);
    return pending == mPending.end() ? nullptr : pending->second.mpInstance;
}

int32_t DialogManager::GetInstanceID(const DialogInstance* instance) const {
    if (!instance)
        return -1;
    // The reverse of FindInstance, searching the same three places in the same order. It compares
    // addresses only, so the instance itself is not looked into, and one the manager does not hold
    // answers -1.
    for (const auto& entry : mInstances) {
        if (entry.second == instance)
            return entry.first;
    }
    if (mStartingID != -1 && mpStartingInstance == instance)
        return mStartingID;
    for (const auto& entry : mPending) {
        if (entry.second.mpInstance == instance)
            return entry.first;
    }
    return -1;
}

DialogInstance* DialogManager::GetCurrentInstance() const {
    // Ids from NextID start at 1, so 0 and -1 both mean that no dialog is current. Starting and
    // pending instances do not count here.
    if (mCurrentID <= 0)
        return nullptr;
    auto found = mInstances.find(mCurrentID);
    return found == mInstances.end() ? nullptr : found->second;
}

bool DialogManager::HasAnyInstance() const {
    return !mInstances.empty() || (mStartingID != -1 && mpStartingInstance) || !mPending.empty();
}

DialogItem* DialogManager::GetPendingItem(int32_t id) const {
    auto found = mPending.find(id);
    if (found == mPending.end() || !found->second.mpInstance)
        return nullptr;
    // The item is looked up by name on each request. Pending keeps no pointer into the resource,
    // so nothing there can go stale while the item waits.
    DialogResource* resource = found->second.mpInstance->mhResource.Get();
    return resource ? resource->FindItemByName(found->second.mName, true) : nullptr;
}

std::vector<int32_t> DialogManager::CollectSoloItemInstanceIDs() const {
    std::vector<int32_t> ids;
    for (const auto& entry : mInstances) {
        if (entry.second && entry.second->mpSoloItemInstance)
            ids.push_back(entry.first);
    }
    return ids;
}

int32_t DialogManager::GetActingDialogID() const {
    // The current dialog wins. Without one, a solo item acts only if it is the sole one: item 4
    // alone answers 4, while items 4 and 7 together are ambiguous and answer -1.
    if (mCurrentID > 0)
        return mCurrentID;
    const std::vector<int32_t> solo = CollectSoloItemInstanceIDs();
    return solo.size() == 1 ? solo[0] : -1;
}

int32_t DialogManager::NextID() {
    // Ids run from 1 to INT_MAX and then wrap to 1, so the addition cannot overflow.
    auto after = [](int32_t id) { return id >= INT_MAX || id < 1 ? 1 : id + 1; };
    // With mNextID 5, id 5 running and id 6 starting, the loop steps over 5 and 6, answers 7 and
    // leaves mNextID at 8.
    int32_t id = mNextID < 1 ? 1 : mNextID;
    // Ids in any state are skipped: a starting or pending id must not be handed out twice.
    for (size_t tries = 0; tries <= mInstances.size() + mPending.size() + 1; ++tries) {
        // At most size + size + 1 ids are taken, and the loop tries one more than that, so it
        // meets a free one before it runs out.
        if (!mInstances.count(id) && !mPending.count(id) && id != mStartingID)
            break;
        id = after(id);
    }
    mNextID = after(id);
    return id;
}

void DialogManager::DropUnstarted(DialogInstance* instance) {
    if (!instance)
        return;
    // The scope holds back deletion until it closes, so the instance outlives the callbacks that
    // Finish may run.
    DialogRunScope scope;
    if (!instance->mbFinished)
        instance->Finish();
    DialogRunScope::Retire(instance);
}

int32_t DialogManager::Start(const Handle<DialogResource>& resource, const String& name, const String& branch) {
    DialogResource* dialogs = resource.Get();
    if (!dialogs) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryDialogSystem, "dialog resource \"%s\" does not load",
                      resource.GetObjectName().c_str());
        return -1;
    }
    DialogDialog* dialog = dialogs->FindDialogByName(name);
    DialogItem* item = dialogs->FindItemByName(name, false);
    // Exactly one of the two must be found. Equal answers mean either both or neither, and the
    // report tells them apart by looking at dialog alone.
    if ((dialog != nullptr) == (item != nullptr)) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryDialogSystem, "%s: \"%s\" names %s",
                      dialogs->GetName().c_str(), name.c_str(), dialog ? "both a dialog and an item" : "nothing");
        return -1;
    }
    DialogRunScope scope;
    const int32_t id = NextID();
    auto* instance = new DialogInstance(resource, new NewChoiceCallback());
    instance->mID = id;
    if (dialog) {
        // A new dialog replaces the current one. The old one is only finished here; the next
        // update removes it and sends its end call before the new one begins. A solo item leaves
        // the current dialog running.
        if (FindInstance(mCurrentID))
            StopInstance(mCurrentID);
        SetStarting(instance, id, name, branch, false);
    } else {
        // Any number of solo items can wait side by side, unlike dialogs, which share the single
        // starting slot. The branch argument plays no part for an item.
        mPending[id] = Pending{instance, name, String()};
    }
    CheckInvariants();
    return id;
}

bool DialogManager::Continue(int32_t id, const String& name, const String& branch) {
    auto found = mInstances.find(id);
    if (found == mInstances.end() || !found->second)
        return false;
    DialogInstance* instance = found->second;
    DialogDialogInstance* active = instance->GetActiveDialogInstance();
    // Continuing into the dialog that is already active and current restarts nothing. It is
    // reported, yet answers true because the dialog asked for is running; the name is compared
    // without regard to case.
    if (active && id == mCurrentID && active->mpElement && active->mpElement->mName.EqualsIgnoreCase(name)) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryDialogSystem, "dialog \"%s\" is already running",
                      name.c_str());
        return true;
    }
    DialogRunScope scope;
    // Only the starting slot is filled here. The instance keeps its id and its place in
    // mInstances, and the switch itself happens in StartPending.
    SetStarting(instance, id, name, branch, true);
    CheckInvariants();
    return true;
}

void DialogManager::SetStarting(DialogInstance* instance, int32_t id, const String& name, const String& branch,
                                bool isContinue) {
    // Only a waiting new dialog has to be dropped. A waiting continue still belongs to mInstances,
    // so overwriting the slot is enough.
    if (mStartingID != -1 && mpStartingInstance && !mbStartingIsContinue && mpStartingInstance != instance) {
        DialogInstance* replaced = mpStartingInstance;
        // The slot is emptied before the drop, so a callback run by Finish no longer finds the
        // instance that is going away.
        mStartingID = -1;
        mpStartingInstance = nullptr;
        DropUnstarted(replaced);
    }
    mStartingID = id;
    mpStartingInstance = instance;
    mStartingName = name;
    mStartingBranch = branch;
    mbStartingIsContinue = isContinue ? 1 : 0;
}

bool DialogManager::StopInstance(int32_t id) {
    DialogRunScope scope;
    // A running instance is finished but stays in mInstances; Update later removes it and tells
    // the UI. A second stop of the same id before then finds it finished and still answers true.
    auto found = mInstances.find(id);
    if (found != mInstances.end()) {
        if (found->second && !found->second->mbFinished)
            found->second->Finish();
        // A continue pending for it goes with it.
        if (mStartingID == id && mbStartingIsContinue) {
            mStartingID = -1;
            mpStartingInstance = nullptr;
        }
        CheckInvariants();
        return true;
    }
    if (mStartingID != -1 && mStartingID == id) {
        DialogInstance* instance = mpStartingInstance;
        mStartingID = -1;
        mpStartingInstance = nullptr;
        DropUnstarted(instance);
        CheckInvariants();
        return true;
    }
    auto pending = mPending.find(id);
    if (pending != mPending.end()) {
        DialogInstance* instance = pending->second.mpInstance;
        // Taken out of the map before it ends, so its end callbacks cannot look it up or stop it a
        // second time.
        mPending.erase(pending);
        DropUnstarted(instance);
        CheckInvariants();
        return true;
    }
    return false;
}

void DialogManager::StopAll() {
    DialogRunScope scope;
    // Finish can run callbacks that change mInstances, so the loop walks a copy of the ids and
    // looks each one up again.
    std::vector<int32_t> running;
    for (const auto& entry : mInstances)
        running.push_back(entry.first);
    for (int32_t id : running) {
        auto found = mInstances.find(id);
        if (found != mInstances.end() && found->second && !found->second->mbFinished)
            found->second->Finish();
    }
    if (mStartingID != -1) {
        // The instance of a continue is in mInstances and was finished above. Dropping it here too
        // would retire it twice, now and in Update.
        DialogInstance* instance = mbStartingIsContinue ? nullptr : mpStartingInstance;
        mStartingID = -1;
        mpStartingInstance = nullptr;
        DropUnstarted(instance);
    }
    std::map<int32_t, Pending> pending;
    // The waiting items move to a local map first. An item that an end callback queues lands in
    // the fresh mPending and is not touched by this loop.
    pending.swap(mPending);
    for (auto& entry : pending)
        DropUnstarted(entry.second.mpInstance);
    CheckInvariants();
}

void DialogManager::DeleteAllInstances() {
    DialogRunScope scope;
    std::map<int32_t, DialogInstance*> running;
    // Every container and slot is emptied before the first Finish, so code called from there meets
    // a manager without instances. mNextID is left alone, which keeps old ids from being handed
    // out again at once.
    running.swap(mInstances);
    DialogInstance* starting = mbStartingIsContinue ? nullptr : mpStartingInstance;
    mStartingID = -1;
    mpStartingInstance = nullptr;
    std::map<int32_t, Pending> pending;
    pending.swap(mPending);
    mChoreAgentRemap.clear();
    mCurrentID = -1;
    // Unfinished instances end first so that waiting scripts wake.
    for (auto& entry : running) {
        if (entry.second && !entry.second->mbFinished)
            entry.second->Finish();
        DialogRunScope::Retire(entry.second);
    }
    DropUnstarted(starting);
    for (auto& entry : pending)
        DropUnstarted(entry.second.mpInstance);
    CheckInvariants();
}

void DialogManager::PrunePending() {
    if (mPruneNames.empty())
        return;
    std::vector<String> names;
    // Each noted name gets one check. A state that still holds keys stays and is not tried again
    // until its name is noted anew.
    names.swap(mPruneNames);
    PropertySet* runtime = GetRuntimePropertySetObject();
    if (!runtime)
        return;
    for (const String& name : names) {
        const Symbol key(name.c_str());
        // The type is checked before the cast below, since a key of that name could hold a value
        // of another kind.
        if (runtime->GetKeyType(key) != ::GetTypeDescription<PropertySet>())
            continue;
        auto* state = static_cast<PropertySet*>(runtime->GetKeyValuePtr(key, false));
        if (state && state->GetNumKeys(false) == 0)
            runtime->RemoveKey(key, true);
    }
}

void DialogManager::Update() {
    DialogRunScope scope;
    PrunePending();
    // The outermost update reuses one id list (no allocation in a steady frame); an update that a
    // callback starts meanwhile takes its own.
    std::vector<int32_t> nestedIDs;
    std::vector<int32_t>& ids = mUpdateDepth == 0 ? mUpdateIDs : nestedIDs;
    ++mUpdateDepth;
    ids.clear();
    // Callbacks may add or delete instances during the loop, so it walks ids and not map
    // iterators. Instances added meanwhile are first updated in a later call.
    for (const auto& entry : mInstances)
        ids.push_back(entry.first);
    std::vector<std::pair<int32_t, DialogInstance*>> finished;
    for (int32_t id : ids) {
        auto found = mInstances.find(id);
        if (found == mInstances.end())
            continue; // deleted by a callback of an earlier instance
        DialogInstance* instance = found->second;
        if (!instance) {
            if (mCurrentID == id)
                mCurrentID = -1;
            continue;
        }
        instance->Update();
        // Deletions wait for this update's run scope to close, so the instance is still there to
        // ask; only a finished one needs the second lookup.
        if (!instance->mbFinished)
            continue;
        // A callback may have called DeleteAllInstances, which retires the instance itself. It is
        // then gone from the map and must not be retired again here.
        found = mInstances.find(id);
        if (found != mInstances.end() && found->second == instance)
            finished.emplace_back(id, instance);
    }
    --mUpdateDepth;
    // All finished instances leave the map before the first end call, so script that runs from
    // that call no longer finds them.
    for (const auto& entry : finished)
        mInstances.erase(entry.first);
    for (const auto& entry : finished) {
        // Asked before the instance is retired. An instance that is not spoken gets no end call,
        // but its timed texts are stopped all the same.
        const bool spoken = entry.second->IsSpoken();
        DialogRunScope::Retire(entry.second);
        if (mCurrentID == entry.first)
            mCurrentID = -1;
        if (spoken)
            DialogUI::Get().CallDlgEnd(entry.first);
        DialogUI::Get().StopTimedTexts(entry.first);
    }
    // Starting comes last, so the UI hears the end of a replaced dialog before the beginning of
    // its successor.
    StartPending();
    CheckInvariants();
}

void DialogManager::CheckInvariants() const {
#ifdef QV_ASSERTS_ACTIVE
    QV_ASSERT((mStartingID == -1) == (mpStartingInstance == nullptr));
    QV_ASSERT(!mpStartingInstance || mpStartingInstance->mID == mStartingID);
    for (const auto& [id, instance] : mInstances) {
        QV_ASSERT(!instance || instance->mID == id);
        QV_ASSERT(mPending.count(id) == 0);
        // A continue is the one case in which an id may be both in mInstances and in the starting
        // slot.
        QV_ASSERT(mbStartingIsContinue || id != mStartingID);
    }
    for (const auto& [id, pending] : mPending) {
        QV_ASSERT(pending.mpInstance && pending.mpInstance->mID == id);
        QV_ASSERT(id != mStartingID);
    }
#endif
}

void DialogManager::StartPending() {
    if (mStartingID != -1) {
        // The slot is copied and emptied before any callback runs. A dialog that CallDlgBegin's
        // script starts can then fill it again and waits for the next update.
        const int32_t id = mStartingID;
        DialogInstance* instance = mpStartingInstance;
        const String name = mStartingName;
        const String branch = mStartingBranch;
        if (!mbStartingIsContinue && instance)
            mInstances[id] = instance;
        mStartingID = -1;
        mpStartingInstance = nullptr;
        mStartingName = String();
        mStartingBranch = String();
        mbStartingIsContinue = 0;
        // Set before the begin call, so script that asks for the current dialog from there gets
        // this id.
        mCurrentID = id;
        DialogUI::Get().CallDlgBegin(id);
        // A callback may have stopped or deleted it.
        if (DialogInstance* running = FindInstance(id); running == instance && instance && !instance->mbFinished)
            instance->StartDialog(name, branch);
    }
    std::map<int32_t, Pending> pending;
    pending.swap(mPending);
    for (auto& entry : pending) {
        DialogInstance* instance = entry.second.mpInstance;
        if (!instance)
            continue;
        mInstances[entry.first] = instance;
        DialogResource* resource = instance->mhResource.Get();
        DialogItem* item = resource ? resource->FindItemByName(entry.second.mName, false) : nullptr;
        // A missing item is announced like a spoken one; only an item found to be unspoken starts
        // without a begin call. mCurrentID is not set for solo items, which is why
        // GetActingDialogID has to look for them.
        if (!item || item->mbSpoken)
            DialogUI::Get().CallDlgBegin(entry.first);
        if (FindInstance(entry.first) == instance && !instance->mbFinished)
            instance->PlaySoloItem(entry.second.mName);
    }
}

void DialogManager::OnExchangeRepeated(int32_t exchangeID) {
    if (mExchangeRepeatedCallback.empty())
        return;
    const std::string name = mExchangeRepeatedCallback.c_str();
    if (!IsDottedIdentifier(name)) {
        ConsoleReport(kConsoleLevelError, kConsoleCategoryDialogSystem,
                      "exchange-repeated callback \"%s\" is not a function name; not called", name.c_str());
        return;
    }
    lua_State* L = GetScriptState();
    if (!L)
        return;
    // The height of the Lua stack on entry; every later way out restores it.
    const int32_t height = lua_gettop(L);
    bool found = false;
    // Field lookups can run metamethods and raise errors, so they happen inside the guard. found
    // is set at the very last step, and an early return leaves it false.
    ScriptGuard(L, [&](lua_State* state) {
        size_t begin = 0;
        bool first = true;
        // For "Game.OnRepeat" the first round takes "Game" from the globals and moves begin to 5;
        // the second takes "OnRepeat" from that table, finds no further dot and stops.
        while (begin <= name.size()) {
            const size_t dot = name.find('.', begin);
            const std::string part = name.substr(begin, dot == std::string::npos ? std::string::npos : dot - begin);
            if (first) {
                lua_getfield(state, LUA_GLOBALSINDEX, part.c_str());
                first = false;
            } else {
                if (!lua_istable(state, -1))
                    return;
                lua_getfield(state, -1, part.c_str());
                // The parent table is removed from under the new value, so one value stays on the
                // stack however long the path is.
                lua_remove(state, -2);
            }
            if (dot == std::string::npos)
                break;
            begin = dot + 1;
        }
        found = lua_isfunction(state, -1) != 0;
    });
    if (!found) {
        lua_settop(L, height);
        ConsoleReport(kConsoleLevelError, kConsoleCategoryDialogSystem,
                      "exchange-repeated callback \"%s\" names no function", name.c_str());
        return;
    }
    // The function's own position, taken before the argument is pushed above it.
    const int32_t index = lua_gettop(L);
    lua_pushinteger(L, exchangeID);
    String error;
    if (!ProtectedCallAt(L, index, &error))
        ConsoleReport(kConsoleLevelError, kConsoleCategoryDialogSystem, "exchange-repeated callback failed: %s",
                      error.c_str());
    lua_settop(L, height);
}

void DialogManager::AdvanceLine(int32_t id) {
    auto found = mInstances.find(id);
    if (found == mInstances.end() || !found->second)
        return;
    if (DialogItemInstance* item = found->second->GetCurrentItemInstance())
        item->RequestAdvance();
}

void DialogManager::AdvanceAllLines() {
    // Ids are copied and AdvanceLine looks each up again, so an instance that goes away during the
    // loop is skipped.
    std::vector<int32_t> ids;
    for (const auto& entry : mInstances)
        ids.push_back(entry.first);
    for (int32_t id : ids)
        AdvanceLine(id);
}
