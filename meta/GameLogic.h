#pragma once
// The game's story state: one run-time property set, "runtime_game_logic.prop", whose only parent is
// the set the preferences name under "Default Game Logic Properties". Rules test and change it; the
// script functions "GameLogicSet", "GameLogicSetAgent", "GameLogicGet" and "GameLogicClear" drive it.
//
// Main thread only.
#include "core/String.h"
#include "meta/resource/Handle.h"

class Agent;
class PropertySet;
class Symbol;

// The rules' view of the scene layer (SceneServices): the agent of that name or null, and the
// agent's own property set (an empty handle for a null agent or without scenes).
Agent* GameLogicFindAgent(const Symbol& name);
Handle<PropertySet> GameLogicGetAgentProperties(Agent* agent);

class GameLogic {
public:
    static constexpr const char* kGameLogicName = "runtime_game_logic.prop";
    static constexpr const char* kDefaultPropsKey = "Default Game Logic Properties";

    // Engine start, after the preferences and the type registration: the game-logic set (the file
    // when one exists, else an empty run-time set; never purged), parented to the preferences'
    // default set when that one loads.
    static void Initialize();
    // Engine shutdown (and test teardown): the handle is empty again.
    static void Shutdown();

    // The address of the game-logic handle (empty before Initialize).
    static Handle<PropertySet>* GetLogicProps();
    // Nothing when the handle already names the game-logic set or one of its ancestors; otherwise
    // Clear, then a handle that can be dereferenced becomes the only parent (no key notification).
    static void SetLogicProps(const Handle<PropertySet>& handle);
    // The game-logic handle becomes a copy of the agent's own property-set handle.
    static void SetAgent(Agent* agent);
    // Parents cleared, then every key and callback gone.
    static void Clear();
    // Accepted and ignored.
    static void SetChangedCallback(const String& functionName);
    // The preference "Default Game Logic Properties"; the empty String is stored first when the
    // preferences lack it (and answered when there are no preferences).
    static String GetDefaultPropsName();
};
