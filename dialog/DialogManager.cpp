// The dialog manager (ids, starting, stopping, the per-frame update) and one dialog instance (its
// dialogs by name, its solo item, its background chores).
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "chore/PaletteClassMonitor.h"
#include "core/Callbacks/FunctionBase.h"
#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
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

#include <algorithm>
#include <cctype>
#include <climits>

namespace {

constexpr int32_t kSoloPriority = -998;
constexpr uint32_t kChoreFlagFade = 0x2;
constexpr uint32_t kChoreFlagLoop = 0x4;

// Plain or dotted identifiers ("OnRepeat", "Game.Dialog.OnRepeat"); nothing else is called.
bool IsDottedIdentifier(const std::string& name) {
    if (name.empty())
        return false;
    bool start = true;
    for (char c : name) {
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
    bool IsEqual(const FunctionBase* other) const override { return dynamic_cast<const NewChoiceCallback*>(other); }
    TypeDescription* GetArgDescription() const override { return ::GetTypeDescription<int32_t>(); }
    void Call(void* argument, TypeDescription*) override {
        if (argument)
            NewChoiceToUI(*static_cast<int32_t*>(argument));
    }
    void Call2(void* argument, TypeDescription* description) override { Call(argument, description); }
    void Call3(void* argument, TypeDescription* description) override { Call(argument, description); }
    void Call4(void* argument, TypeDescription* description) override { Call(argument, description); }
};

} // namespace

// ---- Manager ----

DialogManager& DialogManager::Get() {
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
    return GetOrCreateRuntimePropertySet(dialog_manager_sets::RuntimeSetName());
}

PropertySet* DialogManager::GetRuntimePropertySetObject() {
    return GetOrCreateRuntimePropertySetObject(dialog_manager_sets::RuntimeSetName());
}

void DialogManager::Initialize() {
    Handle<PropertySet> runtime = GetRuntimePropertySet();
    if (HandleObjectInfo* info = runtime.GetHandleObjectInfo())
        info->SetNonPurgable(true);
}

void DialogManager::Reset() {
    Initialize();
    DeleteAllInstances();
    ClearRuntimeState();
}

void DialogManager::ClearRuntimeState() {
    if (PropertySet* runtime = GetRuntimePropertySetObject())
        runtime->Clear();
    mPruneNames.clear();
}

DialogInstance* DialogManager::FindInstance(int32_t id) const {
    if (id == -1)
        return nullptr;
    auto found = mInstances.find(id);
    if (found != mInstances.end())
        return found->second;
    if (mStartingID != -1 && mStartingID == id)
        return mpStartingInstance;
    auto pending = mPending.find(id);
    return pending == mPending.end() ? nullptr : pending->second.mpInstance;
}

int32_t DialogManager::GetInstanceID(const DialogInstance* instance) const {
    if (!instance)
        return -1;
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
    if (mCurrentID > 0)
        return mCurrentID;
    const std::vector<int32_t> solo = CollectSoloItemInstanceIDs();
    return solo.size() == 1 ? solo[0] : -1;
}

int32_t DialogManager::NextID() {
    auto after = [](int32_t id) { return id >= INT_MAX || id < 1 ? 1 : id + 1; };
    int32_t id = mNextID < 1 ? 1 : mNextID;
    // Ids in any state are skipped: a starting or pending id must not be handed out twice.
    for (size_t tries = 0; tries <= mInstances.size() + mPending.size() + 1; ++tries) {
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
    DialogRunScope scope;
    if (!instance->mbFinished)
        instance->Finish();
    DialogRunScope::Retire(instance);
}

int32_t DialogManager::Start(const Handle<DialogResource>& resource, const String& name, const String& branch) {
    DialogResource* dialogs = resource.Get();
    if (!dialogs) {
        ConsoleReport(kConsoleLevelWarning, kConsoleCategoryDialogSystem, "dialog resource \"%s\" does not load",
                      resource.GetObjectName().c_str());
        return -1;
    }
    DialogDialog* dialog = dialogs->FindDialogByName(name);
    DialogItem* item = dialogs->FindItemByName(name, false);
    if ((dialog != nullptr) == (item != nullptr)) {
        ConsoleReport(kConsoleLevelWarning, kConsoleCategoryDialogSystem, "%s: \"%s\" names %s",
                      dialogs->GetName().c_str(), name.c_str(), dialog ? "both a dialog and an item" : "nothing");
        return -1;
    }
    DialogRunScope scope;
    const int32_t id = NextID();
    auto* instance = new DialogInstance(resource, new NewChoiceCallback());
    instance->mID = id;
    if (dialog) {
        if (FindInstance(mCurrentID))
            StopInstance(mCurrentID);
        SetStarting(instance, id, name, branch, false);
    } else {
        mPending[id] = Pending{instance, name, String()};
    }
    return id;
}

bool DialogManager::Continue(int32_t id, const String& name, const String& branch) {
    auto found = mInstances.find(id);
    if (found == mInstances.end() || !found->second)
        return false;
    DialogInstance* instance = found->second;
    DialogDialogInstance* active = instance->GetActiveDialogInstance();
    if (active && id == mCurrentID && active->mpElement && active->mpElement->mName.EqualsIgnoreCase(name)) {
        ConsoleReport(kConsoleLevelWarning, kConsoleCategoryDialogSystem, "dialog \"%s\" is already running",
                      name.c_str());
        return true;
    }
    DialogRunScope scope;
    SetStarting(instance, id, name, branch, true);
    return true;
}

void DialogManager::SetStarting(DialogInstance* instance, int32_t id, const String& name, const String& branch,
                                bool isContinue) {
    if (mStartingID != -1 && mpStartingInstance && !mbStartingIsContinue && mpStartingInstance != instance) {
        DialogInstance* replaced = mpStartingInstance;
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
    auto found = mInstances.find(id);
    if (found != mInstances.end()) {
        if (found->second && !found->second->mbFinished)
            found->second->Finish();
        // A continue pending for it goes with it.
        if (mStartingID == id && mbStartingIsContinue) {
            mStartingID = -1;
            mpStartingInstance = nullptr;
        }
        return true;
    }
    if (mStartingID != -1 && mStartingID == id) {
        DialogInstance* instance = mpStartingInstance;
        mStartingID = -1;
        mpStartingInstance = nullptr;
        DropUnstarted(instance);
        return true;
    }
    auto pending = mPending.find(id);
    if (pending != mPending.end()) {
        DialogInstance* instance = pending->second.mpInstance;
        mPending.erase(pending);
        DropUnstarted(instance);
        return true;
    }
    return false;
}

void DialogManager::StopAll() {
    DialogRunScope scope;
    std::vector<int32_t> running;
    for (const auto& entry : mInstances)
        running.push_back(entry.first);
    for (int32_t id : running) {
        auto found = mInstances.find(id);
        if (found != mInstances.end() && found->second && !found->second->mbFinished)
            found->second->Finish();
    }
    if (mStartingID != -1) {
        DialogInstance* instance = mbStartingIsContinue ? nullptr : mpStartingInstance;
        mStartingID = -1;
        mpStartingInstance = nullptr;
        DropUnstarted(instance);
    }
    std::map<int32_t, Pending> pending;
    pending.swap(mPending);
    for (auto& entry : pending)
        DropUnstarted(entry.second.mpInstance);
}

void DialogManager::DeleteAllInstances() {
    DialogRunScope scope;
    std::map<int32_t, DialogInstance*> running;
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
}

void DialogManager::PrunePending() {
    if (mPruneNames.empty())
        return;
    std::vector<String> names;
    names.swap(mPruneNames);
    PropertySet* runtime = GetRuntimePropertySetObject();
    if (!runtime)
        return;
    for (const String& name : names) {
        const Symbol key(name.c_str());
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
        found = mInstances.find(id);
        if (found != mInstances.end() && found->second == instance)
            finished.emplace_back(id, instance);
    }
    --mUpdateDepth;
    for (const auto& entry : finished)
        mInstances.erase(entry.first);
    for (const auto& entry : finished) {
        const bool spoken = entry.second->IsSpoken();
        DialogRunScope::Retire(entry.second);
        if (mCurrentID == entry.first)
            mCurrentID = -1;
        if (spoken)
            DialogUI::Get().CallDlgEnd(entry.first);
        DialogUI::Get().StopTimedTexts(entry.first);
    }
    StartPending();
}

void DialogManager::StartPending() {
    if (mStartingID != -1) {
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
    const int32_t height = lua_gettop(L);
    bool found = false;
    ScriptGuard(L, [&](lua_State* state) {
        size_t begin = 0;
        bool first = true;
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
    std::vector<int32_t> ids;
    for (const auto& entry : mInstances)
        ids.push_back(entry.first);
    for (int32_t id : ids)
        AdvanceLine(id);
}

// ---- Dialog instance ----

DialogInstance::DialogInstance(const Handle<DialogResource>& resource, FunctionBase* newChoiceCallback)
    : mhResource(resource), mpNewChoiceCallback(newChoiceCallback) {}

DialogInstance::~DialogInstance() {
    DialogRunScope scope;
    if (mID != -1)
        PaletteClassMonitor::StopOwner(mID);
    ReleaseAllBGChores();
    DeleteDialogInstances();
    DialogItemInstance* solo = mpSoloItemInstance;
    mpSoloItemInstance = nullptr;
    DialogRunScope::Retire(solo);
    delete mpNewChoiceCallback;
    mpNewChoiceCallback = nullptr;
    mEndCallbacks.Clear();
}

DialogResource* DialogInstance::GetResource() const { return mhResource.Get(); }

void DialogInstance::StartDialog(const String& name, const String& branch) {
    DialogRunScope scope;
    if (mpSoloItemInstance) {
        ConsoleReport(kConsoleLevelWarning, kConsoleCategoryDialogSystem,
                      "dialog \"%s\" not started: a solo item plays in this instance", name.c_str());
        return;
    }
    if (!GetResource()) {
        Finish();
        return;
    }
    mActiveDialogName = name;
    DialogDialogInstance* dialog = nullptr;
    auto found = mDialogInstances.find(name);
    dialog = found != mDialogInstances.end() ? found->second : CreateDialogInstance(name, branch);
    if (dialog)
        dialog->Evaluate();
}

void DialogInstance::PlaySoloItem(const String& name) {
    DialogRunScope scope;
    if (mpSoloItemInstance) {
        ConsoleReport(kConsoleLevelWarning, kConsoleCategoryDialogSystem,
                      "solo item \"%s\" not started: another plays in this instance", name.c_str());
        return;
    }
    DialogResource* resource = GetResource();
    DialogItem* item = resource ? resource->FindItemByName(name, true) : nullptr;
    if (!item) {
        Finish();
        return;
    }
    mpSoloItemInstance = new DialogItemInstance(item, String(), mID, kSoloPriority);
    mpSoloItemInstance->PlayNextExchange();
}

DialogDialogInstance* DialogInstance::CreateDialogInstance(const String& name, const String& branch) {
    DialogResource* resource = GetResource();
    DialogDialog* dialog = resource ? resource->FindDialogByName(name) : nullptr;
    auto* instance = new DialogDialogInstance(dialog, String(), mID, kSoloPriority, branch);
    auto found = mDialogInstances.find(name);
    if (found != mDialogInstances.end()) {
        DialogDialogInstance* replaced = found->second;
        found->second = instance;
        DialogRunScope::Retire(replaced);
    } else {
        mDialogInstances[name] = instance;
    }
    return instance;
}

DialogDialogInstance* DialogInstance::FindDialogInstanceByName(const String& name) const {
    for (const auto& entry : mDialogInstances) {
        if (entry.second && entry.second->mpElement && entry.second->mpElement->mName.EqualsIgnoreCase(name))
            return entry.second;
    }
    return nullptr;
}

void DialogInstance::SetActiveBranch(const String& dialogName, const String& branchName) {
    DialogRunScope scope;
    DialogDialogInstance* dialog = FindDialogInstanceByName(dialogName);
    if (!dialog)
        dialog = CreateDialogInstance(dialogName, String());
    dialog->JumpToBranch(branchName);
}

void DialogInstance::Update() {
    DialogRunScope scope;
    if (DialogDialogInstance* active = GetActiveDialogInstance()) {
        active->Update();
        // Retired dialogs outlive this run scope: the flag is safe to read before the lookup.
        if (active->mbFinished && GetActiveDialogInstance() == active) {
            DeleteDialogInstances();
            Finish();
        }
    }
    if (DialogItemInstance* solo = mpSoloItemInstance) {
        solo->Update();
        String link;
        if (mpSoloItemInstance == solo && solo->GetExitBranch(link)) {
            mpSoloItemInstance = nullptr;
            DialogRunScope::Retire(solo);
            Finish();
        }
    }
}

void DialogInstance::Finish() {
    // The id under which the manager holds it now (callbacks may look it up again).
    int32_t id = DialogManager::Get().GetInstanceID(this);
    if (id == -1)
        id = mID;
    mbFinished = true;
    mActiveDialogName = String();
    mEndCallbacks.Call(&id, ::GetTypeDescription<int32_t>());
}

void DialogInstance::EndCurrentExchange() {
    DialogRunScope scope;
    if (mpSoloItemInstance)
        mpSoloItemInstance->OnExchangeEnd(true);
    else if (DialogDialogInstance* active = GetActiveDialogInstance())
        active->NotifyExchangeEnd();
}

void DialogInstance::DeleteDialogInstances() {
    std::map<String, DialogDialogInstance*> dialogs;
    dialogs.swap(mDialogInstances);
    for (auto& entry : dialogs)
        DialogRunScope::Retire(entry.second);
}

void DialogInstance::NotifyNewChoice() {
    if (mpNewChoiceCallback) {
        int32_t id = mID;
        mpNewChoiceCallback->Call(&id, ::GetTypeDescription<int32_t>());
    }
}

DialogDialogInstance* DialogInstance::GetActiveDialogInstance() const {
    if (mActiveDialogName.empty())
        return nullptr;
    auto found = mDialogInstances.find(mActiveDialogName);
    return found == mDialogInstances.end() ? nullptr : found->second;
}

DialogBranchInstance* DialogInstance::GetActiveBranchInstance() const {
    DialogDialogInstance* active = GetActiveDialogInstance();
    return active ? active->GetCurrentBranchInstance() : nullptr;
}

DialogItemInstance* DialogInstance::GetCurrentItemInstance() const {
    if (mpSoloItemInstance)
        return mpSoloItemInstance;
    DialogBranchInstance* branch = GetActiveBranchInstance();
    return branch ? branch->mpItemInstance : nullptr;
}

int32_t DialogInstance::GetNumChoices() const {
    DialogBranchInstance* branch = GetActiveBranchInstance();
    return branch ? branch->GetNumChoices() : 0;
}

String DialogInstance::GetChoiceDispText(int32_t index) const {
    DialogBranchInstance* branch = GetActiveBranchInstance();
    return branch ? branch->GetChoiceDispText(index) : String();
}

String DialogInstance::GetChoiceFirstLine(int32_t index) const {
    DialogBranchInstance* branch = GetActiveBranchInstance();
    return branch ? branch->GetChoiceFirstLine(index) : String();
}

String DialogInstance::GetChoiceName(int32_t index) const {
    DialogBranchInstance* branch = GetActiveBranchInstance();
    return branch ? branch->GetChoiceName(index) : String();
}

Handle<K3Texture> DialogInstance::GetChoiceTexture(int32_t index) const {
    DialogBranchInstance* branch = GetActiveBranchInstance();
    return branch ? branch->GetChoiceTexture(index) : Handle<K3Texture>();
}

Symbol DialogInstance::GetChoiceUserData(int32_t index) const {
    DialogBranchInstance* branch = GetActiveBranchInstance();
    return branch ? branch->GetChoiceUserData(index) : Symbol();
}

void DialogInstance::SelectChoice(int32_t index) {
    DialogRunScope scope;
    if (DialogBranchInstance* branch = GetActiveBranchInstance())
        branch->SelectChoice(index);
}

void DialogInstance::StartBGChore(const String& name, int32_t priority) {
    auto found = mBGChores.find(name);
    if (found != mBGChores.end()) {
        if (found->second.mChorePBC)
            found->second.mChorePBC->SetPriority(priority);
        found->second.mPriorityStack.push_back(priority);
        return;
    }
    BGChoreState& state = mBGChores[name];
    state.mPriorityStack.push_back(priority);
    Handle<Chore> handle(name);
    Chore* chore = handle.Get();
    if (!chore)
        return;
    const float fade = chore->mFlags.Test(kChoreFlagFade) ? Chore::GetDefaultFadeTime() : 0.0f;
    DialogManager& manager = DialogManager::Get();
    manager.mChoreOwnerID = mID;
    Ptr<PlaybackController> controller(new PlaybackController());
    chore->CreateInstance(priority, nullptr, controller.Get());
    if (chore->mFlags.Test(kChoreFlagLoop))
        controller->mFlags |= PlaybackController::eLooping;
    manager.mChoreOwnerID = -1;
    if (fade > 0.0f)
        controller->FadeIn(0, fade);
    else
        controller->Play();
    state.mChorePBC = controller;
}

void DialogInstance::ReleaseBGChore(const String& name) {
    auto found = mBGChores.find(name);
    if (found == mBGChores.end())
        return;
    BGChoreState& state = found->second;
    if (!state.mPriorityStack.empty())
        state.mPriorityStack.pop_back();
    if (!state.mPriorityStack.empty()) {
        if (state.mChorePBC)
            state.mChorePBC->SetPriority(state.mPriorityStack.back());
        return;
    }
    if (Ptr<PlaybackController> controller = state.mChorePBC) {
        Handle<Chore> handle(name);
        Chore* chore = handle.Get();
        const float fade = chore && chore->mFlags.Test(kChoreFlagFade) ? Chore::GetDefaultFadeTime() : 0.0f;
        if (fade > 0.0f)
            controller->FadeOut(0, fade);
        else
            controller->Kill();
    }
    mBGChores.erase(found);
}

void DialogInstance::ReleaseAllBGChores() {
    std::vector<String> names;
    for (const auto& entry : mBGChores)
        names.push_back(entry.first);
    for (const String& name : names) {
        ConsoleReport(kConsoleLevelNotice, kConsoleCategoryDialogSystem, "background chore \"%s\" released",
                      name.c_str());
        ReleaseBGChore(name);
    }
}
