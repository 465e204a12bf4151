#pragma once
// The script manager's state, shared by its source files only.
#include "core/String.h"
#include "script/ScriptManager.h"
#include "script/vm/VmApi.h"

#include <cstdint>
#include <vector>

struct ScriptManagerState {
    lua_State* mpState = nullptr;
    int32_t mKeyRefs[kScriptKeyCount];
    int32_t mCreateCoroutineRef = -1;
    int32_t mResumeCoroutineRef = -1;
    // {qvResumeCoroutine, "coroutine", "resume"}: the function and the names it looks up.
    int32_t mResumeRouteRef = -1;
    int32_t mMetatableRefs[kScriptMetatableCount];
    String mStartupScript;
    bool mbStartupLoaded = false;
    bool mbSceneOpenedFromTool = false;
    std::vector<int32_t> mAgentSetupCallbacks;
    int32_t mRunDepth = 0;

    ScriptManagerState() {
        for (int32_t& ref : mKeyRefs)
            ref = -1;
        for (int32_t& ref : mMetatableRefs)
            ref = -1;
    }
};

ScriptManagerState& GetScriptManagerState();

// The key strings fixed in the state, by ScriptKey (coroutine.resume's entry stays empty); outside
// the state object so the field readers reach them without a call.
extern lua_FixedKey gScriptFixedKeys[kScriptKeyCount];

// Filling a new state (ScriptManager_Prelude.cpp); each runs under the entry guard.
void OpenScriptLibraries(lua_State* L);
void InternScriptKeys(lua_State* L);
void RunScriptPrelude(lua_State* L);
void CreateScriptMetatables(lua_State* L);
void ReferencePreludeFunctions(lua_State* L);
// Drops every reference of the manager (the state still open).
void ReleaseScriptManagerReferences(lua_State* L);
