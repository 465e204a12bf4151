#include "script/DeferredLuaCallQueue.h"

#include "core/Mutex.h"
#include "core/StdAllocator.h"
#include "core/Thread.h"
#include "script/DeferredLuaCall.h"

#include <new>

namespace {

// One queued call: a script call (no function) or a plain function with its user data.
struct QueueNode {
    QueueNode* mpNext;
    void* mpPayload; // the DeferredLuaCall, or the function's user data
    DeferredCallFunction mpFunction;
};
static_assert(sizeof(QueueNode) == 24, "queue nodes are 24 bytes");

using NodePool = SizedPool<sizeof(QueueNode)>;

Mutex sMutex;
QueueNode* spFirst = nullptr;
QueueNode* spLast = nullptr;
int32_t sCount = 0;
// Pushes made by the main thread; RunAll takes the list again when the pass added some.
uint32_t sMainThreadPushes = 0;

QueueNode* NewNode(void* payload, DeferredCallFunction function) {
    FixedSizePool* pool = NodePool::Get();
    void* block = pool ? pool->Alloc(sizeof(QueueNode)) : nullptr;
    return block ? new (block) QueueNode{nullptr, payload, function} : nullptr;
}

void FreeNode(QueueNode* node) {
    if (FixedSizePool* pool = NodePool::Get())
        pool->Free(node);
}

void Append(QueueNode* node) {
    const bool mainThread = IsMainThread();
    MutexLock lock(sMutex);
    if (spLast)
        spLast->mpNext = node;
    else
        spFirst = node;
    spLast = node;
    ++sCount;
    if (mainThread)
        ++sMainThreadPushes;
}

QueueNode* TakeAll() {
    MutexLock lock(sMutex);
    QueueNode* first = spFirst;
    spFirst = spLast = nullptr;
    sCount = 0;
    return first;
}

void DeleteCall(QueueNode* node) {
    auto* call = static_cast<DeferredLuaCall*>(node->mpPayload);
    call->Destroy();
    delete call;
}

void RunNode(lua_State* L, QueueNode* node) {
    if (node->mpFunction) {
        node->mpFunction(node->mpPayload);
        return;
    }
    static_cast<DeferredLuaCall*>(node->mpPayload)->Run(L);
    DeleteCall(node);
}

} // namespace

bool DeferredLuaCallQueue::Push(DeferredLuaCall* call) {
    if (!call)
        return false;
    QueueNode* node = NewNode(call, nullptr);
    if (!node) {
        delete call;
        return false;
    }
    Append(node);
    return true;
}

bool DeferredLuaCallQueue::PushFunction(DeferredCallFunction function, void* userData) {
    if (!function)
        return false;
    QueueNode* node = NewNode(userData, function);
    if (!node)
        return false;
    Append(node);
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
        QueueNode* node = TakeAll();
        if (!node)
            return;
        while (node) {
            QueueNode* next = node->mpNext;
            RunNode(L, node);
            FreeNode(node);
            node = next;
        }
        MutexLock lock(sMutex);
        if (sMainThreadPushes == pushesBefore)
            return;
    }
}

void DeferredLuaCallQueue::Clear() {
    QueueNode* node = TakeAll();
    QueueNode* keptFirst = nullptr;
    QueueNode* keptLast = nullptr;
    while (node) {
        QueueNode* next = node->mpNext;
        node->mpNext = nullptr;
        if (node->mpFunction) {
            (keptLast ? keptLast->mpNext : keptFirst) = node;
            keptLast = node;
        } else {
            DeleteCall(node);
            FreeNode(node);
        }
        node = next;
    }
    if (!keptFirst)
        return;
    // Plain calls go back in front of anything pushed meanwhile, in their order.
    MutexLock lock(sMutex);
    int32_t kept = 0;
    for (QueueNode* k = keptFirst; k; k = k->mpNext) ++kept;
    keptLast->mpNext = spFirst;
    if (!spFirst)
        spLast = keptLast;
    spFirst = keptFirst;
    sCount += kept;
}

int32_t DeferredLuaCallQueue::GetCount() {
    MutexLock lock(sMutex);
    return sCount;
}
