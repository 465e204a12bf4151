#pragma once
#include <cstdint>

class CallbackList;
class PlaybackController;
class PropertySet;
class Scene;
class Symbol;
class TypeDescription;
struct lua_State;

// What the script manager asks of the folders above it (scenes, agents, cursors, input mappers,
// playback controllers, dialogs, the engine object). Each folder fills its entries at start-up
// through the one install call of its executable; an entry left null does the least: nothing, or
// the neutral answer given beside it. Main thread only.
struct ScriptSeams {
    // --- Script shutdown ---
    // Every live subtitle lets go of its playback controller and running sequence.
    void (*mpReleaseSubtitles)() = nullptr;
    // The older dialog UI forgets its script function reference (without releasing it).
    void (*mpForgetDialogUIFunction)() = nullptr;
    // Every active, then every pending, input mapper releases its handler-table references.
    void (*mpReleaseInputMapperHandlerRefs)() = nullptr;
    // The subtitle callback lists (begin, end, create, destroy) are emptied.
    void (*mpClearSubtitleCallbackLists)() = nullptr;
    // Every cursor clears its two script text fields.
    void (*mpClearCursorTexts)() = nullptr;

    // --- Playback controllers (filled by the animation folder) ---
    // Holders raise and lower "mRefCount".
    void (*mpModifyControllerRefCount)(PlaybackController* controller, int32_t delta) = nullptr;
    // The list called when the controller's playback stops or reaches its end. Null: none.
    CallbackList* (*mpGetControllerEndCallbacks)(PlaybackController* controller) = nullptr;
    // Whether the controller's scene runs at a time scale of 0. Default false.
    bool (*mpIsControllerTimeStopped)(PlaybackController* controller) = nullptr;
    // Deletes the controllers that nothing references.
    void (*mpPurgeUnreferencedControllers)() = nullptr;

    // --- Dialogs ---
    // The end-callback list of the older dialog of that id, or null when none runs.
    CallbackList* (*mpFindDialogEndCallbacks)(int32_t dialogId) = nullptr;
    // The end-callback list of the running dialog-graph instance of that id, or null.
    CallbackList* (*mpFindDlgInstanceEndCallbacks)(int32_t instanceId) = nullptr;

    // --- Engine ---
    // Whether the engine runs from a command line. Default false.
    bool (*mpHasCommandLine)() = nullptr;

    // --- Values ---
    // The description of Agent; null until scenes exist (no agent gets "mProps").
    TypeDescription* (*mpGetAgentDescription)() = nullptr;
    // Pushes exactly one value: the agent's property set as a script value.
    void (*mpPushAgentProperties)(lua_State* L, void* agent) = nullptr;
    // The scene an argument names (a scene name, a scene resource or an agent); null for none.
    Scene* (*mpGetSceneArg)(lua_State* L, int32_t index) = nullptr;
    // Pushes a value of a type that later folders own (language proxies, animation-or-chore pairs):
    // true when it pushed exactly one value, false when the type is not theirs.
    bool (*mpPushValue)(lua_State* L, void* value, TypeDescription* type) = nullptr;
    // Sets a key of such a type from the table at the index: true when the type was theirs.
    bool (*mpSetKeyFromTable)(lua_State* L, PropertySet* set, const Symbol& key, TypeDescription* type,
                              int32_t index) = nullptr;
};

ScriptSeams& GetScriptSeams();
