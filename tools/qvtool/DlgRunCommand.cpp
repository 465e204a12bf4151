// qvtool dlg-run: a dialog graph run on a headless engine, frame by frame.
//   dlg-run --home DIR [--scene S] [--start OBJECT] [--frames N] [--choose N@F]... [--passes K]
//           [--seed S] [--time-scale X] [--logic KEY=VALUE]... [--state-out FILE] DLOG
// DIR is a pack folder as for chore-play. The engine starts on a virtual clock (60 frames a second)
// without its boot script and without drawing; the dialog-graph system is switched on when the pack
// leaves it off. SCENE, when given, opens first. The run starts at OBJECT (a node or child, by name
// or "dlg_id: <id>"; default the first node of the first folder's first chain) in execute mode, and
// each frame prints the node begins and ends (kind, name Symbol in hex, id text, count) and the
// dialog begin and end; console lines (the "Dlg System" ones among them) go to stderr. Frames stop
// when the run has ended or after --frames (default 600, per pass). Exit codes: 0 ended, 1 nothing
// ran (the engine, scene, graph or start did not come up) or the frames ran out, 2 bad arguments.
//
// Choices: each offer prints "choices f=F [n] dlg_id: <choice> input=I text="..."" (n counting the
// entries picked by input) or "choices f=F [t] dlg_id: <choice> timed=SECONDS text="..."", each take
// "take f=F dlg_id: <choice>". --choose N@F picks the N-th entry picked by input (DlgSelectChoice)
// before frame F (frames count on across passes). --passes K runs the graph K times, one after the
// other, sharing "all_dlg_state.prop"; --state-out writes that set to FILE at the end. --seed seeds
// the random draws (shuffles), --time-scale sets the game's time scale (above 0, at most 10),
// --logic sets a game-logic key ("true"/"false" bools, whole numbers ints, else Strings).
#include "tools/qvtool/QvToolCommands.h"
#include "tools/qvtool/QvToolHeadlessEngine.h"

#include "core/Callbacks/FunctionImpl.h"
#include "dlg/Dlg.h"
#include "dlg/DlgInstance.h"
#include "dlg/DlgNodeCallbacks.h"
#include "dlg/DlgNodeChoices.h"
#include "core/FrameClock.h"
#include "core/RandomSource.h"
#include "meta/GameLogic.h"
#include "tools/demo_builder/DemoBuilder.h"
#include "scene/Scene.h"
#include "script/DlgServices.h"
#include "script/ScriptManager.h"
#include "script/ScriptRun.h"

#include <cinttypes>
#include <climits>
#include <cmath>
#include <set>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

namespace {

struct DlgRunChoose {
    int32_t mEntry = 1; // from 1
    int32_t mFrame = 1;
};

struct DlgRunOptions {
    const char* mpHome = nullptr;
    const char* mpScene = nullptr;
    const char* mpStart = nullptr;
    const char* mpDlog = nullptr;
    const char* mpStateOut = nullptr;
    int32_t mFrames = 600;
    int32_t mPasses = 1;
    bool mbSeed = false;
    uint32_t mSeed = 0;
    float mTimeScale = 1.0f;
    std::vector<DlgRunChoose> mChoose;
    std::vector<std::pair<std::string, std::string>> mLogic;
};

bool ParseWhole(const char* text, long low, long high, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && errno == 0 && value >= low && value <= high;
}

// "N@F": entry N (from 1) before frame F (from 1).
bool ParseChoose(const char* text, DlgRunChoose& choose) {
    const char* at = std::strchr(text, '@');
    if (!at)
        return false;
    long entry = 0, frame = 0;
    const std::string first(text, size_t(at - text));
    if (!ParseWhole(first.c_str(), 1, 1000, entry) || !ParseWhole(at + 1, 1, 100000000, frame))
        return false;
    choose.mEntry = int32_t(entry);
    choose.mFrame = int32_t(frame);
    return true;
}

bool ParseDlgRunOptions(int argc, char** argv, DlgRunOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        long whole = 0;
        if (std::strcmp(argv[i], "--choose") == 0 && hasValue) {
            DlgRunChoose choose;
            if (!ParseChoose(argv[++i], choose))
                return false;
            options.mChoose.push_back(choose);
        } else if (std::strcmp(argv[i], "--passes") == 0 && hasValue) {
            if (!ParseWhole(argv[++i], 1, 10000, whole))
                return false;
            options.mPasses = int32_t(whole);
        } else if (std::strcmp(argv[i], "--seed") == 0 && hasValue) {
            if (!ParseWhole(argv[++i], 0, long(UINT32_MAX >> 1), whole))
                return false;
            options.mbSeed = true;
            options.mSeed = uint32_t(whole);
        } else if (std::strcmp(argv[i], "--time-scale") == 0 && hasValue) {
            char* end = nullptr;
            const char* text = argv[++i];
            const float scale = std::strtof(text, &end);
            if (end == text || *end != '\0' || !std::isfinite(scale) || scale <= 0.0f ||
                scale > FrameClock::kMaxTimeScale)
                return false;
            options.mTimeScale = scale;
        } else if (std::strcmp(argv[i], "--logic") == 0 && hasValue) {
            const std::string text = argv[++i];
            const size_t equals = text.find('=');
            if (equals == std::string::npos || equals == 0 || equals + 1 == text.size())
                return false;
            options.mLogic.emplace_back(text.substr(0, equals), text.substr(equals + 1));
        } else if (std::strcmp(argv[i], "--state-out") == 0 && hasValue) {
            options.mpStateOut = argv[++i];
        } else if (std::strcmp(argv[i], "--home") == 0 && hasValue) {
            options.mpHome = argv[++i];
        } else if (std::strcmp(argv[i], "--scene") == 0 && hasValue) {
            options.mpScene = argv[++i];
        } else if (std::strcmp(argv[i], "--start") == 0 && hasValue) {
            options.mpStart = argv[++i];
        } else if (std::strcmp(argv[i], "--frames") == 0 && hasValue) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || value < 1 || value > 1000000)
                return false;
            options.mFrames = int32_t(value);
        } else if (argv[i][0] == '-' || options.mpDlog) {
            return false;
        } else {
            options.mpDlog = argv[i];
        }
    }
    return options.mpHome && options.mpDlog;
}

// Events gather in a script table (node callbacks are script calls) and are printed per frame.
constexpr const char* kHooks = "__dlgrun = {} "
                               "function __DlgRunBegin(d, id, inst, count) "
                               "table.insert(__dlgrun, 'begin|' .. d .. '|' .. id .. '|' .. count) end "
                               "function __DlgRunEnd(d, id, inst, count) "
                               "table.insert(__dlgrun, 'end|' .. d .. '|' .. id .. '|' .. count) end "
                               "function __DlgRunTake(d, id, inst, count) "
                               "table.insert(__dlgrun, 'take|' .. id) end";

void OnDialogBegin(int32_t id) {
    ExecuteScriptString(String(("table.insert(__dlgrun, 'dialog|" + std::to_string(id) + " begins')").c_str()));
}
void OnDialogEnd(int32_t id) {
    ExecuteScriptString(String(("table.insert(__dlgrun, 'dialog|" + std::to_string(id) + " ends')").c_str()));
}

std::string TakeEvents() {
    DCArray<String> results =
        ExecuteScriptString(String("local s = table.concat(__dlgrun, '\\n') __dlgrun = {} return s"));
    return results.GetSize() > 0 ? std::string(results[0].c_str()) : std::string();
}

// "begin|dialog|dlg_id: N|count" as "begin Kind name-hex dlg_id: N count C".
void PrintEvent(FILE* out, int32_t frame, const std::string& event) {
    std::vector<std::string> parts;
    std::stringstream fields(event);
    for (std::string part; std::getline(fields, part, '|');)
        parts.push_back(part);
    if (parts.size() == 2 && parts[0] == "take") {
        std::fprintf(out, "take f=%d %s\n", frame, parts[1].c_str());
        return;
    }
    if (parts.size() == 2) {
        std::fprintf(out, "frame %d: dialog %s\n", frame, parts[1].c_str());
        return;
    }
    if (parts.size() != 4)
        return;
    uint64_t id = 0;
    const std::string prefix = "dlg_id: ";
    if (parts[2].rfind(prefix, 0) == 0)
        id = std::strtoull(parts[2].c_str() + prefix.size(), nullptr, 10);
    Handle<Dlg> dlg{String(parts[1].c_str())};
    Dlg* graph = dlg.Get();
    DlgNode* node = graph ? graph->FindNode(DlgObjID(Symbol::FromCrc(id))) : nullptr;
    std::fprintf(out, "frame %d: %s %s %016" PRIx64 " %s count %s\n", frame, parts[0].c_str(),
                 node ? node->GetClassName() : "?", node ? node->mName.mCrc64 : uint64_t(0), parts[2].c_str(),
                 parts[3].c_str());
}

void PrintEvents(FILE* out, int32_t frame) {
    std::stringstream lines(TakeEvents());
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            PrintEvent(out, frame, line);
}

// The choices the run lists, printed once each when first seen; entries picked by input numbered
// from 1 in list order.
class ChoiceWatch {
public:
    void Print(FILE* out, int32_t frame, DlgContext* run) {
        std::vector<Ptr<DlgChoiceInstance>> choices;
        if (run)
            DlgChoiceList::GetChoices(run, choices);
        std::set<const DlgChoiceInstance*> listed;
        int32_t entry = 0;
        for (const Ptr<DlgChoiceInstance>& choice : choices) {
            listed.insert(choice.Get());
            int32_t input = -1;
            const bool byInput = choice->GetInputID(input);
            entry += byInput ? 1 : 0;
            if (mSeen.count(choice.Get()))
                continue;
            String text;
            if (!choice->mPresentationProps.GetKeyValue(Symbol("Choice Display Text"), text, true))
                text = choice->GetFirstLineText();
            const String id = choice->mChoiceID.ToScriptText();
            int32_t timedID = -1;
            float remaining = 0.0f, total = 0.0f;
            if (byInput)
                std::fprintf(out, "choices f=%d [%d] %s input=%d text=\"%s\"\n", frame, entry, id.c_str(), input,
                             text.c_str());
            else if (choice->GetTimeInfo(timedID, remaining, total))
                std::fprintf(out, "choices f=%d [t] %s timed=%.2f text=\"%s\"\n", frame, id.c_str(), total,
                             text.c_str());
            else
                std::fprintf(out, "choices f=%d [-] %s text=\"%s\"\n", frame, id.c_str(), text.c_str());
        }
        mSeen = std::move(listed);
        mHeld = std::move(choices);
    }

    // Picks the entry-th one picked by input through the script row; false when there is none.
    static bool Choose(int32_t runID, DlgContext* run, int32_t entry) {
        std::vector<Ptr<DlgChoiceInstance>> choices;
        if (run)
            DlgChoiceList::GetChoices(run, choices);
        for (const Ptr<DlgChoiceInstance>& choice : choices) {
            int32_t input = -1;
            if (choice->GetInputID(input) && --entry == 0) {
                ExecuteScriptString(
                    String(("DlgSelectChoice(" + std::to_string(runID) + ", " + std::to_string(input) + ")").c_str()));
                return true;
            }
        }
        return false;
    }

private:
    // The listed ones are held until the next look, so an address seen is never a new instance's.
    std::set<const DlgChoiceInstance*> mSeen;
    std::vector<Ptr<DlgChoiceInstance>> mHeld;
};

// "true" and "false" as a bool, a whole number as an int, anything else as a String.
void SetLogicKey(PropertySet& logic, const std::string& key, const std::string& value) {
    long number = 0;
    if (value == "true" || value == "false")
        logic.SetKeyValue<bool>(Symbol(key.c_str()), value == "true");
    else if (ParseWhole(value.c_str(), INT32_MIN, INT32_MAX, number))
        logic.SetKeyValue<int32_t>(Symbol(key.c_str()), int32_t(number));
    else
        logic.SetKeyValue<String>(Symbol(key.c_str()), String(value.c_str()));
}

// The object the start names: a node, else a child; the first chain's first node by default.
bool FindStart(Dlg& graph, const char* start, DlgObjID& nodeID, DlgObjID& childID) {
    nodeID = childID = DlgObjID::kNull;
    if (!start) {
        DlgFolder* folder = graph.GetFolder(0);
        DlgChild* head = folder ? folder->GetChild(0) : nullptr;
        nodeID = head ? head->mLink.GetID() : DlgObjID::kNull;
        return graph.FindNode(nodeID) != nullptr;
    }
    const char* prefix = "dlg_id: ";
    DlgNode* node = nullptr;
    DlgChild* child = nullptr;
    if (std::strncmp(start, prefix, std::strlen(prefix)) == 0) {
        const DlgObjID id(Symbol::FromCrc(std::strtoull(start + std::strlen(prefix), nullptr, 10)));
        node = graph.FindNode(id);
        child = node ? nullptr : graph.FindChild(id);
    } else {
        node = graph.FindNode(Symbol(start));
        child = node ? nullptr : graph.FindChild(Symbol(start));
    }
    if (node) {
        nodeID = node->GetID();
        return true;
    }
    if (!child)
        return false;
    childID = child->GetID();
    nodeID = graph.FindOwningNodeID(childID);
    return !nodeID.IsNull();
}

} // namespace

int QvToolDlgRunTo(FILE* out, int argc, char** argv) {
    DlgRunOptions options;
    if (!ParseDlgRunOptions(argc, argv, options))
        return QvToolUsageError("dlg-run");
    if (!std::filesystem::is_directory(options.mpHome)) {
        std::fprintf(stderr, "qvtool dlg-run: cannot open folder \"%s\"\n", options.mpHome);
        return 1;
    }
    QvToolHeadlessEngine engine("qvtool-dlg");
    if (!engine.Start(options.mpHome)) {
        std::fprintf(stderr, "qvtool dlg-run: the engine did not start on \"%s\"\n", options.mpHome);
        return 1;
    }
    if (options.mpScene) {
        String sceneName(options.mpScene);
        sceneName.SetExtension("scene");
        Scene::RequestOpen(sceneName, String());
        engine.Frame();
        if (!Scene::FindOpenScene(sceneName)) {
            std::fprintf(stderr, "qvtool dlg-run: scene \"%s\" does not open\n", sceneName.c_str());
            return 1;
        }
    }
    if (!DlgManager::Get().IsInitialized()) {
        DlgServices::Get().EnableDialogSystem20(true);
        DlgServices::Get().InitializeDlgManager();
    }
    DlgManager* manager = &DlgManager::Get();
    String dlogName(options.mpDlog);
    dlogName.SetExtension("dlog");
    Handle<Dlg> dlg{dlogName};
    Dlg* graph = dlg.Get();
    if (!manager || !graph) {
        std::fprintf(stderr, "qvtool dlg-run: cannot load \"%s\"\n", dlogName.c_str());
        return 1;
    }
    DlgObjID nodeID;
    DlgObjID childID;
    if (!FindStart(*graph, options.mpStart, nodeID, childID)) {
        std::fprintf(stderr, "qvtool dlg-run: no start \"%s\" in \"%s\"\n", options.mpStart ? options.mpStart : "",
                     dlogName.c_str());
        return 1;
    }
    ExecuteScriptString(String(kHooks));
    SetNodeBeginCallback(kDlgCallbackAllNodes, String("__DlgRunBegin"));
    SetNodeEndCallback(kDlgCallbackAllNodes, String("__DlgRunEnd"));
    SetNodeBeginCallback(21, String("__DlgRunTake"));
    GetDlgBeginCallbacks().Add(new FunctionImpl(&OnDialogBegin));
    GetDlgEndCallbacks().Add(new FunctionImpl(&OnDialogEnd));
    if (options.mbSeed)
        RandomSource::Seed(options.mSeed);
    FrameClock::SetTimeScale(options.mTimeScale);
    if (!options.mLogic.empty()) {
        Handle<PropertySet>* logicHandle = GameLogic::GetLogicProps();
        PropertySet* logic = logicHandle ? logicHandle->Get() : nullptr;
        if (!logic) {
            std::fprintf(stderr, "qvtool dlg-run: no game-logic set for --logic\n");
            return 1;
        }
        for (const auto& [key, value] : options.mLogic)
            SetLogicKey(*logic, key, value);
    }

    int32_t frame = 0;
    size_t nextChoose = 0;
    for (int32_t pass = 1; pass <= options.mPasses; ++pass) {
        Ptr<DlgContext> context(new DlgContext(dlg, DlgContext::eModeExecute));
        const int32_t id = childID.IsNull() ? manager->RunInstance(context, nodeID, false)
                                            : manager->RunInstanceFromChild(context, nodeID, childID, false);
        if (id == -1) {
            std::fprintf(stderr, "qvtool dlg-run: nothing ran\n");
            return 1;
        }
        if (options.mPasses > 1)
            std::fprintf(out, "pass %d\n", pass);
        std::fprintf(out, "run %d of %s from %s\n", id, dlogName.c_str(), nodeID.ToScriptText().c_str());
        ChoiceWatch watch;
        PrintEvents(out, frame);
        watch.Print(out, frame, manager->FindInstance(id).Get());
        bool ended = false;
        for (int32_t step = 1; step <= options.mFrames && !ended; ++step) {
            ++frame;
            // Picks due before this frame; ones whose frame has passed without an entry are dropped.
            while (nextChoose < options.mChoose.size() && options.mChoose[nextChoose].mFrame <= frame) {
                const DlgRunChoose& choose = options.mChoose[nextChoose++];
                if (!ChoiceWatch::Choose(id, manager->FindInstance(id).Get(), choose.mEntry))
                    std::fprintf(out, "no entry %d to choose before frame %d\n", choose.mEntry, frame);
            }
            engine.Frame();
            PrintEvents(out, frame);
            Ptr<DlgInstance> running = manager->FindInstance(id);
            watch.Print(out, frame, running.Get());
            if (!running) {
                std::fprintf(out, "ended in frame %d\n", frame);
                ended = true;
            }
        }
        if (!ended) {
            std::fprintf(out, "frames ran out\n");
            manager->StopInstance(id, true, false);
            return 1;
        }
    }
    if (options.mpStateOut) {
        Handle<PropertySet> state{String(DlgContext::kStateSetName)};
        PropertySet* set = state.Get();
        if (!set || !WritePropertySetFile(*set, options.mpStateOut)) {
            std::fprintf(stderr, "qvtool dlg-run: cannot write \"%s\"\n", options.mpStateOut);
            return 1;
        }
    }
    return 0;
}

int QvToolDlgRun(int argc, char** argv) { return QvToolDlgRunTo(stdout, argc, argv); }
