// Acting commands from untrusted bytes: the first byte picks the default actor ("", "Bob", "Ghost",
// "Carl", "Old Man"), the rest is the command text (any bytes, any length). The text is parsed on the
// headless scene engine with the acting-command world of tests/chore/ActingCommandFixtures.h
// (agents "Bob" and "Old Man" in an open scene), every parameter is read as a number, and the
// command's invariants are checked: a broken one traps, as does a fault, a leak or a hang under the
// sanitizers. Guide records the lookups left in the cache go after each input.
//
// MakeActingCommandSeeds lays the language's forms as seeds; tests/chore/ActingCommandFuzzReplayTest
// replays them.
#include "chore/ActingCommand.h"
#include "tests/common/SceneEngineWorld.h"
#include "scene/Agent.h"
#include "tests/chore/ActingCommandFixtures.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

std::vector<std::vector<uint8_t>> MakeActingCommandSeeds();

namespace {

constexpr const char* kActingFuzzScene = "acting.scene";
constexpr const char* kActingFuzzActors[] = {"", "Bob", "Ghost", "Carl", "Old Man"};
constexpr size_t kActingFuzzActorCount = sizeof(kActingFuzzActors) / sizeof(kActingFuzzActors[0]);

// The world's scene with "Bob" and "Old Man", and the acting resources; made once per world.
bool ActingFuzzWorld() {
    SceneEngineWorld& world = GetSceneEngineWorld();
    if (!world.IsStarted())
        return false;
    static SceneEngineWorld* spPrepared = nullptr;
    if (spPrepared == &world)
        return true;
    spPrepared = &world;
    Scene scene;
    scene.SetName(String(kActingFuzzScene));
    scene.AddAgentInfo(String(kActingFuzzScene), Handle<PropertySet>(String(SceneEngineWorld::kSceneClassSet)),
                       Vector3(), Quaternion(), false);
    for (const char* agent : {"Bob", "Old Man"})
        scene.AddAgentInfo(String(agent), Handle<PropertySet>(String(SceneEngineWorld::kClassSet)), Vector3(),
                           Quaternion(), false);
    world.Memory().SetFile(String(kActingFuzzScene), SceneFuzzSerialize(scene));
    Scene::RequestOpen(String(kActingFuzzScene), String());
    SceneEngineWorld::Frame();
    AddActingCommandResources();
    return Agent::FindAgent(Symbol("Old Man")) != nullptr;
}

bool IsKnownParameter(const String& name) {
    for (const char* known :
         {"natlangmod", "palclass", "stylename", "looktarget", "pausetime", "linelength", "aliasid"}) {
        if (name == known)
            return true;
    }
    return false;
}

void CheckCommand(const ActingCommand& command, size_t textLength) {
    if (command.mKind < ActingCommand::eKindPlain || command.mKind > ActingCommand::eKindAlias)
        __builtin_trap();
    if (command.mChannel != ActingCommand::eChannelAct && command.mChannel != ActingCommand::eChannelLook &&
        command.mChannel != ActingCommand::eChannelNone)
        __builtin_trap();
    if (textLength > ActingCommand::kMaxTextLength &&
        (command.mbValid || !command.mParameters.empty() || command.mKind != 0 || command.mChannel != 3))
        __builtin_trap(); // an overlong text is not parsed
    for (const auto& [name, value] : command.mParameters) {
        if (!IsKnownParameter(name))
            __builtin_trap();
        float number = 0.0f;
        if (!command.GetFloat(name, number))
            __builtin_trap();
    }
    // Targets and classes end the walk in an accepting state of their channel.
    const bool look = command.mParameters.count(String("looktarget")) != 0;
    const bool palette = command.mParameters.count(String("palclass")) != 0;
    if ((look || palette) && !command.mbValid)
        __builtin_trap();
    if ((look && command.mChannel != ActingCommand::eChannelLook) ||
        (palette && command.mChannel != ActingCommand::eChannelAct))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!ActingFuzzWorld())
        return 0;
    const String actor(size ? kActingFuzzActors[data[0] % kActingFuzzActorCount] : "");
    const std::string_view bytes(reinterpret_cast<const char*>(data) + (size ? 1 : 0), size ? size - 1 : 0);
    const String text(bytes);
    {
        const ActingCommand command(text, actor);
        CheckCommand(command, bytes.substr(0, bytes.find('\0')).size());
    }
    ObjectCache::Get()->RemoveCacheOnlyInfos();
    HandleObjectInfo::DeleteUnreferenced();
    return 0;
}

// The language's forms and its corner cases, with each actor.
std::vector<std::vector<uint8_t>> MakeActingCommandSeeds() {
    const char* texts[] = {
        "s 2.5",
        "S 3",
        "pause 1.5",
        "immediately",
        "Pause 2",
        "0.00",
        "look at Bob",
        "look at Old Man",
        "hello, look, at, Bob",
        "look cam",
        "stop look",
        "stop act",
        "slightly wave",
        "Very WAVING",
        "Bob happy-wave",
        "bob slightly happy-jump",
        "alias 3",
        "alias",
        " , ,, ",
        "look\tat Old Man",
    };
    std::vector<std::vector<uint8_t>> seeds;
    for (size_t i = 0; i < sizeof(texts) / sizeof(texts[0]); ++i) {
        const std::string_view text(texts[i]);
        std::vector<uint8_t> seed(1, uint8_t(i % kActingFuzzActorCount));
        seed.insert(seed.end(), text.begin(), text.end());
        seeds.push_back(std::move(seed));
    }
    // The longest text that parses, one byte more, and a NUL ending the text early.
    for (size_t length : {ActingCommand::kMaxTextLength, ActingCommand::kMaxTextLength + 1}) {
        std::vector<uint8_t> seed(1, 1);
        const std::string text = "s" + std::string(length - 4, ' ') + "2.5";
        seed.insert(seed.end(), text.begin(), text.end());
        seeds.push_back(std::move(seed));
    }
    const std::string withNul = std::string("stop look", 9) + '\0' + "at Bob";
    std::vector<uint8_t> seed(1, 2);
    seed.insert(seed.end(), withNul.begin(), withNul.end());
    seeds.push_back(std::move(seed));
    return seeds;
}
