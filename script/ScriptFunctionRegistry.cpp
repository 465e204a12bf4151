/*
 * Keeps one linked list of function nodes per group in a static array indexed by group id.
 * Registration threads the caller's own nodes into a list without allocating, and binding later
 * walks the array and its lists to store the functions as Lua globals. Nodes and name strings are
 * linked, not copied, so they must outlive the lists.
 */
#include "script/ScriptFunctionRegistry.h"

#include <cstring>

namespace {

ScriptFunctionGroup sGroups[kScriptGroupCount];

// Indexed by group id, so the names must keep the order of ScriptFunctionGroupId. A name too few
// would leave a null entry at the end, which the strcmp in FindScriptFunctionGroup would read.
const char* const kGroupNames[kScriptGroupCount] = {
    "acting",       "agents",    "animations",      "audio",   "sounds",       "cameras",      "chores",
    "cursor",       "dialogs",   "files",           "input",   "mail",         "engine",       "controllers",
    "propertysets", "resources", "rollover",        "scenes",  "shaders",      "empty",        "language",
    "text",         "threads",   "walkboxes",       "render",  "subtitles",    "containers",   "meshes",
    "gamelogic",    "rules",     "pathagents",      "photos",  "dictionaries", "debug",        "sql",
    "math",         "install",   "enginecallbacks", "physics", "platform",     "localization", "saveload",
    "dlg",          "idles",     "strings",         "syncfs",  "http",         "gameservices",
};

} // namespace

ScriptFunctionGroup& GetScriptFunctionGroup(ScriptFunctionGroupId id) { return sGroups[id]; }

const char* GetScriptFunctionGroupName(ScriptFunctionGroupId id) {
    return id >= 0 && id < kScriptGroupCount ? kGroupNames[id] : "";
}

ScriptFunctionGroupId FindScriptFunctionGroup(const char* name) {
    for (int32_t id = 0; id < kScriptGroupCount; ++id) {
        if (name && std::strcmp(name, kGroupNames[id]) == 0)
            return ScriptFunctionGroupId(id);
    }
    return kScriptGroupCount;
}

void RegisterScriptFunction(ScriptFunctionNode& node, ScriptFunctionGroupId group, lua_CFunction function,
                            const char* name) {
    // Linking a node twice could close its list into a loop: if it were already the head, its
    // mpNext would point at itself and binding would never end.
    if (node.mbRegistered || group < 0 || group >= kScriptGroupCount)
        return;
    node.mpName = name;
    node.mpFunction = function;
    node.mpNext = sGroups[group].mpHead;
    node.mbRegistered = true;
    sGroups[group].mpHead = &node;
}

void BindScriptFunction(lua_State* L, const ScriptFunctionNode& node) {
    if (!node.mpName || !node.mpFunction)
        return;
    lua_pushcclosure(L, node.mpFunction, 0);
    lua_setfield(L, LUA_GLOBALSINDEX, node.mpName);
}

void BindAllScriptFunctions(lua_State* L) {
    for (const ScriptFunctionGroup& group : sGroups) {
        for (const ScriptFunctionNode* node = group.mpHead; node; node = node->mpNext)
            BindScriptFunction(L, *node);
    }
}
