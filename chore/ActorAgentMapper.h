#pragma once
// The project's actor-to-agent map (resource "aam"): one key per actor (the actor name as a Symbol,
// so ASCII case does not matter) whose String value is the agent name, and a set of action actors.
// The preferences name it under "Actor to Agent Map"; each lookup rebuilds the handle from the
// preference and loads the map on demand through the object cache. Main thread only.
#include "core/Set.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/PropertySet.h"
#include "meta/RegisteredTypes.h"
#include "meta/resource/Handle.h"

class ActorAgentMapper {
public:
    ActorAgentMapper();
    // The copy has an empty property set and the same action actors.
    ActorAgentMapper(const ActorAgentMapper& other);
    ActorAgentMapper& operator=(const ActorAgentMapper&) = delete;
    ~ActorAgentMapper() = default;

    // The map named by the preferences (reported at level 0 when the key is absent), or the empty
    // handle.
    static Handle<ActorAgentMapper> GetMapperHandle();
    // The map's actor set, or a shared empty set when the map cannot be opened.
    static PropertySet* GetActorAgentMap();
    // The agent of that actor (the map's own keys only), or empty (level 0 when the map cannot be
    // opened, level 2 when the actor has no entry).
    static String ActorToAgent(const String& actor);
    static bool IsActor(const String& name);
    // Case ignored.
    static bool IsActionActor(const String& name);
    // The "<agent>[-suffix].style" resource of the actor (or of an agent named so), searching the
    // map's keys with their parents'; the empty handle when none.
    static Handle<StyleGuide> FindActorStyleGuide(Symbol actor, const String& suffix);
    // Forgets the table of style resource names (engine shutdown and tests).
    static void ResetStyleNameTable();

    PropertySet mActorAgentMap;
    Set<String> mActionActors;
};

TypeDescription* BuildActorAgentMapperDescription();
