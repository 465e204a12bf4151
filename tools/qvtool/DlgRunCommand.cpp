// qvtool dlg-run: a dialog graph run on a headless engine, frame by frame.
//   dlg-run --home DIR [--scene S] [--start OBJECT] [--frames N] DLOG
// DIR is a pack folder as for chore-play. The engine starts on a virtual clock (60 frames a second)
// without its boot script and without drawing; the dialog-graph system is switched on when the pack
// leaves it off. SCENE, when given, opens first. The run starts at OBJECT (a node or child, by name
// or "dlg_id: <id>"; default the first node of the first folder's first chain) in execute mode, and
// each frame prints the node begins and ends (kind, name Symbol in hex, id text, count) and the
// dialog begin and end; console lines (the "Dlg System" ones among them) go to stderr. Frames stop
// when the run has ended or after --frames (default 600). Exit codes: 0 ended, 1 nothing ran (the
// engine, scene, graph or start did not come up) or the frames ran out, 2 bad arguments.
#include "tools/qvtool/QvToolCommands.h"
#include "tools/qvtool/QvToolHeadlessEngine.h"

#include "core/Callbacks/FunctionImpl.h"
#include "dlg/Dlg.h"
#include "dlg/DlgInstance.h"
#include "dlg/DlgNodeCallbacks.h"
#include "scene/Scene.h"
#include "script/DlgServices.h"
#include "script/ScriptManager.h"
#include "script/ScriptRun.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

namespace {

struct DlgRunOptions {
    const char* mpHome = nullptr;
    const char* mpScene = nullptr;
    const char* mpStart = nullptr;
    const char* mpDlog = nullptr;
    int32_t mFrames = 600;
};

bool ParseDlgRunOptions(int argc, char** argv, DlgRunOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--home") == 0 && hasValue) {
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
                               "table.insert(__dlgrun, 'end|' .. d .. '|' .. id .. '|' .. count) end";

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
    if (!DlgManager::Get()) {
        DlgServices::Get().EnableDialogSystem20(true);
        DlgServices::Get().InitializeDlgManager();
    }
    DlgManager* manager = DlgManager::Get();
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
    GetDlgBeginCallbacks().Add(new FunctionImpl(&OnDialogBegin));
    GetDlgEndCallbacks().Add(new FunctionImpl(&OnDialogEnd));

    Ptr<DlgContext> context(new DlgContext(dlg, DlgContext::eModeExecute));
    const int32_t id = childID.IsNull() ? manager->RunInstance(context, nodeID, false)
                                        : manager->RunInstanceFromChild(context, nodeID, childID, false);
    if (id == -1) {
        std::fprintf(stderr, "qvtool dlg-run: nothing ran\n");
        return 1;
    }
    std::fprintf(out, "run %d of %s from %s\n", id, dlogName.c_str(), nodeID.ToScriptText().c_str());
    PrintEvents(out, 0);
    for (int32_t frame = 1; frame <= options.mFrames; ++frame) {
        engine.Frame();
        PrintEvents(out, frame);
        if (!manager->FindInstance(id)) {
            std::fprintf(out, "ended in frame %d\n", frame);
            return 0;
        }
    }
    std::fprintf(out, "frames ran out\n");
    manager->StopInstance(id, true, false);
    return 1;
}

int QvToolDlgRun(int argc, char** argv) { return QvToolDlgRunTo(stdout, argc, argv); }
