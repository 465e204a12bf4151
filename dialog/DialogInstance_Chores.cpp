// The chore side of a dialog instance: the background chores its elements ask for, one controller
// per chore at the priority of the latest open request, and its destruction, which ends the acting
// started on its behalf and releases every chore before its dialog and item instances go.
#include "dialog/DialogInstance.h"

#include "chore/Chore.h"
#include "chore/PaletteClassMonitor.h"
#include "core/Callbacks/FunctionBase.h"
#include "core/ConsoleCategory.h"
#include "core/ConsoleGuards.h"
#include "dialog/DialogManager.h"
#include "dialog/DialogRuntime.h"

namespace {

// Chore flags: fade in and out over the default fade time; loop.
constexpr uint32_t kChoreFlagFade = 0x2;
constexpr uint32_t kChoreFlagLoop = 0x4;

} // namespace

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
