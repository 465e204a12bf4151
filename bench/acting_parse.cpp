// Acting commands on the headless engine: 50 agents in an open scene ("Agent0" …), an actor map of
// 50 actors ("Actor0" … → "Agent0" …) and 10 guides in the cache ("Actor0.style" … "Actor4.style"
// and "Actor0-happy.style" … "Actor4-happy.style", five classes each), named by the preferences.
//
// (a) 1,000 commands of the language's forms (silent lines, pauses, looks at actors, agents and the
// camera, palette classes with and without modifiers and the dash form, stops, aliases, words that
// fit nowhere), default actors Actor0 … Actor4. Anchor: the same tokenising and phrase walk over a
// table machine, its classifier made of std::unordered_map lookups in the same order (actors,
// agents, keywords, number, the guide's classes). Target: at most 3x.
//
// (b) ActorAgentMapper::ActorToAgent and IsActor for 200 actors. Anchor: a preference read and one
// std::unordered_map lookup per call. Target: at most 2x.
#include "EngineVsAnchor.h"
#include "SceneBenchSupport.h"
#include "chore/ActingCommand.h"
#include "chore/ActingPaletteClass.h"
#include "chore/ActorAgentMapper.h"
#include "chore/StyleGuide.h"
#include "chore/StyleGuideMapper.h"
#include "core/Thread.h"
#include "engine/GameEngine.h"
#include "meta/PropertySet.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Times two features of the acting code against plain standard-library counterparts. World()
// builds the scene, actor map, guides and preferences once, on the first benchmark that asks, and
// a benchmark skips itself if that setup did not succeed. The parse pair runs the same command
// list through ActingCommand and through AnchorParser, a small state machine; the lookup pair
// sends the same names through ActorAgentMapper and through a hash map. Inputs are converted
// before the timed loops, so only parsing or lookup is measured. main has to prepare the main
// thread before the run and take the scenes down after it.
constexpr int kAgents = 50;
constexpr int kGuideActors = 5;
constexpr int kCommands = 1000;
constexpr int kLookupActors = 200;
constexpr const char* kScene = "bench_acting.scene";
// MakeCommands picks from this array with i % 5, so the two have to change together.
constexpr const char* kClasses[] = {"wave", "nod", "shrug", "smile", "frown"};

std::string Actor(int i) { return "Actor" + std::to_string(i); }
std::string LowerCase(std::string text) {
    // The cast matters because tolower is undefined for a negative char.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

template <class T>
void AddToCache(const std::string& name, T* object) {
    // The objects are found later by name, through preferences and handles, so the entry is marked
    // non-purgable to stay available for the whole run.
    ObjectCache::Get()->AddObject(String(name.c_str()), object, ::GetTypeDescription<T>())->SetNonPurgable(true);
}

StyleGuide* MakeGuide() {
    auto* guide = new StyleGuide();
    for (const char* name : kClasses) {
        ActingPaletteClass* paletteClass = guide->AddPaletteClass(true);
        paletteClass->mName = String(name);
        // The ending is simply appended, giving "waveing" and not "waving". MakeCommands and the
        // anchor's table append it in the same way, and a class would go unrecognised if one of
        // the three spelled it differently.
        paletteClass->mAlternateNames.Add(String((std::string(name) + "ing").c_str()));
    }
    return guide;
}

// The commands: one of each form per row of 20, actors and agents rotating.
std::vector<std::pair<std::string, std::string>> MakeCommands() {
    std::vector<std::pair<std::string, std::string>> commands;
    // Each pass adds 20 forms, so 50 passes give the 1,000 commands.
    for (int i = 0; commands.size() < size_t(kCommands); ++i) {
        const std::string actor = Actor(i % kGuideActors);
        // 7 and 3 share no factor with 50, so the 50 rows name each of the 50 actors and each of
        // the 50 agents once. Row 8 has default actor Actor3, other actor Actor6, agent number 24
        // and class "smile".
        const std::string other = Actor((i * 7) % kAgents);
        const std::string agent = BenchAgentName((i * 3) % kAgents);
        const std::string klass = kClasses[i % 5];
        const std::string forms[] = {
            "s 2.5",
            "S " + std::to_string(i % 9 + 1),
            "pause 1.5",
            "immediately",
            "look at " + other,
            "look towards " + agent,
            "look cam",
            other + " look at " + agent,
            "slightly " + klass,
            "Very " + klass + "ing",
            klass,
            "act " + klass,
            "happy-" + klass,
            "stop look",
            "stop act",
            "stop",
            "alias " + std::to_string(i),
            "hello, look, at, " + agent,
            "well then, " + klass,
            "0.00",
        };
        // The default actor travels beside the text because a command need not name one; only the
        // form starting with another actor replaces it.
        for (const std::string& form : forms)
            commands.emplace_back(form, actor);
    }
    // Trims a surplus if the number of forms stops dividing kCommands evenly.
    commands.resize(size_t(kCommands));
    return commands;
}

// mbReady stays false on every early return of the setup, and that is what makes the benchmarks
// skip.
struct ActingWorld {
    std::vector<std::pair<std::string, std::string>> mCommands;
    bool mbReady = false;
};

ActingWorld& World() {
    // The static initialiser runs once, whichever benchmark comes first. All callers fetch the
    // world before their timed loop, so the setup cost is not measured.
    static ActingWorld sWorld = [] {
        ActingWorld world;
        if (!GetSceneEngineWorld().IsStarted())
            return world;
        GetBenchScene(kScene, kAgents);
        if (!OpenBenchScene(kScene))
            return world;
        auto* actors = new ActorAgentMapper();
        // 200 actors share 50 agents, four to an agent: Actor3, Actor53, Actor103 and Actor153 all
        // map to agent number 3.
        for (int i = 0; i < kLookupActors; ++i)
            actors->mActorAgentMap.SetKeyValue(Symbol(Actor(i).c_str()), String(BenchAgentName(i % kAgents).c_str()));
        AddToCache("bench.aam", actors);
        for (int i = 0; i < kGuideActors; ++i) {
            // The cache names carry meaning: the actor's name gives the plain guide, and a
            // "-happy" suffix gives the one that "happy-wave" refers to.
            AddToCache(Actor(i) + ".style", MakeGuide());
            AddToCache(Actor(i) + "-happy.style", MakeGuide());
        }
        auto* overrides = new StyleGuideMapper();
        // The key is none of the guides cached above, so the override map has an entry without
        // naming a guide the commands rely on.
        overrides->mStyleGuideMap[Handle<StyleGuide>("Nobody.style")] = Handle<StyleGuide>("Actor0.style");
        AddToCache("bench.sgm", overrides);
        PropertySet* prefs = GameEngine::GetPreferencesSet();
        // The preferences hold names, not objects, so these strings must equal the names given to
        // AddToCache. LookupAnchor reads the first of these keys too.
        prefs->SetKeyValue(Symbol("Actor to Agent Map"), String("bench.aam"));
        prefs->SetKeyValue(Symbol("Style Guide Override Map"), String("bench.sgm"));
        world.mCommands = MakeCommands();
        // Every form parses as the language says before anything is timed.
        const ActingCommand probe(String("Actor3 slightly happy-nod"), String("Actor0"));
        // The probe combines an actor prefix, a modifier and a dash class in one command. Validity
        // alone would not show that the class was recognised, so the palclass parameter is checked
        // as well. Asking for Actor199, the last one mapped, shows that the actor map is reached
        // through its preference.
        world.mbReady = probe.mbValid && probe.mParameters.count(String("palclass")) != 0 &&
                        ActorAgentMapper::IsActor(String(Actor(kLookupActors - 1).c_str()));
        return world;
    }();
    return sWorld;
}

// ---- (a) Parsing ------------------------------------------------------------------------------------

void ParseEngine(benchmark::State& state) {
    ActingWorld& world = World();
    if (!world.mbReady) {
        state.SkipWithError("the acting world was not made");
        return;
    }
    // Converting to String here keeps that cost out of the timed loop.
    std::vector<std::pair<String, String>> commands;
    for (const auto& [text, actor] : world.mCommands)
        commands.emplace_back(String(text.c_str()), String(actor.c_str()));
    int32_t valid = 0;
    for (auto _ : state) {
        for (const auto& [text, actor] : commands) {
            ActingCommand command(text, actor);
            // Adding up the flags gives every parse a result that is used; DoNotOptimize then
            // keeps the sum itself alive.
            valid += command.mbValid;
        }
    }
    benchmark::DoNotOptimize(valid);
}

// The anchor's machine: the same states, transitions and actions, over standard containers.
class AnchorParser {
public:
    // Actor, agent and guide names are stored in lower case because Classify looks up the lowered
    // word. The tables are filled once and the parser is then reused for all commands.
    AnchorParser() {
        for (int i = 0; i < kLookupActors; ++i)
            mActors.insert(LowerCase(Actor(i)));
        for (int i = 0; i < kAgents; ++i)
            mAgents.insert(LowerCase(BenchAgentName(i)));
        // Several words share one class, so the transition table needs a single row for "look" and
        // "looking". The words "pause", "immediately", "alias" and "cam" are absent because
        // Classify returns an unknown word as its own class, which the transitions name directly.
        // Those four therefore match only in lower case, while "S" still finds "silent".
        const char* keywords[][2] = {{"look", "look"},           {"looking", "look"},    {"act", "act"},
                                     {"acting", "act"},          {"stop", "stop"},       {"s", "silent"},
                                     {"slightly", "natlangmod"}, {"very", "natlangmod"}, {"at", "preposition"},
                                     {"towards", "preposition"}, {"in", "preposition"},  {"on", "preposition"}};
        for (const auto& keyword : keywords)
            mKeywords.emplace(keyword[0], keyword[1]);
        for (int i = 0; i < kGuideActors; ++i) {
            // Every guide maps both spellings to the base name: under "actor0-happy", "wave" and
            // "waveing" both lead to "wave".
            for (const std::string& guide : {LowerCase(Actor(i)), LowerCase(Actor(i)) + "-happy"}) {
                for (const char* name : kClasses) {
                    mClasses[guide].emplace(name, name);
                    mClasses[guide].emplace(std::string(name) + "ing", name);
                }
            }
        }
        // Each row reads: current state, class of the word, next state. A pair that is not listed
        // rejects the word and leaves the state as it was.
        const char* transitions[][3] = {{"START", "actor", "ACTOR"},
                                        {"START", "look", "LOOK"},
                                        {"START", "act", "ACT"},
                                        {"START", "palclass", "PALCLASS"},
                                        {"START", "stop", "STOP"},
                                        {"START", "natlangmod", "NATLANGMOD"},
                                        {"START", "pause", "PAUSE"},
                                        {"START", "immediately", "IMMEDIATELY"},
                                        {"START", "silent", "SILENT"},
                                        {"START", "alias", "ALIAS"},
                                        {"PAUSE", "float", "PAUSETIME"},
                                        {"SILENT", "float", "LINELENGTH"},
                                        {"ACTOR", "look", "LOOK"},
                                        {"ACTOR", "act", "ACT"},
                                        {"ACTOR", "palclass", "PALCLASS"},
                                        {"ACTOR", "stop", "STOP"},
                                        {"ACTOR", "natlangmod", "NATLANGMOD"},
                                        {"LOOK", "preposition", "LOOKPREPOSITION"},
                                        {"LOOK", "agent", "LOOKTARGET"},
                                        {"LOOK", "actor", "LOOKTARGET"},
                                        {"LOOK", "cam", "LOOKTARGET"},
                                        {"ACT", "natlangmod", "NATLANGMOD"},
                                        {"ACT", "palclass", "PALCLASS"},
                                        {"STOP", "look", "STOPLOOK"},
                                        {"STOP", "act", "STOPACT"},
                                        {"STOP", "palclass", "PALCLASS"},
                                        {"STOP", "natlangmod", "NATLANGMOD"},
                                        {"STOPLOOK", "preposition", "LOOKPREPOSITION"},
                                        {"STOPLOOK", "agent", "LOOKTARGET"},
                                        {"STOPLOOK", "actor", "LOOKTARGET"},
                                        {"STOPLOOK", "cam", "LOOKTARGET"},
                                        {"STOPACT", "natlangmod", "NATLANGMOD"},
                                        {"STOPACT", "palclass", "PALCLASS"},
                                        {"LOOKPREPOSITION", "agent", "LOOKTARGET"},
                                        {"LOOKPREPOSITION", "actor", "LOOKTARGET"},
                                        {"LOOKPREPOSITION", "cam", "LOOKTARGET"},
                                        {"NATLANGMOD", "palclass", "MODPALCLASS"},
                                        {"ALIAS", "float", "ALIASID"}};
        for (const auto& row : transitions)
            mTransitions[row[0]][row[1]] = row[2];
        // A command may end only in these states. "stop" is complete by itself, but "look at" ends
        // in LOOKPREPOSITION and "alias" in ALIAS, so both are invalid.
        for (const char* accepting : {"STOP", "PAUSE", "SILENT", "STOPLOOK", "STOPACT", "PALCLASS", "LOOKTARGET",
                                      "MODPALCLASS", "PAUSETIME", "IMMEDIATELY", "LINELENGTH", "ALIASID"})
            mAccepting.insert(accepting);
    }

    // mChannel keeps 3 unless a look sets 1 or an act or palette class sets 0. mKind is 0 for a
    // plain command, 1 for stop, 2 for pause and immediately, 3 for silent and 4 for alias.
    struct Result {
        std::map<std::string, std::string> mParameters;
        std::string mActor;
        int mChannel = 3;
        int mKind = 0;
        bool mbValid = false;
    };

    bool Parse(std::string_view text, const std::string& actor, Result& result) {
        // The caller passes the same Result for every command, so parameters of the previous one
        // must be cleared first.
        result = Result();
        result.mActor = actor;
        // Classify and Enter reach the result through this pointer. It is not owned, and each call
        // sets it again.
        mpResult = &result;
        mState = "START";
        std::vector<std::string> pending;
        size_t position = 0;
        while (position < text.size()) {
            const size_t start = text.find_first_not_of(", ", position);
            // Only separators are left, as after a trailing comma.
            if (start == std::string_view::npos)
                break;
            // Without a further separator the search gives npos, the largest size_t, and min turns
            // it into the end of the text.
            const size_t end = std::min(text.find_first_of(", ", start), text.size());
            position = end;
            const std::string token(text.substr(start, end - start));
            bool accepted = Step(token);
            // A rejected word may be the start of a longer phrase. The new token is tried alone,
            // then appended to each waiting phrase, oldest first. For "a b c" with nothing
            // accepted, the last round tries "c", "a b c" and "b c".
            for (size_t i = 0; !accepted && i < pending.size(); ++i) {
                pending[i] += ' ';
                pending[i] += token;
                accepted = Step(pending[i]);
            }
            // Once something fits, the waiting words are dropped. In "well then, wave" the phrases
            // "well then" and "then" are discarded when "wave" is accepted.
            if (accepted)
                pending.clear();
            else
                pending.push_back(token);
        }
        // Only the final state counts, so words that fit nowhere do not make a command invalid:
        // "hello, look, at, Agent0" still ends in LOOKTARGET.
        result.mbValid = mAccepting.count(mState) != 0;
        return result.mbValid;
    }

private:
    // The class of a word: actors, agents, keywords, number, the guide's classes, in that order.
    std::string Classify(const std::string& word) {
        const std::string lower = LowerCase(word);
        // The order decides ties: a word that is both an actor and a palette class counts as an
        // actor.
        if (mActors.count(lower))
            return "actor";
        if (mAgents.count(lower))
            return "agent";
        if (auto keyword = mKeywords.find(lower); keyword != mKeywords.end())
            return keyword->second;
        // strtod yields 0 for text that is no number, so a zero is accepted only in the three
        // spellings listed below. "0.00" is not among them; it becomes its own class, fits no
        // transition and leaves the command in START, invalid.
        const double number = std::strtod(word.c_str(), nullptr);
        if (number < -1e-6 || number > 1e-6 || word == "0" || word == ".0" || word == "0.0")
            return "float";
        if (!mpResult->mActor.empty()) {
            std::string guide = LowerCase(mpResult->mActor);
            std::string name = lower;
            // For Actor0, "happy-wave" is split at the first dash into guide "actor0-happy" and
            // class "wave".
            if (const size_t dash = lower.find('-'); dash != std::string::npos) {
                guide += "-" + lower.substr(0, dash);
                name = lower.substr(dash + 1);
            }
            auto classes = mClasses.find(guide);
            if (classes != mClasses.end() && classes->second.count(name))
                return "palclass";
        }
        // Lets the transitions match bare words such as "pause"; other unknown words find no row
        // and are rejected.
        return word;
    }

    bool Step(const std::string& word) {
        // A state without outgoing rows, such as LOOKTARGET, gets an empty entry here, so every
        // further word is rejected.
        auto& from = mTransitions[mState];
        auto target = from.find(Classify(word));
        if (target == from.end())
            return false;
        // The state has to change before Enter, which chooses its action by the state just
        // reached.
        mState = target->second;
        Enter(word);
        return true;
    }

    void Enter(const std::string& word) {
        Result& r = *mpResult;
        if (mState == "ACTOR") {
            // From here on the named actor replaces the default, so palette classes later in the
            // command are looked up in that actor's guide.
            r.mActor = word;
            std::transform(r.mActor.begin(), r.mActor.end(), r.mActor.begin(), ::toupper);
        } else if (mState == "LOOK" || mState == "STOPLOOK") {
            r.mChannel = 1;
        } else if (mState == "ACT" || mState == "STOPACT") {
            r.mChannel = 0;
        } else if (mState == "STOP" || mState == "PAUSE" || mState == "SILENT" || mState == "ALIAS") {
            // The kind survives later states: "stop look" keeps kind 1 from STOP and gets channel
            // 1 from STOPLOOK.
            r.mKind = mState == "STOP" ? 1 : mState == "PAUSE" ? 2 : mState == "SILENT" ? 3 : 4;
        } else if (mState == "NATLANGMOD") {
            r.mParameters["natlangmod"] = LowerCase(word);
        } else if (mState == "PALCLASS" || mState == "MODPALCLASS") {
            r.mChannel = 0;
            std::string value = word;
            // Stores the base name, so "waveing" becomes "wave". The lookup uses the actor's plain
            // guide, where a dash form is not found, so "happy-wave" is kept whole.
            if (auto classes = mClasses.find(LowerCase(r.mActor)); classes != mClasses.end()) {
                if (auto found = classes->second.find(LowerCase(word)); found != classes->second.end())
                    value = found->second;
            }
            r.mParameters["palclass"] = value;
            r.mParameters["stylename"] = "";
        } else if (mState == "LOOKTARGET") {
            std::string target = word;
            // An actor target is stored in upper case, "Actor7" as "ACTOR7"; an agent or "cam"
            // stays as written.
            if (mActors.count(LowerCase(word)))
                std::transform(target.begin(), target.end(), target.begin(), ::toupper);
            r.mParameters["looktarget"] = target;
        } else if (mState == "PAUSETIME" || mState == "LINELENGTH" || mState == "ALIASID") {
            r.mParameters[mState == "PAUSETIME"    ? "pausetime"
                          : mState == "LINELENGTH" ? "linelength"
                                                   : "aliasid"] = word;
        } else if (mState == "IMMEDIATELY") {
            // Gives the same kind and pause time as "pause 0".
            r.mKind = 2;
            r.mParameters["pausetime"] = "0";
        }
    }

    std::unordered_set<std::string> mActors;
    std::unordered_set<std::string> mAgents;
    std::unordered_map<std::string, std::string> mKeywords;
    // Guide name, then class word, then base class name.
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> mClasses;
    // State, then word class, then next state.
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> mTransitions;
    std::unordered_set<std::string> mAccepting;
    std::string mState;
    Result* mpResult = nullptr;
};

void ParseAnchor(benchmark::State& state) {
    ActingWorld& world = World();
    if (!world.mbReady) {
        state.SkipWithError("the acting world was not made");
        return;
    }
    // Built before timing, so filling the tables is not measured.
    AnchorParser parser;
    int32_t valid = 0;
    AnchorParser::Result result;
    for (auto _ : state) {
        for (const auto& [text, actor] : world.mCommands)
            valid += parser.Parse(text, actor, result);
    }
    benchmark::DoNotOptimize(valid);
}

// ---- (b) Actor lookups ------------------------------------------------------------------------------

std::vector<String> LookupNames() {
    std::vector<String> names;
    for (int i = 0; i < kLookupActors; ++i)
        names.emplace_back(Actor(i).c_str());
    return names;
}

void LookupEngine(benchmark::State& state) {
    if (!World().mbReady) {
        state.SkipWithError("the acting world was not made");
        return;
    }
    const std::vector<String> names = LookupNames();
    size_t found = 0;
    for (auto _ : state) {
        for (const String& name : names) {
            // Both results go into the sum, so neither call is without use.
            found += ActorAgentMapper::ActorToAgent(name).size();
            found += ActorAgentMapper::IsActor(name);
        }
    }
    benchmark::DoNotOptimize(found);
}

void LookupAnchor(benchmark::State& state) {
    if (!World().mbReady) {
        state.SkipWithError("the acting world was not made");
        return;
    }
    const std::vector<String> names = LookupNames();
    std::unordered_map<std::string, std::string> map;
    // The same 200 pairs as the engine's actor map, with lowered keys.
    for (int i = 0; i < kLookupActors; ++i)
        map.emplace(LowerCase(Actor(i)), BenchAgentName(i % kAgents));
    PropertySet* prefs = GameEngine::GetPreferencesSet();
    const Symbol key("Actor to Agent Map");
    size_t found = 0;
    for (auto _ : state) {
        for (const String& name : names) {
            for (int call = 0; call < 2; ++call) { // ActorToAgent, then IsActor
                String mapName;
                // The name is read again for each call and then not used to choose a map; the read
                // stands for the cost of finding the map through the preference.
                prefs->GetKeyValue(key, mapName);
                auto entry = map.find(LowerCase(std::string(name.c_str())));
                // The first call adds the agent name's length and the second adds 1 for a hit,
                // matching what LookupEngine sums.
                found += call == 0 ? (entry != map.end() ? entry->second.size() : 0) : entry != map.end();
            }
        }
    }
    benchmark::DoNotOptimize(found);
}

// The part before the slash is the key under which main stores the target.
BENCHMARK(ParseEngine)->Name("ActingParse1000/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(ParseAnchor)->Name("ActingParse1000/anchor")->Unit(benchmark::kMicrosecond);
BENCHMARK(LookupEngine)->Name("ActorLookups200/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(LookupAnchor)->Name("ActorLookups200/anchor")->Unit(benchmark::kMicrosecond);

} // namespace

// The targets are set before the run that reports them. Scenes are removed before the engine world
// they were opened in is shut down, and the run's result becomes the exit code.
int main(int argc, char** argv) {
    InitializeMainThread();
    EngineVsAnchorReporter::Targets()["ActingParse1000"] = "<= 3x";
    EngineVsAnchorReporter::Targets()["ActorLookups200"] = "<= 2x";
    const int result = RunEngineVsAnchor(argc, argv);
    RemoveAllScenes();
    ShutdownSceneEngineWorld();
    return result;
}
