#pragma once
#include "core/Event.h"

#include <atomic>
#include <cstdint>

struct lua_State;

// Work a script thread sleeps on until it is done (an HTTP request, say). The per-frame script update
// polls the handler of each sleeping thread; once done, the handler pushes the thread's results on
// the main stack and the thread resumes with them. A handler whose thread stops waiting first is
// abandoned: kept on the abandoned list and deleted once it reports done.
class ScriptSleepHandler {
public:
    ScriptSleepHandler() = default;
    ScriptSleepHandler(const ScriptSleepHandler&) = delete;
    ScriptSleepHandler& operator=(const ScriptSleepHandler&) = delete;
    virtual ~ScriptSleepHandler() = default;

    // Brings the done flag up to date; true once done.
    virtual bool Poll() = 0;
    // The sleep ended before the work did.
    virtual void Abandon() {}
    // Pushes the sleeping thread's results; answers how many.
    virtual int32_t PushResults(lua_State* L) = 0;
    // The work itself.
    virtual void Run() = 0;

    bool IsDone() const { return mbDone; }

    // Abandoned handlers, polled once per frame; each done one is deleted.
    static void Abandon(ScriptSleepHandler* handler);
    static void PollAbandonedHandlers();
    static int32_t GetAbandonedCount();
    // Deletes every abandoned handler, done or not: for after the default pool has stopped, when no
    // job can reach one any more (engine shutdown).
    static void FreeAbandonedHandlers();

protected:
    bool mbDone = false;
};

// A handler whose Run happens on the default thread pool's worker. The worker touches only the
// handler and signals the event; the main thread polls the event.
class ScriptSleepHandlerThreaded : public ScriptSleepHandler {
public:
    ScriptSleepHandlerThreaded() = default;

    // Posts Run to the default thread pool. False (and done at once) when no pool takes the job.
    bool Start();
    bool Poll() override;

protected:
    Event mFinished;

private:
    static void RunJob(void* handler);
};
