/*
 * Finds the agent an actor stands for, and the style guide that belongs to it, in a map resource
 * named by the preferences. Lookups go through LoadMapper, which turns the preference into a
 * handle and the handle into the loaded map; without a map the answers fall back to an empty
 * string, false, an empty handle or a shared empty set. The style guide search also uses a
 * process-wide table from name stems to .style files, filled on first need and kept until
 * ResetStyleNameTable clears it.
 */
#include "chore/ActorAgentMapper.h"

#include "core/ConsoleGuards.h"
#include "core/Map.h"
#include "engine/GameEngine.h"
#include "meta/IntrinsicTypes.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/ResourceNameSets.h"

namespace {

const Symbol kActorAgentMapKey("Actor to Agent Map");
constexpr size_t kStyleExtensionLength = 6; // ".style"

// The set answered when the map cannot be opened, and the style-resource names by their stem.
struct MapperState {
    PropertySet mEmpty;
    Map<Symbol, String> mStyleNames;
};

// Allocated on the first call and never deleted, so the address of mEmpty that GetActorAgentMap
// hands out stays valid even while static objects are destroyed at exit.
MapperState& GetState() {
    static MapperState* sState = new MapperState();
    return *sState;
}

void FillStyleNames(Map<Symbol, String>& names) {
    FileSysBase* files = GameEngine::GetFileSystem();
    if (!files)
        return;
    ResourceNameSet found;
    files->GetResourceNames(found, String("*.style"));
    for (const String& name : found) {
        // Keeps the subtraction below from wrapping to a huge unsigned length. "bob.style" has 9
        // characters, so 9 - 6 leaves the stem "bob".
        if (name.size() < kStyleExtensionLength)
            continue;
        names[Symbol::FromString(String(name.data(), name.size() - kStyleExtensionLength))] = name;
    }
}

} // namespace

ActorAgentMapper::ActorAgentMapper() { mActorAgentMap.mPropertyFlags.Set(PropertySet::eActorAgentMapper); }

ActorAgentMapper::ActorAgentMapper(const ActorAgentMapper& other) : mActionActors(other.mActionActors) {}

Handle<ActorAgentMapper> ActorAgentMapper::GetMapperHandle() {
    PropertySet* prefs = GameEngine::GetPreferencesSet();
    if (!prefs)
        return Handle<ActorAgentMapper>();
    String name;
    if (!prefs->GetKeyValue(kActorAgentMapKey, name, true)) {
        ConsoleReport(kConsoleLevelError, nullptr, "actor agent map: no preference \"%s\"", "Actor to Agent Map");
        return Handle<ActorAgentMapper>();
    }
    Handle<ActorAgentMapper> handle;
    handle.SetObject(name);
    return handle;
}

// The loaded map, or null.
static ActorAgentMapper* LoadMapper() {
    Handle<ActorAgentMapper> handle = ActorAgentMapper::GetMapperHandle();
    return handle.IsNull() ? nullptr : handle.Get();
}

PropertySet* ActorAgentMapper::GetActorAgentMap() {
    ActorAgentMapper* mapper = LoadMapper();
    return mapper ? &mapper->mActorAgentMap : &GetState().mEmpty;
}

// Keys are Symbols, so finding the actor's key directly answers as the walk in key order would.
String ActorAgentMapper::ActorToAgent(const String& actor) {
    ActorAgentMapper* mapper = LoadMapper();
    if (!mapper) {
        ConsoleReport(kConsoleLevelError, nullptr, "actor agent map: not loaded");
        return String();
    }
    const Symbol key = Symbol::FromString(actor);
    // An actor found only in a parent set counts as missing here, unlike in FindActorStyleGuide.
    if (!mapper->mActorAgentMap.FindOwnKey(key)) {
        ConsoleReport(kConsoleLevelNotice, nullptr, "actor agent map: no actor \"%s\"", actor.c_str());
        return String();
    }
    String agent;
    mapper->mActorAgentMap.GetKeyValue(key, agent, true);
    return agent;
}

bool ActorAgentMapper::IsActor(const String& name) {
    ActorAgentMapper* mapper = LoadMapper();
    if (!mapper) {
        ConsoleReport(kConsoleLevelError, nullptr, "actor agent map: not loaded");
        return false;
    }
    return mapper->mActorAgentMap.FindOwnKey(Symbol::FromString(name)) != nullptr;
}

bool ActorAgentMapper::IsActionActor(const String& name) {
    ActorAgentMapper* mapper = LoadMapper();
    if (!mapper) {
        ConsoleReport(kConsoleLevelError, nullptr, "actor agent map: not loaded");
        return false;
    }
    for (const String& actionActor : mapper->mActionActors) {
        if (actionActor.EqualsIgnoreCase(name))
            return true;
    }
    return false;
}

Handle<StyleGuide> ActorAgentMapper::FindActorStyleGuide(Symbol actor, const String& suffix) {
    if (actor == Symbol())
        return Handle<StyleGuide>();
    PropertySet* set = GetActorAgentMap();
    Set<Symbol> keys;
    set->GetKeys(keys, true);
    Map<Symbol, String>& styleNames = GetState().mStyleNames;
    for (const Symbol& key : keys) {
        String agent;
        set->GetKeyValue(key, agent, true);
        // A key matches by its actor name or by the agent it maps to. A match without a style file
        // does not end the search, since a later key may match too.
        if (key != actor && Symbol::FromString(agent) != actor)
            continue;
        // An empty table is taken as not yet filled, so files are searched only once a key has
        // matched, and again on a later match if none were found.
        if (styleNames.empty())
            FillStyleNames(styleNames);
        // Agent "bob" with suffix "sad" looks for the stem "bob-sad"; with an empty suffix it
        // looks for "bob".
        const String stem = suffix.empty() ? agent : agent + String("-") + suffix;
        auto entry = styleNames.find(Symbol::FromString(stem));
        if (entry == styleNames.end())
            continue;
        Handle<StyleGuide> guide;
        guide.SetObject(entry->second);
        return guide;
    }
    return Handle<StyleGuide>();
}

void ActorAgentMapper::ResetStyleNameTable() { GetState().mStyleNames.clear(); }
