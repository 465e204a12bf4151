#include "script/DeferredLuaCallQueue.h"

#include "core/Mutex.h"
#include "core/Thread.h"
#include "script/DeferredLuaCall.h"

namespace {

// The calls, linked through themselves, oldest first.
Mutex sMutex;
DeferredLuaCall* spFirst = nullptr;
DeferredLuaCall* spLast = nullptr;
int32_t sCount = 0;
// Pushes made by the main thread; RunAll takes the list again when its pass added some.
uint32_t sMainThreadPushes = 0;

} // namespace

void DeferredLuaCallQueue::Append(DeferredLuaCall* call) {
    const bool mainThread = IsMainThread();
    call->mpQueueNext = nullptr;
    MutexLock lock(sMutex);
    if (spLast)
        spLast->mpQueueNext = call;
    else
        spFirst = call;
    spLast = call;
    ++sCount;
    if (mainThread)
        ++sMainThreadPushes;
}

DeferredLuaCall* DeferredLuaCallQueue::TakeAll() {
    MutexLock lock(sMutex);
    DeferredLuaCall* first = spFirst;
    spFirst = spLast = nullptr;
    sCount = 0;
    return first;
}

bool DeferredLuaCallQueue::Push(DeferredLuaCall* call) {
    if (!call)
        return false;
    Append(call);
    return true;
}

bool DeferredLuaCallQueue::PushFunction(DeferredCallFunction function, void* userData) {
    if (!function)
        return false;
    DeferredLuaCall* call = new DeferredLuaCall(function, userData);
    if (!call)
        return false;
    Append(call);
    return true;
}

void DeferredLuaCallQueue::RunAll(lua_State* L) {
    if (!L)
        return;
    for (;;) {
        uint32_t pushesBefore;
        {
            MutexLock lock(sMutex);
            pushesBefore = sMainThreadPushes;
        }
        DeferredLuaCall* call = TakeAll();
        if (!call)
            return;
        while (call) {
            DeferredLuaCall* next = call->mpQueueNext;
            call->Run(L);
            delete call;
            call = next;
        }
        MutexLock lock(sMutex);
        if (sMainThreadPushes == pushesBefore)
            return;
    }
}

void DeferredLuaCallQueue::Clear() {
    DeferredLuaCall* call = TakeAll();
    DeferredLuaCall* keptFirst = nullptr;
    DeferredLuaCall* keptLast = nullptr;
    int32_t kept = 0;
    while (call) {
        DeferredLuaCall* next = call->mpQueueNext;
        call->mpQueueNext = nullptr;
        if (call->IsPlainCall()) {
            (keptLast ? keptLast->mpQueueNext : keptFirst) = call;
            keptLast = call;
            ++kept;
        } else {
            delete call;
        }
        call = next;
    }
    if (!keptFirst)
        return;
    // Plain calls go back in front of anything pushed meanwhile, in their order.
    MutexLock lock(sMutex);
    keptLast->mpQueueNext = spFirst;
    if (!spFirst)
        spLast = keptLast;
    spFirst = keptFirst;
    sCount += kept;
}

int32_t DeferredLuaCallQueue::GetCount() {
    MutexLock lock(sMutex);
    return sCount;
}
