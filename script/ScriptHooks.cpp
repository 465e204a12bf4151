/*
 * Connects lower layers to the script manager by storing function pointers, so that they can load
 * files, collect garbage or run text through it. Installing again writes the same addresses to the
 * same slots.
 */
#include "script/ScriptHooks.h"

#include "resource/CacheSeams.h"
#include "script/DeferredLuaCallQueue.h"
#include "script/ScriptCalls.h"
#include "script/ScriptFileLoader.h"
#include "script/ScriptManager.h"
#include "script/ScriptMemory.h"
#include "script/ScriptRun.h"
#include "script/ScriptSeams.h"
#include "script/vm/VmAux.h"

namespace {

bool StateExists() {
    return GetScriptState() != nullptr;
}

// Adapter for the cache's hook: the cache learns nothing of how the text ran.
void ExecuteAndDrop(const String& text) {
    ExecuteScriptString(text);
}

} // namespace

ScriptSeams& GetScriptSeams() {
    static ScriptSeams sSeams;
    return sSeams;
}

void InstallScriptManagerHooks() {
    VmSetFileLoader(&LoadScriptFile);
    CacheSeams& cache = GetCacheSeams();
    cache.mpScriptCollectGarbage = &ScriptCollectGarbage;
    cache.mpScriptStateExists = &StateExists;
    cache.mpExecuteScriptString = &ExecuteAndDrop;
    cache.mpGetThreadedScriptCalls = &GetScriptCallsAsThreads;
    cache.mpSetThreadedScriptCalls = &SetScriptCallsAsThreads;
    SetDeferredCallPushHook(&DeferredLuaCallQueue::PushFunction);
}
