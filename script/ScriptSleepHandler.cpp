/*
 * Keeps handlers alive while their work may still use them, and runs threaded ones on the default
 * pool. The worker signals mFinished, Poll turns that into mbDone, and a polled handler is deleted
 * only after that. The abandoned list has no lock, so it belongs to one thread.
 */
#include "script/ScriptSleepHandler.h"

#include "core/ThreadPool_Default.h"

#include <vector>

namespace {

std::vector<ScriptSleepHandler*>& Abandoned() {
    static std::vector<ScriptSleepHandler*> sHandlers;
    return sHandlers;
}

} // namespace

void ScriptSleepHandler::Abandon(ScriptSleepHandler* handler) {
    if (!handler)
        return;
    handler->Abandon();
    Abandoned().push_back(handler);
}

void ScriptSleepHandler::PollAbandonedHandlers() {
    std::vector<ScriptSleepHandler*>& handlers = Abandoned();
    for (size_t i = 0; i < handlers.size();) {
        ScriptSleepHandler* handler = handlers[i];
        if (handler->Poll()) {
            // The next handler moves into this slot, so the index stays where it is.
            handlers.erase(handlers.begin() + ptrdiff_t(i));
            delete handler;
        } else {
            ++i;
        }
    }
}

void ScriptSleepHandler::FreeAbandonedHandlers() {
    std::vector<ScriptSleepHandler*> handlers;
    // The shared list is emptied before the deletes, so a destructor that looked at it would find
    // no dying handler.
    handlers.swap(Abandoned());
    for (ScriptSleepHandler* handler : handlers)
        delete handler;
}

int32_t ScriptSleepHandler::GetAbandonedCount() { return int32_t(Abandoned().size()); }

bool ScriptSleepHandlerThreaded::Start() {
    ThreadPool_Default* pool = ThreadPool_Default::Get();
    if (pool && pool->PostJob(&ScriptSleepHandlerThreaded::RunJob, this))
        return true;
    // Run never happens in this case; without the signal Poll would stay false and the handler
    // would never be deleted.
    mFinished.Set();
    return false;
}

bool ScriptSleepHandlerThreaded::Poll() {
    if (!mbDone && mFinished.IsSignalled())
        mbDone = true;
    return mbDone;
}

void ScriptSleepHandlerThreaded::RunJob(void* handler) {
    auto* self = static_cast<ScriptSleepHandlerThreaded*>(handler);
    self->Run();
    // Must be the last touch of the handler: once this is signalled, the main thread may delete
    // it.
    self->mFinished.Set();
}
