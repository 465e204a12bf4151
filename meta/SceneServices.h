#pragma once
#include "core/ServiceGroup.h"
#include "core/String.h"
#include "core/WeakPtr.h"

#include <cstdint>

class Agent;
class PropertySet;
class SaveGame;
class Scene;
class Symbol;
class TypeDescription;
struct lua_State;
template <class T>
class Handle;

// What the lower folders ask of the world: scenes, agents, cursors, navigation cameras and
// triggers. Least behaviour: a world without scenes or agents, where every step does nothing.
// Main thread only.
class SceneServices : public ServiceGroup<SceneServices> {
public:
    static constexpr const char* kGroupName = "SceneServices";
    static constexpr const char* kProvider = "scene";

    // --- Agents (rules, game logic, the object cache, the scripts) ---
    // The agent of that name, or null.
    virtual Agent* FindAgent(const Symbol& name) { return nullptr; }
    // The agent's own property set (its mhAgentProps); an empty handle when there is none.
    virtual Handle<PropertySet> GetAgentProperties(Agent* agent);
    // The description of Agent; null until scenes exist (no agent gets "mProps").
    virtual TypeDescription* GetAgentDescription() { return nullptr; }
    // Pushes the agent's property set as one script value: true when it pushed exactly one value.
    virtual bool PushAgentProperties(lua_State* L, Agent* agent) { return false; }
    // The scene a script argument names (a scene name, a scene resource or an agent); null for none.
    virtual Scene* GetSceneArg(lua_State* L, int32_t index) { return nullptr; }

    // --- The frame and the engine's start and shutdown ---
    virtual void UpdateScenes() {}
    virtual void ProcessPendingAgents() {}
    virtual void RemoveAllScenes() {}
    // Writing a save game: appends a record for every agent whose position or rotation differs from
    // its start values, and marks the run-time sets of agents left out of the save (flag 0x200).
    virtual void RecordSaveGameAgents(SaveGame& save) {}
    // Every visible scene prepares its render objects; after the frame every scene's after-render.
    virtual void PrepareScenesToRender() {}
    virtual void AfterRenderScenes() {}
    virtual void UpdateNavCams() {}
    virtual void UpdateTriggers() {}
    virtual void InitAgentModuleTemplates() {}
    virtual void ReleaseAgentModuleTemplates() {}
    // The property set of the first visible scene's own agent; null when there is none.
    virtual PropertySet* GetVisibleSceneAgentProperties() { return nullptr; }

    // --- Input (the dispatch and the game window) ---
    // The cursors follow the game window's touches (once per dispatch).
    virtual void UpdateCursorsFromTouches() {}
    // Cursor `index`'s device position in pixels (letterbox rule applied); false and (0, 0) when there
    // is no such cursor.
    virtual bool GetCursorDevicePos(int32_t index, int32_t& x, int32_t& y) {
        x = y = 0;
        return false;
    }
    // The agent under a window pixel (picking); selectableOnly skips agents that are not game-selectable.
    virtual Agent* FindAgentAtPixel(int32_t x, int32_t y, bool selectableOnly) { return nullptr; }
    // The game window's draw hook: the roll-over step of every visible cursor.
    virtual void UpdateCursorRollovers() {}
    // Agents held weakly by folders that cannot see Agent (the input events): points the pointer at
    // the agent (null clears it), and reads the agent it follows (null once the agent is gone).
    virtual void SetWeakAgent(WeakPtr<Agent>& weak, Agent* agent) { weak.Reset(); }
    virtual Agent* GetWeakAgent(const WeakPtr<Agent>& weak) { return nullptr; }
    // The agent's name; empty for null.
    virtual String GetAgentName(Agent* agent) { return String(); }

    // --- Cursors ---
    // Makes cursor 0 when no cursor exists.
    virtual void CreateDefaultCursor() {}
    virtual void ResetCursors() {}
    virtual void DestroyCursors() {}
    // Every cursor clears its two script text fields (script shutdown).
    virtual void ClearCursorTexts() {}
};
