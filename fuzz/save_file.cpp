// Save-file fuzzer. The input is served as "slot.save" in the in-memory folder of a headless engine
// (tests/common/SceneEngineWorld.h) that has "world.scene" open with a few agents; the frame's load step then
// takes a load request for it, and the script function GetSaveGameImage (LoadSaveGameImage while no
// script state runs) reads the image that may trail it; it must not raise. A refused
// load must leave the scene open (abort otherwise); an accepted one tears the game down and restarts
// the boot script, after which the scene is opened again for the next input. MakeSaveFileSeeds
// writes seed inputs with WriteSaveGame (save_file_seeds writes them to a folder);
// tests/scene/SaveFileFuzzReplayTest replays them through this entry.
#include "tests/common/SceneEngineWorld.h"

#include "dlg/DlgNode.h"
#include "dlg/DlgVisibilityConditions.h"
#include "engine/SaveGame.h"
#include "meta/ContainerReflection.h"
#include "meta/RuntimePropertySets.h"
#include "meta/ValueTypeReflection.h"
#include "render/K3TextureFile.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "script/ScriptManager.h"
#include "script/vm/VmAux.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

std::vector<std::vector<uint8_t>> MakeSaveFileSeeds();

namespace {

const char* const kWorldScene = "world.scene";
const char* const kAgentNames[] = {"Crate", "Lamp", "Rider"};

// The open scene every input starts from; the boot script has run when the state was restarted.
bool EnsureWorldOpen(SceneEngineWorld& world) {
    if (Scene::FindOpenScene(String(kWorldScene)))
        return true;
    if (!world.Memory().GetFile(String(kWorldScene))) {
        Scene scene;
        scene.SetName(String(kWorldScene));
        for (const char* name : kAgentNames)
            scene.AddAgentInfo(String(name), Handle<PropertySet>(String(SceneEngineWorld::kClassSet)), Vector3(),
                               Quaternion(), false);
        world.Memory().SetFile(String(kWorldScene), SceneFuzzSerialize(scene));
    }
    if (!GetScriptState())
        SceneEngineWorld::Frame();
    Scene::RequestOpen(String(kWorldScene), String());
    Scene::UpdateScenes();
    return Scene::FindOpenScene(String(kWorldScene)) != nullptr;
}

// The image through the scripts' reader when a script state runs, else directly.
void ReadSaveImage() {
    lua_State* L = GetScriptState();
    if (!L) {
        LoadSaveGameImage(String("slot"));
        return;
    }
    const int top = lua_gettop(L);
    lua_getglobal(L, "GetSaveGameImage");
    if (!lua_isfunction(L, -1))
        std::abort(); // the function is registered at every start
    lua_pushstring(L, "slot");
    if (lua_pcall(L, 1, 1, 0) != 0)
        std::abort(); // script functions never raise
    lua_settop(L, top);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SceneEngineWorld& world = GetSceneEngineWorld();
    if (!world.IsStarted() || !EnsureWorldOpen(world))
        std::abort(); // nothing would be tested
    world.Memory().SetFile(String("slot.save"), data, size);
    RequestSaveGameLoad(String("slot.save"));
    const bool loaded = ProcessPendingSaveGameLoad();
    if (!loaded && !Scene::FindOpenScene(String(kWorldScene)))
        std::abort(); // a refused load tore the game down
    ReadSaveImage();
    if (loaded) {
        SceneEngineWorld::Frame(); // the restarted state runs the saved script
        EnsureWorldOpen(world);
    }
    return 0;
}

// ---- Seeds -----------------------------------------------------------------------------------------

namespace {

std::vector<uint8_t> ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The save WriteSaveGame makes of the current game.
std::vector<uint8_t> WriteSlot(SceneEngineWorld& world) {
    if (!WriteSaveGame(String("slot")))
        return {};
    std::vector<uint8_t> bytes = ReadWhole(world.UserPath("slot.save"));
    std::remove(world.UserPath("slot.save").c_str());
    return bytes;
}

void AppendU32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(value >> (8 * i)));
}

// The save followed by a 2x1 RGB565 image and the trailer naming it.
std::vector<uint8_t> WithImage(const std::vector<uint8_t>& save) {
    const std::vector<uint8_t> texture =
        MakeTextureFileBytes(MakeRgb565TextureContents(String("slot"), 2, 1, {0xF800, 0x001F}));
    std::vector<uint8_t> bytes = save;
    bytes.insert(bytes.end(), texture.begin(), texture.end());
    AppendU32(bytes, uint32_t(save.size()));
    AppendU32(bytes, SaveGame::kImageTag);
    return bytes;
}

void Place(const char* name, const Vector3& position) {
    if (Agent* agent = Agent::FindAgent(Symbol(name))) {
        agent->GetNode()->mLocalXform.mTrans = position;
        agent->GetNode()->Invalidate();
    }
}

} // namespace

// An untouched game, one with moved, attached and hidden agents, a run-time set of three keys and a
// dialog graph's state set, the latter with an image, and cuts through the record, the sets and the
// filler.
std::vector<std::vector<uint8_t>> MakeSaveFileSeeds() {
    SceneEngineWorld& world = GetSceneEngineWorld();
    std::vector<std::vector<uint8_t>> seeds;
    if (!world.IsStarted() || !EnsureWorldOpen(world))
        return seeds;
    seeds.push_back(WriteSlot(world));

    Place("Crate", Vector3{3, 0, 0});
    Place("Lamp", Vector3{0, 2, 0});
    Agent* rider = Agent::FindAgent(Symbol("Rider"));
    Agent* crate = Agent::FindAgent(Symbol("Crate"));
    if (rider && crate)
        rider->GetNode()->AttachTo(crate->GetNode(), false);
    if (Agent* lamp = Agent::FindAgent(Symbol("Lamp")))
        lamp->SetVisible(false);
    Handle<PropertySet> state = GetOrCreateRuntimePropertySet(String("fuzz_state.prop"));
    if (PropertySet* set = state.Get()) {
        set->SetKeyValue(Symbol("Health"), int32_t(5));
        set->SetKeyValue(Symbol("Speed"), 2.5f);
        set->SetKeyValue(Symbol("Name"), String("a name longer than the inline buffer"));
    }
    // A dialog graph's state set as runs leave it, with both kinds of state value: the execution
    // counts by node id and a node's dies-off flag under its kind-256 key.
    Handle<PropertySet> dlgState = GetOrCreateRuntimePropertySet(String(DlgContext::kStateSetName));
    if (PropertySet* set = dlgState.Get()) {
        Map<DlgObjID, int32_t, DlgObjIDLess> counts;
        counts[DlgObjID(Symbol("world.dlog:Intro"))] = 1;
        counts[DlgObjID(Symbol("world.dlog:Once"))] = 2;
        set->SetKeyValue(Symbol("id_execution_count_map"), counts);
        DlgStatePropKeyOwner once;
        DlgVisibilityConditionsOwnerInstance::RegisterDiedOffKey(once, DlgObjID(Symbol("world.dlog:Once")).GetValue());
        set->SetKeyValue(once.GetKey(DlgVisibilityConditionsOwnerInstance::kDiedOffKeyKind), true);
    }
    PropertySet::ProcessPendingCallbacks();
    const std::vector<uint8_t> moved = WriteSlot(world);
    seeds.push_back(moved);
    seeds.push_back(WithImage(moved));
    for (size_t cut : {size_t(16), moved.size() / 2, moved.size() - SaveGame::kFillerBytes - 4, moved.size() - 1})
        if (cut < moved.size())
            seeds.emplace_back(moved.begin(), moved.begin() + std::ptrdiff_t(cut));

    // Back to the scene as it opens, for the inputs that follow.
    if (rider)
        rider->GetNode()->Detach(false);
    RemoveAllScenes();
    EnsureWorldOpen(world);
    return seeds;
}
