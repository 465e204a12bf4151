// Input mapper fuzzer. The first byte picks an edit (which operation, which index: -1, 0, the count,
// a huge one); the rest is served as "f.imap" in the in-memory folder of a headless engine
// (tests/common/SceneEngineWorld.h) whose open scene "hall.scene" holds the agent "Door Left". The mapper is loaded
// through the cache and activated, the edit made, then each mapping's code and kind is queued with the
// agent and without (at finite, NaN and huge positions) and two frames dispatch them; the mapper is
// deactivated and dropped. The globals that would end, reload or save the game are removed first, so that
// a mapped name cannot stop the run. MakeInputMapperSeeds lays seed inputs with the
// demo builder's mapper writer; tests/engine/InputMapperFuzzReplayTest replays them through this entry.
#include "tests/common/SceneEngineWorld.h"

#include "engine/InputMapper.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "script/ScriptRun.h"
#include "tools/demo_builder/InputMapperSource.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

std::vector<std::vector<uint8_t>> MakeInputMapperSeeds();

namespace {

constexpr const char* kMapperName = "f.imap";
constexpr const char* kHallName = "hall.scene";

// The hall scene opened once per world, and the globals cut down; the agent, or null.
Agent* PrepareWorld(SceneEngineWorld& world) {
    static SceneEngineWorld* spPrepared = nullptr;
    if (spPrepared != &world) {
        spPrepared = &world;
        Scene hall;
        hall.SetName(String(kHallName));
        hall.AddAgentInfo(String(kHallName), Handle<PropertySet>(String(SceneEngineWorld::kSceneClassSet)), Vector3(),
                          Quaternion(), false);
        hall.AddAgentInfo(String("Door Left"), Handle<PropertySet>(String(SceneEngineWorld::kClassSet)), Vector3(),
                          Quaternion(), false);
        world.Memory().SetFile(String(kHallName), SceneFuzzSerialize(hall));
        Scene::RequestOpen(String(kHallName), String());
        SceneEngineWorld::Frame();
        ExecuteScriptString(String("for _, k in pairs({'EngineQuit', 'LoadGame', 'NewGame', 'SaveGame',\n"
                                   "  'SaveGameIncremental', 'SceneOpen', 'dofile', 'loadfile', 'require'}) do\n"
                                   "  _G[k] = nil\n"
                                   "end\n"
                                   "function Click_Door_Left(e) clicked = e.agentName .. ' ' .. e.code end\n"
                                   "function Rollover_Door_Left(e) rolled = e.agentName end\n"));
    }
    return Agent::FindAgent(Symbol("Door Left"));
}

void Forget() { SceneEngineWorld::ForgetCached(kMapperName); }

int32_t PickIndex(uint8_t choice, int32_t count) {
    switch (choice & 3) {
    case 0:
        return -1;
    case 1:
        return 0;
    case 2:
        return count;
    default:
        return (choice & 4) ? INT32_MAX : INT32_MIN;
    }
}

void Edit(InputMapper* mapper, uint8_t op) {
    const int32_t index = PickIndex(uint8_t(op >> 3), mapper->mMappedEvents.GetSize());
    switch (op & 7) {
    case 0:
        InputMapper::SetInput(mapper, index, 768);
        break;
    case 1:
        InputMapper::SetEvent(mapper, index, 1);
        break;
    case 2:
        InputMapper::SetControllerOverride(mapper, index, INT32_MIN);
        break;
    case 3:
        InputMapper::SetCallback(mapper, index, String("Click_<AGENT>((x)"));
        break;
    case 4:
        InputMapper::DeleteEvent(mapper, index);
        break;
    case 5:
        InputMapper::AddEvent(mapper, 768, 0, String("Click_<AGENT>"), index);
        break;
    case 6:
        InputMapper::ClearEvents(mapper);
        break;
    default:
        break; // no edit
    }
}

void QueueMappings(const InputMapper& mapper, Agent* agent) {
    const float positions[][2] = {{0.5f, 0.5f}, {std::nanf(""), -std::nanf("")}, {3.0e38f, -INFINITY}};
    int32_t queued = 0;
    for (const InputMapper::EventMapping& mapping : mapper.mMappedEvents) {
        if (++queued > 16)
            break;
        const float* at = positions[queued % 3];
        InputMapper::QueueEvent(mapping.mInputCode, mapping.mEvent, agent, 0, nullptr, at[0], at[1]);
        InputMapper::QueueEvent(mapping.mInputCode, mapping.mEvent, nullptr, -1, nullptr, at[0], at[1]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SceneEngineWorld& world = GetSceneEngineWorld();
    if (!world.IsStarted())
        std::abort(); // nothing would be tested
    Agent* agent = PrepareWorld(world);
    const uint8_t op = size > 0 ? data[0] : 7;
    Forget();
    world.Memory().SetFile(String(kMapperName),
                           size > 1 ? std::vector<uint8_t>(data + 1, data + size) : std::vector<uint8_t>());
    InputMapper::SetEventQueueEnabled(true);
    {
        Handle<InputMapper> handle{String(kMapperName)};
        if (InputMapper* mapper = handle.Get()) {
            InputMapper::SetActive(mapper, true);
            Edit(mapper, op);
            QueueMappings(*mapper, agent);
            SceneEngineWorld::Frame();
            if ((mapper = handle.Get())) {
                QueueMappings(*mapper, agent);
                SceneEngineWorld::Frame();
                InputMapper::SetActive(mapper, false);
            }
        }
    }
    Forget();
    return 0;
}

// ---- Seeds -----------------------------------------------------------------------------------------

namespace {

std::vector<uint8_t> Seed(uint8_t op, const char* source) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!MakeInputMapperBytes(source, bytes, error))
        return {};
    bytes.insert(bytes.begin(), op);
    return bytes;
}

} // namespace

// The demo's pointer mapper, an empty one, a mapper with odd names and overrides, each with a few
// edits; then cuts of the richest.
std::vector<std::vector<uint8_t>> MakeInputMapperSeeds() {
    GetSceneEngineWorld(); // the writer needs the registered types
    const char* demo = "name demo.imap\n768 | 0 | Click_<AGENT>\n800 | 0 | Rollover_<AGENT>\n";
    const char* odd = "768 | 0 | Click_<AGENT>_<AGENT>\n768 | 1 | f(a)(b)\n800 | 0 | Rollover_<AGENT> | 2\n"
                      "65 | 0 | InputMapperActivate | -5\n1024 | 0 |  | 3\n";
    std::vector<std::vector<uint8_t>> seeds;
    for (uint8_t op : {uint8_t(7), uint8_t(0x0B), uint8_t(0x14), uint8_t(0x05), uint8_t(0x23)})
        seeds.push_back(Seed(op, demo));
    seeds.push_back(Seed(7, ""));
    for (uint8_t op : {uint8_t(7), uint8_t(0x0C), uint8_t(0x03)})
        seeds.push_back(Seed(op, odd));
    const std::vector<uint8_t> rich = seeds.back();
    for (size_t cut : {size_t(1), rich.size() / 2, rich.size() - 1})
        seeds.emplace_back(rich.begin(), rich.begin() + std::ptrdiff_t(cut));
    return seeds;
}
