// The acting maps read from untrusted bytes on the headless scene engine. The first byte
// picks the form of the rest: 0 a style-guide override map ("fuzz.sgm", named by the preference
// "Style Guide Override Map"), 1 an actor-to-agent map ("fuzz.aam", named by "Actor to Agent Map"),
// 2 a Map<String,StyleGuideRef> stream. Every lookup runs over what was read (overrides of each
// entry's guides, actors and agents, actor style guides, references' override steps), then the map is
// unloaded. A fault, a read outside the data, a leak or a hang traps under the sanitizers.
//
// MakeActingMapsSeeds lays seeds with the maps' writers; tests/chore/ActingMapsFuzzReplayTest
// replays them.
#include "tests/common/SceneEngineWorld.h"
#include "tests/chore/ActingFixtures.h"
#include "tools/demo_builder/ActingSource.h"

#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<std::vector<uint8_t>> MakeActingMapsSeeds();

namespace {

constexpr const char* kFuzzOverrideMap = "fuzz.sgm";
constexpr const char* kFuzzActorMap = "fuzz.aam";

bool ActingMapsWorld() {
    SceneEngineWorld& world = GetSceneEngineWorld();
    if (!world.IsStarted())
        return false;
    static SceneEngineWorld* spPrepared = nullptr;
    if (spPrepared != &world) {
        spPrepared = &world;
        world.Memory().SetFile(String("Hero.style"), MakeDemoHeroStyleBytes());
        world.Memory().SetFile(String("Hero-happy.style"), MakeDemoHeroHappyStyleBytes());
    }
    PropertySet* prefs = GameEngine::GetPreferencesSet();
    if (!prefs)
        return false;
    prefs->SetKeyValue(Symbol("Style Guide Override Map"), String(kFuzzOverrideMap));
    prefs->SetKeyValue(Symbol("Actor to Agent Map"), String(kFuzzActorMap));
    return true;
}

void ExerciseOverrides() {
    Handle<StyleGuideMapper> handle{String(kFuzzOverrideMap)};
    StyleGuideMapper* map = handle.Get();
    if (!map)
        return;
    for (const auto& [replaced, replacing] : map->mStyleGuideMap) {
        const Handle<StyleGuide> found = StyleGuideOverrideLookup(replaced);
        if (found.GetHandleObjectInfo() != replacing.GetHandleObjectInfo())
            __builtin_trap(); // the entry answers for its own key
        (void)StyleGuideOverrideLookup(replacing);
        StyleGuideRef ref;
        ref.mhStyleGuide = replaced;
        ref.mPaletteClassUID = 1;
        ref.ApplyOverride();
    }
}

void ExerciseActors() {
    PropertySet* actors = ActorAgentMapper::GetActorAgentMap();
    Set<Symbol> keys;
    actors->GetKeys(keys, true);
    for (const Symbol& key : keys) {
        String agent;
        actors->GetKeyValue(key, agent, true);
        (void)ActorAgentMapper::ActorToAgent(agent);
        (void)ActorAgentMapper::IsActor(agent);
        (void)ActorAgentMapper::FindActorStyleGuide(key, String());
        (void)ActorAgentMapper::FindActorStyleGuide(key, String("happy"));
    }
    if (Handle<ActorAgentMapper> handle = ActorAgentMapper::GetMapperHandle(); ActorAgentMapper* map = handle.Get()) {
        for (const String& actor : map->mActionActors) {
            if (!ActorAgentMapper::IsActionActor(actor))
                __builtin_trap();
        }
    }
}

void ExerciseReferences(const std::vector<uint8_t>& bytes) {
    Map<String, StyleGuideRef> refs;
    if (!ReadActingObject(refs, bytes))
        return;
    for (auto& [name, ref] : refs) {
        (void)ref.GetPaletteClass();
        ref.ApplyOverride();
        StyleGuideRef copy(ref);
        if (!(copy == ref))
            __builtin_trap();
    }
}

void Unload(const char* name) {
    if (ObjectCache* cache = ObjectCache::Get())
        cache->UnloadUnprotected(String(name));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || !ActingMapsWorld())
        return 0;
    const std::vector<uint8_t> rest(data + 1, data + size);
    SceneEngineWorld& world = GetSceneEngineWorld();
    switch (data[0] % 3) {
    case 0:
        world.Memory().SetFile(String(kFuzzOverrideMap), rest);
        ExerciseOverrides();
        Unload(kFuzzOverrideMap);
        break;
    case 1:
        world.Memory().SetFile(String(kFuzzActorMap), rest);
        ExerciseActors();
        Unload(kFuzzActorMap);
        break;
    default:
        ExerciseReferences(rest);
        break;
    }
    ObjectCache::Get()->RemoveCacheOnlyInfos();
    HandleObjectInfo::DeleteUnreferenced();
    return 0;
}

std::vector<std::vector<uint8_t>> MakeActingMapsSeeds() {
    RegisterActingTypesOnce();
    std::vector<std::vector<uint8_t>> seeds;
    auto withForm = [&seeds](uint8_t form, const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> seed(1, form);
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        seeds.push_back(std::move(seed));
    };
    withForm(0, MakeDemoOverrideMapBytes());
    withForm(1, MakeDemoActorMapBytes());
    std::unique_ptr<ObjectCache> cache = ObjectCache::Get() ? nullptr : std::make_unique<ObjectCache>();
    {
        Map<String, StyleGuideRef> refs;
        StyleGuideRef& ref = refs[String("Bob")];
        ref.mhStyleGuide.SetObject(String("Hero.style"));
        ref.mPaletteClassUID = 1;
        ref.mPalettesUsed.Add(true);
        StyleGuideRef& older = refs[String("Carl")];
        older.mhStyleGuide.SetObject(String("Hero-happy.style"));
        older.mPaletteClassIndex = 0;
        withForm(2, WriteActingObject(refs));
    }
    HandleObjectInfo::DeleteUnreferenced();
    return seeds;
}
