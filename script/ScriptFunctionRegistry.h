#pragma once
#include "script/vm/VmApi.h"

#include <cstdint>

// The registration of the engine's script functions. Each binding file registers one constant table
// of rows (script_api's RegisterScriptBindingTable, which keeps one static ScriptFunctionNode per row
// and pushes them on their group with RegisterScriptFunction). The manager binds the groups in the fixed order below,
// each group from its head (the reverse of the order its file registered), so the order in which binding files
// registered never matters. Binding files register before the first script start (one explicit call
// per executable: static initialisers of static libraries would be dropped by the linker).
struct ScriptFunctionNode {
    const char* mpName = nullptr;
    lua_CFunction mpFunction = nullptr;
    ScriptFunctionNode* mpNext = nullptr;
    bool mbRegistered = false;
};

struct ScriptFunctionGroup {
    ScriptFunctionNode* mpHead = nullptr;
};

// The groups in binding order; each is one binding file.
enum ScriptFunctionGroupId : int32_t {
    eScriptGroupActing,
    eScriptGroupAgents,
    eScriptGroupAnimations,
    eScriptGroupAudio,
    eScriptGroupSounds,
    eScriptGroupCameras,
    eScriptGroupChores,
    eScriptGroupCursor,
    eScriptGroupDialogs,
    eScriptGroupFiles,
    eScriptGroupInput,
    eScriptGroupMail,
    eScriptGroupEngine,
    eScriptGroupControllers,
    eScriptGroupPropertySets,
    eScriptGroupResources,
    eScriptGroupRollover,
    eScriptGroupScenes,
    eScriptGroupShaders,
    eScriptGroupEmpty,
    eScriptGroupLanguage,
    eScriptGroupText,
    eScriptGroupThreads,
    eScriptGroupWalkBoxes,
    eScriptGroupRender,
    eScriptGroupSubtitles,
    eScriptGroupContainers,
    eScriptGroupMeshes,
    eScriptGroupGameLogic,
    eScriptGroupRules,
    eScriptGroupPathAgents,
    eScriptGroupPhotos,
    eScriptGroupDictionaries,
    eScriptGroupDebug,
    eScriptGroupSql,
    eScriptGroupMath,
    eScriptGroupInstall,
    eScriptGroupEngineCallbacks,
    eScriptGroupPhysics,
    eScriptGroupPlatform,
    eScriptGroupLocalization,
    eScriptGroupSaveLoad,
    eScriptGroupDlg,
    eScriptGroupIdles,
    eScriptGroupStrings,
    eScriptGroupSyncFs,
    eScriptGroupHttp,
    eScriptGroupGameServices,
    kScriptGroupCount
};
static_assert(kScriptGroupCount == 48, "48 function groups");

ScriptFunctionGroup& GetScriptFunctionGroup(ScriptFunctionGroupId id);
// The group's short name ("acting", "agents", ... "gameservices": the enumerator's name in lower
// case), as tools and the function manifest write it; "" for an id outside the table.
const char* GetScriptFunctionGroupName(ScriptFunctionGroupId id);
// The group of that short name (exact bytes); kScriptGroupCount when none has it.
ScriptFunctionGroupId FindScriptFunctionGroup(const char* name);

// Fills the node and pushes it at the head of the group. A node registered before is left where it
// is (a second registration call changes nothing).
void RegisterScriptFunction(ScriptFunctionNode& node, ScriptFunctionGroupId group, lua_CFunction function,
                            const char* name);
// Stores the node's function as the global of its name in L.
void BindScriptFunction(lua_State* L, const ScriptFunctionNode& node);
// Every group in table order.
void BindAllScriptFunctions(lua_State* L);
