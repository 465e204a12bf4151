/*
 * Connects the ScriptServices interface to the script manager's functions through one object
 * without fields, whose overrides pass their arguments straight on. InstallScriptFolder registers
 * that object and the file loader.
 */
#include "script/ScriptWiring.h"

#include "core/ScriptServices.h"
#include "script/DeferredLuaCallQueue.h"
#include "script/ScriptCalls.h"
#include "script/ScriptFileLoader.h"
#include "script/ScriptManager.h"
#include "script/ScriptMemory.h"
#include "script/ScriptRun.h"
#include "script/vm/VmAux.h"

namespace {

class ScriptFolderServices final : public ScriptServices {
public:
    bool PushDeferredCall(DeferredFunction function, void* userData) override {
        return DeferredLuaCallQueue::PushFunction(function, userData);
    }
    void CollectGarbage(int32_t mode) override { ScriptCollectGarbage(mode); }
    void ReleaseFreeMemory() override { ReleaseScriptFreeMemory(); }
    bool StateExists() override { return GetScriptState() != nullptr; }
    void ExecuteString(const String& text) override { ExecuteScriptString(text); }
    bool GetCallsAsThreads() override { return GetScriptCallsAsThreads(); }
    void SetCallsAsThreads(bool threaded) override { SetScriptCallsAsThreads(threaded); }
};

// Static storage keeps the installed pointer valid after InstallScriptFolder returns.
ScriptFolderServices gScriptServices;

} // namespace

void InstallScriptFolder() {
    // Both calls pass the same addresses each time, so repeating them changes nothing.
    VmSetFileLoader(&LoadScriptFile);
    ScriptServices::Install(&gScriptServices);
}
