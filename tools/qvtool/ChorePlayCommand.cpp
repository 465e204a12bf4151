// qvtool chore-play: a chore played on a headless engine, frame by frame.
//   chore-play --home DIR --scene SCENE [--remap A=B]... [--fps N] [--frames N] CHORE
// DIR is a pack folder (its "default/" is the home folder when present, with its archives). The
// engine starts on a virtual clock without its boot script and without drawing, opens SCENE through
// the frame's scene step, then plays CHORE at priority 100 (the --remap pairs, when given, in place
// of the process-wide remap) once, as ChorePlay does. Each following frame (1/N s of virtual time,
// default 60 frames a second, in the frame loop's order) prints the chore's time, each resource
// controller's contribution and, per joint of each bound agent's skeleton, the local rotation (a
// quaternion, and degrees about its axis), the local translation and the world position (joints by
// index and name Symbol in hex: names are kept as hashes only). Frames stop at the chore's end or
// after --frames frames (default: the chore's length and one second more); then the count of live
// chore instances and the render-delay counter. Exit codes: 0 played, 1 the engine, scene or chore
// did not come up, 2 bad arguments.
#include "tools/qvtool/QvToolCommands.h"
#include "tools/qvtool/QvToolHeadlessEngine.h"

#include "animation/PlaybackController.h"
#include "animation/SkeletonInstance.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "engine/Application.h"
#include "meta/resource/Handle.h"
#include "scene/Agent.h"
#include "scene/Scene.h"

#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

int ChorePlayUsage() { return QvToolUsageError("chore-play"); }

struct ChorePlayOptions {
    const char* mpHome = nullptr;
    const char* mpScene = nullptr;
    const char* mpChore = nullptr;
    Map<String, String> mRemap;
    int32_t mFps = 60;
    int32_t mFrames = -1; // -1: the chore's length and one second more
};

bool ParsePositive(const char* text, int32_t limit, int32_t& out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > limit)
        return false;
    out = int32_t(value);
    return true;
}

bool ParseChorePlayOptions(int argc, char** argv, ChorePlayOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--home") == 0 && hasValue) {
            options.mpHome = argv[++i];
        } else if (std::strcmp(argv[i], "--scene") == 0 && hasValue) {
            options.mpScene = argv[++i];
        } else if (std::strcmp(argv[i], "--remap") == 0 && hasValue) {
            const char* pair = argv[++i];
            const char* equals = std::strchr(pair, '=');
            if (!equals || equals == pair)
                return false;
            options.mRemap[String(std::string(pair, size_t(equals - pair)).c_str())] = String(equals + 1);
        } else if (std::strcmp(argv[i], "--fps") == 0 && hasValue) {
            if (!ParsePositive(argv[++i], 1000, options.mFps))
                return false;
        } else if (std::strcmp(argv[i], "--frames") == 0 && hasValue) {
            if (!ParsePositive(argv[++i], 1000000, options.mFrames))
                return false;
        } else if (argv[i][0] == '-' || options.mpChore) {
            return false;
        } else {
            options.mpChore = argv[i];
        }
    }
    return options.mpHome && options.mpScene && options.mpChore;
}

void PrintVector(const char* label, const Vector3& v) {
    std::printf("  %s (%.6f, %.6f, %.6f)", label, double(v.x), double(v.y), double(v.z));
}

// The rotation as a quaternion, then as degrees (0 to 180) about a unit axis; no rotation has the
// axis (0, 0, 0).
void PrintRotation(const Quaternion& rotation) {
    Quaternion q = rotation;
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (length > 0.0f) {
        q.x /= length;
        q.y /= length;
        q.z /= length;
        q.w /= length;
    }
    if (q.w < 0.0f) {
        q.x = -q.x;
        q.y = -q.y;
        q.z = -q.z;
        q.w = -q.w;
    }
    const double w = std::fmin(1.0, double(q.w));
    const double degrees = 2.0 * std::acos(w) * 180.0 / 3.14159265358979323846;
    const double sine = std::sqrt(std::fmax(0.0, 1.0 - w * w));
    Vector3 axis{0.0f, 0.0f, 0.0f};
    if (sine > 1e-7)
        axis = Vector3{float(q.x / sine), float(q.y / sine), float(q.z / sine)};
    std::printf("  rot (%.6f, %.6f, %.6f, %.6f) %.4f deg about (%.4f, %.4f, %.4f)", double(rotation.x),
                double(rotation.y), double(rotation.z), double(rotation.w), degrees, double(axis.x), double(axis.y),
                double(axis.z));
}

// The names of the chore agent's enabled resources: the set-up made one controller for each, in
// this order.
std::vector<String> EnabledResourceNames(ChoreAgentInst& agentInst) {
    std::vector<String> names;
    ChoreAgent* choreAgent = agentInst.GetChoreAgent();
    Chore* chore = agentInst.GetChore();
    for (int32_t i = 0; choreAgent && chore && i < choreAgent->GetNumResources(); ++i) {
        const ChoreResource* resource = chore->GetResource(choreAgent->GetResourceIndex(i));
        if (resource && resource->mbEnabled)
            names.push_back(resource->mResName);
    }
    return names;
}

// Names are Symbols (hashes only): joints print their index and Symbol.
void PrintAgentInst(ChoreAgentInst& agentInst) {
    const std::vector<String> names = EnabledResourceNames(agentInst);
    for (int32_t i = 0; i < agentInst.GetResourceControllerCount(); ++i) {
        PlaybackController* resource = agentInst.GetResourceController(i);
        if (resource)
            std::printf("  resource %s contribution %.6f\n", size_t(i) < names.size() ? names[size_t(i)].c_str() : "?",
                        double(resource->GetContribution()));
    }
    Agent* agent = agentInst.GetAgent();
    Node* node = agent ? agent->GetNode() : nullptr;
    SkeletonInstance* skeleton = node ? node->GetObjData<SkeletonInstance>(Symbol(), false) : nullptr;
    if (!skeleton)
        return;
    skeleton->Update();
    for (int32_t i = 0; i < skeleton->GetNodeCount(); ++i) {
        SklNodeData* joint = skeleton->GetNode(i);
        std::printf("  joint %s %d %016" PRIx64, agent->GetName().c_str(), i, joint->mName.mCrc64);
        PrintRotation(joint->mLocalXform.mRot);
        PrintVector("trans", joint->mLocalXform.mTrans);
        PrintVector("world", joint->GetGlobalTransform().mTrans);
        std::printf("\n");
    }
}

void PrintBindings(ChoreInst& instance) {
    const LinkedList<ChoreAgentInst, 0>& agents = instance.GetAgentInsts();
    for (ChoreAgentInst* agentInst = agents.GetFirst(); agentInst; agentInst = agents.GetNext(agentInst)) {
        ChoreAgent* choreAgent = agentInst->GetChoreAgent();
        Agent* agent = agentInst->GetAgent();
        Node* node = agent ? agent->GetNode() : nullptr;
        SkeletonInstance* skeleton = node ? node->GetObjData<SkeletonInstance>(Symbol(), false) : nullptr;
        std::printf("agent %s -> %s: %d resource controller(s), %d joint(s)\n",
                    choreAgent ? choreAgent->mAgentName.c_str() : "?", agent ? agent->GetName().c_str() : "(none)",
                    agentInst->GetResourceControllerCount(), skeleton ? skeleton->GetNodeCount() : 0);
    }
}

int PlayChore(const ChorePlayOptions& options, const QvToolHeadlessEngine& engine) {
    String sceneName(options.mpScene);
    sceneName.SetExtension("scene");
    Scene::RequestOpen(sceneName, String());
    engine.Frame();
    if (!Scene::FindOpenScene(sceneName)) {
        std::fprintf(stderr, "qvtool chore-play: scene \"%s\" does not open\n", sceneName.c_str());
        return 1;
    }
    Handle<Chore> handle{String(options.mpChore)};
    Chore* chore = handle.Get();
    if (!chore) {
        std::fprintf(stderr, "qvtool chore-play: cannot load \"%s\"\n", options.mpChore);
        return 1;
    }
    Ptr<PlaybackController> controller(new PlaybackController());
    ChoreInst* instance =
        chore->CreateInstance(100, options.mRemap.empty() ? nullptr : &options.mRemap, controller.Get());
    if (!instance) {
        std::fprintf(stderr, "qvtool chore-play: \"%s\" cannot be played\n", options.mpChore);
        return 1;
    }
    std::printf("chore %s: length %.6f, %d agent(s), render delay %d\n", chore->mName.c_str(), double(chore->mLength),
                chore->GetNumAgents(), chore->mRenderDelay);
    PrintBindings(*instance);
    controller->Play();
    controller->mFlags &= ~uint32_t(PlaybackController::eLooping);
    const int32_t frames =
        options.mFrames > 0 ? options.mFrames : int32_t(std::ceil(chore->mLength * float(options.mFps))) + options.mFps;
    for (int32_t frame = 1; frame <= frames && instance->IsLive(); ++frame) {
        engine.Frame();
        std::printf("frame %d time %.6f%s\n", frame, double(controller->GetTime()), instance->IsLive() ? "" : " ended");
        if (!instance->IsLive())
            break;
        const LinkedList<ChoreAgentInst, 0>& agents = instance->GetAgentInsts();
        for (ChoreAgentInst* agentInst = agents.GetFirst(); agentInst; agentInst = agents.GetNext(agentInst))
            PrintAgentInst(*agentInst);
    }
    std::printf("live chore instances %d\n", ChoreInst::GetList().GetCount());
    std::printf("render delay %d\n", Application::GetRenderDelay());
    // Cut short by --frames: the chore ends here, so its instance lets the controller go.
    if (instance->IsLive())
        controller->Kill();
    return 0;
}

} // namespace

int QvToolChorePlay(int argc, char** argv) {
    ChorePlayOptions options;
    if (!ParseChorePlayOptions(argc, argv, options))
        return ChorePlayUsage();
    if (!std::filesystem::is_directory(options.mpHome)) {
        std::fprintf(stderr, "qvtool chore-play: cannot open folder \"%s\"\n", options.mpHome);
        return 1;
    }
    QvToolHeadlessEngine engine("qvtool-chore");
    if (!engine.Start(options.mpHome, options.mFps)) {
        std::fprintf(stderr, "qvtool chore-play: the engine did not start on \"%s\"\n", options.mpHome);
        return 1;
    }
    return PlayChore(options, engine);
}
