#pragma once
// The acting-command world, shared by the acting-command tests, their fuzzer and benchmark: made in
// the running engine's object cache (non-purgeable) and named by its preferences.
// - actor map "acting.aam": actor "Bob" (agent "Bob");
// - guides "Bob.style" (classes "wave", alternate "waving", and "Happy-Jump"), "BOB-happy.style"
//   ("wave", "jump") and "Carl.style" ("shrug");
// - override map "acting.sgm": "Ghost.style" (which does not exist) and "Carl.style" → "Bob.style".
// The agents "Bob" and "Old Man" are the caller's to make in a scene.
#include "chore/ActingPaletteClass.h"
#include "chore/ActorAgentMapper.h"
#include "chore/StyleGuide.h"
#include "chore/StyleGuideMapper.h"
#include "engine/GameEngine.h"
#include "meta/PropertySet.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"

#include <initializer_list>
#include <utility>

// The object in the cache under that name, kept there; false (the object deleted) when the name is
// taken.
template <class T>
bool AddActingObject(const char* name, T* object) {
    ObjectCache* cache = ObjectCache::Get();
    HandleObjectInfo* info = cache ? cache->AddObject(String(name), object, ::GetTypeDescription<T>()) : nullptr;
    if (!info || cache->IsEmptyInfo(info)) {
        delete object;
        return false;
    }
    info->SetNonPurgable(true);
    return true;
}

inline void SetActingPreference(const char* key, const char* value) {
    if (PropertySet* prefs = GameEngine::GetPreferencesSet())
        prefs->SetKeyValue(Symbol(key), String(value));
}

// A guide with classes given as (name, alternate name or null).
inline StyleGuide* MakeActingGuide(std::initializer_list<std::pair<const char*, const char*>> classes) {
    auto* guide = new StyleGuide();
    for (const auto& [className, alternate] : classes) {
        ActingPaletteClass* paletteClass = guide->AddPaletteClass(true);
        paletteClass->mName = String(className);
        if (alternate)
            paletteClass->mAlternateNames.Add(String(alternate));
    }
    return guide;
}

// False when any name was taken already.
inline bool AddActingCommandResources() {
    auto* actors = new ActorAgentMapper();
    actors->mActorAgentMap.SetKeyValue(Symbol("Bob"), String("Bob"));
    bool added = AddActingObject("acting.aam", actors);
    SetActingPreference("Actor to Agent Map", "acting.aam");

    const std::pair<const char*, StyleGuide*> guides[] = {
        {"Bob.style", MakeActingGuide({{"wave", "waving"}, {"Happy-Jump", nullptr}})},
        {"BOB-happy.style", MakeActingGuide({{"wave", nullptr}, {"jump", nullptr}})},
        {"Carl.style", MakeActingGuide({{"shrug", nullptr}})},
    };
    for (const auto& [name, guide] : guides)
        added = AddActingObject(name, guide) && added;

    auto* overrides = new StyleGuideMapper();
    overrides->mStyleGuideMap[Handle<StyleGuide>("Ghost.style")] = Handle<StyleGuide>("Bob.style");
    overrides->mStyleGuideMap[Handle<StyleGuide>("Carl.style")] = Handle<StyleGuide>("Bob.style");
    added = AddActingObject("acting.sgm", overrides) && added;
    SetActingPreference("Style Guide Override Map", "acting.sgm");
    return added;
}
