#include "core/DeferredCalls.h"

#include <atomic>

namespace {
std::atomic<DeferredCallPushHook> sPushHook{nullptr};
} // namespace

DeferredCallPushHook SetDeferredCallPushHook(DeferredCallPushHook hook) {
    return sPushHook.exchange(hook, std::memory_order_acq_rel);
}

bool PushDeferredCall(DeferredCallFunction function, void* userData) {
    DeferredCallPushHook hook = sPushHook.load(std::memory_order_acquire);
    return hook && function && hook(function, userData);
}
