/*
 * Puts an executing script thread to sleep and takes the sleep down again. The sleep functions go
 * through BeginSleep, which switches the state, counts one pending wake and clears what an earlier
 * sleep left, before they record what to wait for. Controller and dialog sleeps end through a
 * ScriptWakeCallback on an end list, while timed and handler sleeps are polled by the per-frame
 * walk over the threads. Both routes meet in WakeScriptThread, which calls ClearSleep before it
 * resumes the thread.
 */
#include "core/Callbacks/CallbackList.h"
#include "core/Callbacks/CallbackPools.h"
#include "core/ConsoleGuards.h"
#include "script/ScriptObject.h"
#include "script/ScriptObject_local.h"
#include "meta/AnimationServices.h"
#include "script/DialogServices.h"
#include "script/DlgServices.h"
#include "script/ScriptSleepHandler.h"
#include "script/ScriptThreads.h"

namespace {

CallbackList* ControllerEndList(PlaybackController* controller) {
    return controller ? AnimationServices::Get().GetControllerEndCallbacks(controller) : nullptr;
}

void ModifyControllerCount(PlaybackController* controller, int32_t delta) {
    if (controller)
        AnimationServices::Get().ModifyControllerRefCount(controller, delta);
}

CallbackList* DialogEndList(int32_t dialogId) {
    return dialogId != -1 ? DialogServices::Get().FindDialogEndCallbacks(dialogId) : nullptr;
}

CallbackList* DlgInstanceEndList(int32_t instanceId) {
    return instanceId != -1 ? DlgServices::Get().FindDlgInstanceEndCallbacks(instanceId) : nullptr;
}

void RemoveWakeCallback(CallbackList* list, ScriptObject* thread) {
    if (!list)
        return;
    ScriptWakeCallback probe(thread);
    list->Remove(&probe);
}

// Replaces the kind bits as a whole, so a new kind takes the place of the old one while the state
// bits stay.
void SetSleepKind(ThreadData* thread, uint32_t kind) {
    thread->mFlags = (thread->mFlags & ~ThreadData::kSleepKindMask) | kind;
}

} // namespace

// --- Wake callbacks ---

ScriptWakeCallback::ScriptWakeCallback(ScriptObject* thread) : mpThread(thread) { mpThread->ModifyRefCount(1); }

ScriptWakeCallback::~ScriptWakeCallback() { mpThread->ModifyRefCount(-1); }

void* ScriptWakeCallback::operator new(size_t size) noexcept { return AllocMethodCallbackBlock(size); }

void ScriptWakeCallback::operator delete(void* block) noexcept { FreeMethodCallbackBlock(block); }

// Equality goes by the thread and not by the callback's address, so the temporary probe in
// RemoveWakeCallback counts as equal to the heap callback added when the sleep began.
bool ScriptWakeCallback::IsEqual(const FunctionBase* other) const {
    auto* same = dynamic_cast<const ScriptWakeCallback*>(other);
    return same && same->mpThread == mpThread;
}

void* ScriptWakeCallback::GetObject() const { return mpThread; }

void ScriptWakeCallback::Call(void*, TypeDescription*) { mpThread->OnWakeCallback(); }

// --- Thread state ---

uint32_t ScriptObject::GetThreadState() const {
    const ThreadData* thread = GetThreadData();
    return thread ? thread->mFlags & ThreadData::kStateMask : 0;
}

void ScriptObject::SetThreadState(uint32_t state) {
    ThreadData* thread = GetThreadData();
    if (!thread)
        return;
    // Leaving a sleep by either state must first take back its callback, controller count and
    // handler. A change to eSleeping clears nothing here.
    if (state == ThreadData::eExecuting || state == ThreadData::eDead)
        ClearSleep();
    thread->mFlags = (thread->mFlags & ~ThreadData::kStateMask) | (state & ThreadData::kStateMask);
}

void ScriptObject::ReleaseController(ThreadData* thread) {
    PlaybackController* controller = thread->mpController;
    // The field is emptied before the count drops, so the record no longer points at the
    // controller if this was its last holder.
    thread->mpController = nullptr;
    ModifyControllerCount(controller, -1);
}

// Undoes whichever sleep the flags name and then drops those flags, so a second call finds nothing
// to do. The state, mPendingWakes and mSecondsLeft are left to the callers.
void ScriptObject::ClearSleep() {
    ThreadData* thread = GetThreadData();
    if (!thread)
        return;
    if (thread->mFlags & ThreadData::eController) {
        // The end list is looked up through mpController, so the callback has to go before
        // ReleaseController empties that field.
        RemoveWakeCallback(ControllerEndList(thread->mpController), this);
        ReleaseController(thread);
        thread->mFlags &= ~ThreadData::eController;
    }
    if (thread->mFlags & ThreadData::eHandler) {
        ScriptSleepHandler* handler = thread->mpSleepHandler;
        thread->mpSleepHandler = nullptr;
        // Poll brings the done flag up to date. A finished handler is deleted here, but an
        // unfinished one may still be in use by its job, so it moves to the abandoned list.
        if (handler && handler->Poll())
            delete handler;
        else
            ScriptSleepHandler::Abandon(handler);
        thread->mFlags &= ~ThreadData::eHandler;
    }
    if (thread->mFlags & ThreadData::eDialog) {
        if (thread->mDialogId != -1)
            RemoveWakeCallback(DialogEndList(thread->mDialogId), this);
        else if (thread->mDlgInstanceId != -1)
            RemoveWakeCallback(DlgInstanceEndList(thread->mDlgInstanceId), this);
        thread->mDialogId = -1;
        thread->mDlgInstanceId = -1;
        thread->mFlags &= ~(ThreadData::eDialog | ThreadData::eUntilWoken);
    }
    thread->mFlags &= ~ThreadData::eUntilWoken;
}

// True only for a thread that was executing. From 0 pending wakes the count becomes 1, and the one
// matching WakeScriptThread call brings it back to 0 and resumes the thread.
bool ScriptObject::BeginSleep() {
    ThreadData* thread = GetThreadData();
    if (!thread || GetThreadState() != ThreadData::eExecuting)
        return false;
    thread->mFlags = (thread->mFlags & ~ThreadData::kStateMask) | ThreadData::eSleeping;
    ++thread->mPendingWakes;
    ClearSleep();
    // The default until the caller sets a narrower kind.
    SetSleepKind(thread, ThreadData::eUntilWoken);
    return true;
}

// --- Sleeps (each on an executing thread only; on another, nothing happens) ---

void ScriptObject::SleepForTime(float seconds) {
    if (!BeginSleep())
        return;
    ThreadData* thread = GetThreadData();
    SetSleepKind(thread, ThreadData::eTimed);
    // VisitThread takes the frame step off this at each visit: 0.5 with steps of 0.25 wakes the
    // thread on the second visit. A value of 0 or less wakes it on the next one.
    thread->mSecondsLeft = seconds;
}

void ScriptObject::SleepUntilControllerDone(PlaybackController* controller) {
    if (!BeginSleep() || !controller)
        return;
    ThreadData* thread = GetThreadData();
    // This only reports; the sleep still begins.
    if (AnimationServices::Get().IsControllerTimeStopped(controller))
        ConsoleReport(kConsoleLevelError, nullptr, "script thread: sleeping on a controller whose scene is stopped");
    SetSleepKind(thread, ThreadData::eController);
    // The new count is taken before the old controller is released, so a controller that is both
    // never passes through zero.
    ModifyControllerCount(controller, 1);
    ReleaseController(thread);
    thread->mpController = controller;
    if (CallbackList* list = ControllerEndList(controller))
        list->Add(new ScriptWakeCallback(this));
}

void ScriptObject::SleepUntilDialogDone(int32_t dialogId, int32_t dlgInstanceId) {
    // The ids are checked first, so a call that names no dialog leaves the thread executing. When
    // both ids are given, the dialog id wins and the instance id is ignored.
    if ((dialogId == -1 && dlgInstanceId == -1) || !BeginSleep())
        return;
    ThreadData* thread = GetThreadData();
    SetSleepKind(thread, ThreadData::eDialog);
    CallbackList* list = nullptr;
    if (dialogId != -1) {
        thread->mDialogId = dialogId;
        list = DialogEndList(dialogId);
    } else {
        thread->mDlgInstanceId = dlgInstanceId;
        list = DlgInstanceEndList(dlgInstanceId);
    }
    if (list)
        list->Add(new ScriptWakeCallback(this));
}

// The handler belongs to the thread from here on, or to the abandoned list when the thread cannot
// sleep; either way the caller must not delete it.
void ScriptObject::SleepOnHandler(ScriptSleepHandler* handler) {
    if (!handler)
        return;
    if (!BeginSleep()) {
        // Not taken: its work may already run, so it goes once done.
        ScriptSleepHandler::Abandon(handler);
        return;
    }
    ThreadData* thread = GetThreadData();
    SetSleepKind(thread, ThreadData::eHandler);
    thread->mpSleepHandler = handler;
}

// The thread can resume inside this call, while the end list is still being called. A thread that
// is no longer sleeping is left alone.
void ScriptObject::OnWakeCallback() { WakeScriptThread(this, 0); }
