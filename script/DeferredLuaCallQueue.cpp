#include "script/DeferredLuaCallQueue.h"

#include "core/Mutex.h"
#include "core/Thread.h"
#include "script/DeferredLuaCall.h"

#include <atomic>

// Two lists of calls linked through themselves:
//  - spPushed: every push lands here, newest first, by one compare-and-swap, so producers never take
//    a lock or wait for each other beyond a retry. Only a taker removes calls, by swapping out the
//    whole list at once (no call is ever removed singly, so a node seen by a pusher stays valid).
//  - spFront: calls already taken that go before the pushed ones (the plain calls Clear keeps),
//    oldest first, under sMutex. Only the thread running RunAll or Clear touches it.
// Push order is the order of the successful swaps; a taker reverses what it takes to get it.
namespace {

std::atomic<DeferredLuaCall*> spPushed{nullptr};
Mutex sMutex;
std::atomic<DeferredLuaCall*> spFront{nullptr};
// Pushes made by the main thread; RunAll takes the lists again when its pass added some. Only the
// main thread writes it.
std::atomic<uint32_t> sMainThreadPushes{0};

} // namespace

DeferredLuaCall* DeferredLuaCallQueue::Reverse(DeferredLuaCall* call) {
    DeferredLuaCall* reversed = nullptr;
    while (call) {
        DeferredLuaCall* next = call->mpQueueNext;
        call->mpQueueNext = reversed;
        reversed = call;
        call = next;
    }
    return reversed;
}

int32_t DeferredLuaCallQueue::Length(const DeferredLuaCall* call) {
    int32_t count = 0;
    for (; call; call = call->mpQueueNext)
        ++count;
    return count;
}

void DeferredLuaCallQueue::Append(DeferredLuaCall* call) {
    const bool mainThread = IsMainThread();
    DeferredLuaCall* head = spPushed.load(std::memory_order_relaxed);
    do {
        call->mpQueueNext = head;
    } while (!spPushed.compare_exchange_weak(head, call, std::memory_order_release, std::memory_order_relaxed));
    if (mainThread)
        sMainThreadPushes.store(sMainThreadPushes.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

DeferredLuaCall* DeferredLuaCallQueue::TakeAll() {
    DeferredLuaCall* pushed = Reverse(spPushed.exchange(nullptr, std::memory_order_acquire));
    MutexLock lock(sMutex);
    DeferredLuaCall* first = spFront.exchange(nullptr, std::memory_order_relaxed);
    if (!first)
        return pushed;
    DeferredLuaCall* last = first;
    while (last->mpQueueNext)
        last = last->mpQueueNext;
    last->mpQueueNext = pushed;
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

bool DeferredLuaCallQueue::IsEmpty() {
    return !spPushed.load(std::memory_order_relaxed) && !spFront.load(std::memory_order_relaxed);
}

void DeferredLuaCallQueue::RunAll(lua_State* L) {
    if (!L)
        return;
    while (!IsEmpty()) {
        const uint32_t pushesBefore = sMainThreadPushes.load(std::memory_order_relaxed);
        DeferredLuaCall* const taken = TakeAll();
        for (DeferredLuaCall* call = taken; call; call = call->mpQueueNext) {
            if (call->mpQueueNext)
                __builtin_prefetch(call->mpQueueNext);
            call->Run(L);
        }
        // Deleted after the runs, in one tight loop: the argument copies' frees then take the heap
        // and string locks back to back instead of between script calls, where producers win them.
        for (DeferredLuaCall* call = taken; call;) {
            DeferredLuaCall* next = call->mpQueueNext;
            delete call;
            call = next;
        }
        if (sMainThreadPushes.load(std::memory_order_relaxed) == pushesBefore)
            return;
    }
}

void DeferredLuaCallQueue::Clear() {
    DeferredLuaCall* call = TakeAll();
    DeferredLuaCall* keptFirst = nullptr;
    DeferredLuaCall* keptLast = nullptr;
    while (call) {
        DeferredLuaCall* next = call->mpQueueNext;
        call->mpQueueNext = nullptr;
        if (call->IsPlainCall()) {
            (keptLast ? keptLast->mpQueueNext : keptFirst) = call;
            keptLast = call;
        } else {
            delete call;
        }
        call = next;
    }
    // Plain calls go back in front of anything pushed meanwhile, in their order.
    MutexLock lock(sMutex);
    spFront.store(keptFirst, std::memory_order_relaxed);
}

int32_t DeferredLuaCallQueue::GetCount() {
    MutexLock lock(sMutex);
    return Length(spFront.load(std::memory_order_relaxed)) + Length(spPushed.load(std::memory_order_acquire));
}
