/*
 * Creates, fills and closes the single Lua state, and answers queries about the references kept in
 * it. A start first shuts the previous state down, then allocates a new one, publishes it, fills
 * it under the entry guard and runs the system file. All functions work on one ScriptManagerState,
 * whose run depth blocks a restart or shutdown while a script runs. The number-field helpers try a
 * fast path over fixed keys and finish the remaining fields with ordinary Lua calls.
 */
#include "script/ScriptManager.h"

#include "core/Callbacks/FunctionImpl.h"
#include "core/ConsoleBase.h"
#include "core/ConsoleGuards.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "meta/resource/EngineServices.h"
#include "meta/resource/ObjectCache.h"
#include "script/DeferredLuaCallQueue.h"
#include "script/LUAFunction.h"
#include "script/ScriptFileLoader.h"
#include "script/ScriptGuard.h"
#include "script/ScriptWiring.h"
#include "script/vm/VmLibs.h"
#include "script/ScriptManager_local.h"
#include "script/ScriptMemory.h"
#include "script/ScriptObject.h"
#include "script/ScriptRun.h"
#include "meta/AnimationServices.h"
#include "meta/SceneServices.h"
#include "script/DialogServices.h"
#include "script/LanguageSubtitleServices.h"
#include "script/EngineInputMapperServices.h"
#include "script/ScriptThreads.h"
#include "script/vm/VmAux.h"

namespace {

// The manager's console listener; its body does nothing.
void ScriptConsoleListener(const TextBuffer::Line&) {}

using ConsoleListener = FunctionImpl<void(const TextBuffer::Line&), void (*)(const TextBuffer::Line&)>;

void AddConsoleListener() {
    if (ConsoleBase* console = GetEngineConsole()) {
        console->GetListeners().Add(new ConsoleListener(&ScriptConsoleListener));
        console->SetLevelAndCategory(kConsoleLevelError, nullptr);
    }
}

void RemoveConsoleListener() {
    if (ConsoleBase* console = GetEngineConsole()) {
        console->SetLevelAndCategory(kConsoleLevelError, nullptr);
        // The listener added at start is not remembered, so removal goes by a temporary one built
        // around the same function pointer.
        ConsoleListener probe(&ScriptConsoleListener);
        console->GetListeners().Remove(&probe);
    }
}

PropertySet* GetPreferences() {
    HandleBase* prefs = EngineServices::Get().GetPreferences();
    return prefs ? static_cast<PropertySet*>(prefs->GetHandleObjectPointer()) : nullptr;
}

// The system file named by the preferences runs through the prelude's qvDoSystemFile; its errors
// are dropped.
void RunSystemScriptFile(lua_State* L) {
    PropertySet* prefs = GetPreferences();
    String name;
    if (!prefs || !prefs->GetKeyValue(Symbol("LUA System File"), name, true) || name.empty())
        return;
    if (!ScriptFileExists(name))
        return;
    // Raises the run depth, so a system file that asks for a restart or shutdown is refused
    // instead of closing the state it runs in.
    ScriptRunScope run;
    // A failed call leaves its error message on the stack; restoring the saved top drops it.
    const int top = lua_gettop(L);
    ScriptGuard(L, [&name](lua_State* state) {
        lua_getfield(state, LUA_GLOBALSINDEX, "qvDoSystemFile");
        lua_pushstring(state, name.c_str());
        lua_pcall(state, 1, 0, 0);
    });
    lua_settop(L, top);
}

// The order matters: the key step looks up coroutine.resume, which the libraries define, and the
// reference step looks up the functions that the prelude defines. The start-up globals come last,
// ready before the first project script.
void FillNewState(lua_State* L) {
    ScriptManagerState& state = GetScriptManagerState();
    OpenScriptLibraries(L);
    InternScriptKeys(L);
    RunScriptPrelude(L);
    CreateScriptMetatables(L);
    lua_settop(L, 0);
    ReferencePreludeFunctions(L);
    ClearCurrentScriptThread();
    lua_pushboolean(L, state.mbStartupLoaded);
    lua_setfield(L, LUA_GLOBALSINDEX, "loaded");
    // The flag serves one state only: a restart without a new ScheduleStartupScript sees "loaded"
    // as false.
    state.mbStartupLoaded = false;
    lua_pushboolean(L, state.mbSceneOpenedFromTool);
    lua_setfield(L, LUA_GLOBALSINDEX, "sceneOpenedFromTool");
}

// Answers true when the caller must give up, which is the case at any run depth other than 0.
bool RefuseWhileRunning(const char* operation) {
    QV_GUARD(GetScriptManagerState().mRunDepth == 0, true, "script manager: %s refused while a script runs", operation);
    return false;
}

void EndScriptObjects() {
    ScriptObject::DeleteAllObjects();
    EndAllScriptThreads();
    AnimationServices::Get().PurgeUnreferencedControllers();
}

void CloseState(ScriptManagerState& state) {
    lua_State* L = state.mpState;
    // References are given back while the state is still open, because luaL_unref writes to its
    // globals table.
    ScriptGuard(L, [](lua_State* s) { ReleaseScriptManagerReferences(s); });
    // The fixed keys die with the state; a later state never matches them.
    for (lua_FixedKey& key : gScriptFixedKeys)
        key = lua_FixedKey();
    lua_close(L);
    state.mpState = nullptr;
}

} // namespace

ScriptManagerState& GetScriptManagerState() {
    static ScriptManagerState sState;
    return sState;
}

lua_State* GetScriptState() { return GetScriptManagerState().mpState; }

int32_t GetScriptRunDepth() { return GetScriptManagerState().mRunDepth; }

ScriptRunScope::ScriptRunScope() { ++GetScriptManagerState().mRunDepth; }

ScriptRunScope::~ScriptRunScope() { --GetScriptManagerState().mRunDepth; }

// Holders of script references let go first, then script objects and threads end, and only then
// does the state close. The first start also passes through here, with mpState still null.
void ScriptManagerShutdown() {
    if (RefuseWhileRunning("shutdown"))
        return;
    ScriptManagerState& state = GetScriptManagerState();
    DeferredLuaCallQueue::Clear();
    if (ObjectCache* cache = ObjectCache::Get())
        cache->ClearLoadingCallback();
    DialogServices& dialogs = DialogServices::Get();
    LanguageSubtitleServices::Get().ReleaseSubtitles();
    dialogs.ForgetDialogUIFunction();
    // Needs the live state, so it comes before the handler references are released and the state
    // is closed.
    ExecuteScriptString(String("InputMapperDeactivateAll()"));
    EngineInputMapperServices::Get().ReleaseHandlerRefs();
    LUAFunction::ClearAll();
    LanguageSubtitleServices::Get().ClearSubtitleCallbackLists();
    SceneServices::Get().ClearCursorTexts();
    EndScriptObjects();
    if (state.mpState)
        CloseState(state);
    // lua_close runs the remaining __gc finalizers, CollectScriptObject among them, so released
    // objects and unreferenced controllers are swept once more after it.
    ScriptObject::DeleteReleased();
    AnimationServices::Get().PurgeUnreferencedControllers();
    ClearCurrentScriptThread();
    RemoveConsoleListener();
}

void ScriptManagerInitialize() {
    if (RefuseWhileRunning("restart"))
        return;
    InstallScriptFolder();
    ScriptManagerShutdown();
    // Comes before lua_newstate, whose first allocations already go through ScriptAllocator and
    // can use the pool.
    LuaSmallBlockPool::Initialize();
    AddConsoleListener();
    ScriptManagerState& state = GetScriptManagerState();
    lua_State* L = lua_newstate(&ScriptAllocator, nullptr);
    QV_GUARD_VOID(L, "script manager: no memory for a script state");
    // Published before the fill, so code reached from the set-up gets this state from
    // GetScriptState. If the allocation above fails, mpState stays null.
    state.mpState = L;
    lua_atpanic(L, &ScriptPanicHandler);
    // The stop switch lives outside the state, so a collector stopped earlier has to be stopped
    // again in each new state.
    if (IsScriptCollectorStopped())
        lua_gc(L, LUA_GCSTOP, 0);
    if (ScriptGuard(L, [](lua_State* s) { FillNewState(s); }) != 0)
        ConsoleReport(kConsoleLevelError, kConsoleCategoryScriptError, "script manager: state set-up failed");
    RunSystemScriptFile(L);
}

void ScriptManagerEngineStart() {
    PropertySet* prefs = GetPreferences();
    const Symbol key("Project Script");
    if (!prefs || !prefs->ExistKey(key, true))
        return;
    String name;
    prefs->GetKeyValue(key, name, true);
    ScriptManagerInitialize();
    if (!name.empty())
        RunProjectScript(name);
}

void ScriptManagerStartHook() {}

void ScheduleStartupScript(const String& name, bool loaded) {
    ScriptManagerState& state = GetScriptManagerState();
    state.mStartupScript = name;
    state.mbStartupLoaded = loaded;
}

const String& GetScheduledStartupScript() { return GetScriptManagerState().mStartupScript; }

String TakeScheduledStartupScript() {
    String name;
    // Swapping with an empty string takes the name and clears the schedule at once, so a second
    // call gets an empty name.
    name.swap(GetScriptManagerState().mStartupScript);
    return name;
}

int32_t GetScriptKeyRef(ScriptKey key) {
    return key >= 0 && key < kScriptKeyCount ? GetScriptManagerState().mKeyRefs[key] : -1;
}

void PushScriptKey(lua_State* L, ScriptKey key) { lua_rawgeti(L, LUA_GLOBALSINDEX, GetScriptKeyRef(key)); }

lua_FixedKey gScriptFixedKeys[kScriptKeyCount];

namespace {
// The leading keys the VM may read or write by their fixed strings (none past the table of keys).
int32_t FixedKeyCount(ScriptKey first, int32_t count) {
    // All or nothing: a range that runs past the table gives 0, and the caller takes the ordinary
    // path for every key. With 19 keys, first 1 and count 3 pass (3 <= 18), while first 17 and
    // count 3 give 0 (3 > 2). Subtracting from the key count avoids overflow in first + count.
    return first >= 0 && count <= kScriptKeyCount - first ? count : 0;
}

// The stack index the table keeps while keys and values are pushed above it.
int32_t AbsoluteTableIndex(lua_State* L, int32_t table) {
    // With 5 values on the stack, -1 becomes 5 and -2 becomes 4. Positive indices already stay
    // put, and pseudo-indices such as LUA_GLOBALSINDEX, at or below LUA_REGISTRYINDEX, must not be
    // converted.
    return table < 0 && table > LUA_REGISTRYINDEX ? lua_gettop(L) + table + 1 : table;
}
} // namespace

void LuaNumberFields(lua_State* L, int32_t table, ScriptKey first, int32_t count, float* out) {
    static_assert(sizeof(lua_Number) == sizeof(float), "fields are read straight into floats");
    int32_t i = 0;
    // The result is the number of leading fields already read; the loop below resumes at that
    // field, so none is read twice.
    if (const int32_t fixed = FixedKeyCount(first, count))
        i = lua_numberfields(L, table, &gScriptFixedKeys[first], fixed, out);
    if (i == count)
        return;
    // Missing keys, metatables and non-tables take the ordinary path, in order.
    table = AbsoluteTableIndex(L, table);
    for (; i < count; ++i) {
        PushScriptKey(L, ScriptKey(first + i));
        lua_gettable(L, table);
        // lua_tonumber gives 0 for nil or any value that does not convert to a number, so a
        // missing field reads as 0.
        out[i] = lua_tonumber(L, -1);
        lua_pop(L, 1);
    }
}

void LuaSetNumberFields(lua_State* L, int32_t table, ScriptKey first, int32_t count, const float* values) {
    int32_t i = 0;
    if (const int32_t fixed = FixedKeyCount(first, count))
        i = lua_setnumberfields(L, table, &gScriptFixedKeys[first], fixed, values);
    if (i == count)
        return;
    // The key and the value are pushed above the table before lua_settable, so a relative index
    // would point at the wrong slot.
    table = AbsoluteTableIndex(L, table);
    for (; i < count; ++i) {
        PushScriptKey(L, ScriptKey(first + i));
        lua_pushnumber(L, values[i]);
        lua_settable(L, table);
    }
}

void LuaNewNumberTable(lua_State* L, ScriptKey first, int32_t count, const float* values) {
    int32_t i = 0;
    // Either branch leaves exactly one new table on the stack. Without fixed keys i stays 0, and
    // all the fields are set below.
    if (FixedKeyCount(first, count) == count) {
        i = lua_newnumbertable(L, &gScriptFixedKeys[first], count, values);
    } else {
        lua_createtable(L, 0, count);
    }
    // Sets what the fast path left over: if it stored 1 of 3 fields, this continues with key first
    // + 1, count 2 and values + 1. The new table is on top, hence index -1.
    if (i < count)
        LuaSetNumberFields(L, -1, ScriptKey(first + i), count - i, values + i);
}

int32_t GetScriptKeyRefX() { return GetScriptKeyRef(eScriptKeyX); }

int32_t GetScriptKeyRefY() { return GetScriptKeyRef(eScriptKeyY); }

int32_t GetScriptKeyRefZ() { return GetScriptKeyRef(eScriptKeyZ); }

// The id indexes the array directly, so it must be below kScriptMetatableCount.
void PushScriptMetatable(lua_State* L, ScriptMetatable metatable) {
    lua_rawgeti(L, LUA_GLOBALSINDEX, GetScriptManagerState().mMetatableRefs[metatable]);
}

void PushScriptCreateCoroutine(lua_State* L) {
    lua_rawgeti(L, LUA_GLOBALSINDEX, GetScriptManagerState().mCreateCoroutineRef);
}

void PushScriptResumeCoroutine(lua_State* L) {
    lua_rawgeti(L, LUA_GLOBALSINDEX, GetScriptManagerState().mResumeCoroutineRef);
}

bool IsScriptResumeCoroutineStock(lua_State* L) {
    // Asked before every resume of a thread: the route is read in place rather than pushed.
    return VmGlobalRouteReachesLibraryResume(L, GetScriptManagerState().mResumeRouteRef);
}

// The manager takes over the reference: ReleaseScriptManagerReferences gives it back when the
// state closes, so the caller must not unreference it.
void AddAgentSetupCallback(int32_t reference) { GetScriptManagerState().mAgentSetupCallbacks.push_back(reference); }

int32_t GetAgentSetupCallbackCount() { return int32_t(GetScriptManagerState().mAgentSetupCallbacks.size()); }

// Indices follow the order in which the callbacks were added; one out of range gives -1, the value
// for no reference.
int32_t GetAgentSetupCallback(int32_t index) {
    const std::vector<int32_t>& refs = GetScriptManagerState().mAgentSetupCallbacks;
    return index >= 0 && index < int32_t(refs.size()) ? refs[size_t(index)] : -1;
}
