// Dialog graphs over the branching kinds read from untrusted bytes as "a.dlog": when the reader
// accepts one (its script texts blanked: they are code, not data), every chain head runs for 600
// frames on the standalone manager, each frame taking a byte of the input's tail (its last 64
// bytes, cycled) that moves the clock on by 0 to 3.5 frames and may pick an offered choice by input,
// resume or (more rarely) pause the run, or cancel its choices; the shuffles draw from the same tail. Then
// evaluations, downstream chain types, chain starts and chain-context ids from every node.
//
// MakeDlgBranchingSeeds (tools/dlg_tools) lays the seeds; tests/dlg/DlgBranchingFuzzReplayTest
// replays them.
#include "DlgBranchingSources.h"
#include "DlgStandaloneRun.h"

#include "core/FrameClock.h"
#include "core/RandomSource.h"
#include "dlg/Dlg.h"
#include "dlg/DlgChainContext.h"
#include "dlg/DlgChild.h"
#include "dlg/DlgInstance.h"
#include "dlg/DlgManager.h"
#include "dlg/DlgNodeChoices.h"
#include "dlg/DlgNodeCriteria.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr size_t kTailBytes = 64;
constexpr int32_t kFrames = 600;
constexpr size_t kMaxHeads = 16;

struct Tail {
    const uint8_t* mBytes = nullptr;
    size_t mSize = 0;
    size_t mAt = 0;

    uint8_t Next() { return mSize == 0 ? 0 : mBytes[mAt++ % mSize]; }
};

void Steer(Tail& tail, DlgManager& manager, DlgInstance* run) {
    const uint8_t byte = tail.Next();
    AdvanceStandaloneTicks(uint64_t(byte & 7) * kStandaloneTicksPerFrame / 2);
    if (!run)
        return;
    switch (byte >> 5) {
    case 4:
    case 5: {
        std::vector<Ptr<DlgChoiceInstance>> choices;
        DlgChoiceList::GetChoices(run, choices);
        std::vector<int32_t> inputs;
        for (const Ptr<DlgChoiceInstance>& choice : choices) {
            int32_t id = -1;
            if (choice->GetInputID(id))
                inputs.push_back(id);
        }
        if (!inputs.empty())
            DlgConditionInstanceInput::SetInputState(inputs[size_t(byte >> 3 & 3) % inputs.size()], true);
        break;
    }
    case 6:
        manager.ResumeInstance(run->GetUniqueID());
        break;
    case 7:
        // Rarer than resuming, so paused runs go on.
        if ((byte & 0x1F) == 0x1F)
            manager.PauseInstance(run->GetUniqueID());
        else if ((byte & 0x1F) == 0x1E)
            DlgChoiceList::Cancel(run);
        break;
    default:
        break;
    }
}

void Inspect(DlgManager& manager, Dlg& dlg, const Handle<Dlg>& handle) {
    DlgNodeCriteria everything;
    for (int32_t classID = 1; classID <= 17; ++classID)
        everything.AddClassID(classID);
    for (int32_t i = 0; i < dlg.GetNodeCount(); ++i) {
        const DlgObjID id = dlg.GetNode(i)->GetID();
        dlg.GetDownstreamChainContextType(id);
        DlgNodeChainContext::GetChainContextTypeID(handle, id);
        DlgNode* start = nullptr;
        DlgNodeChainContext::FindChainStartNode(handle, id, start);
        Ptr<DlgContext> context(new DlgContext(handle, DlgContext::eModeEvaluate));
        manager.EvaluateToNode(context, handle, everything, id, DlgObjID::kNull, i % 2 == 1);
        // The graph may have changed under the evaluation: look the count up again.
        if (i >= dlg.GetNodeCount())
            break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DlgManager* manager = StartStandaloneDlgManager();
    if (!manager)
        __builtin_trap();
    Tail tail;
    tail.mSize = std::min(size, kTailBytes);
    tail.mBytes = data + size - tail.mSize;
    RandomSource::SetIntSourceForTests([&tail]() { return int32_t(tail.Next()) << 7 | int32_t(tail.Next()); });
    FrameClock::SetTimeScale(1.0f);
    {
        ObjectCache cache;
        if (Dlg* dlg = AddDlgBytesToCache("a.dlog", data, size)) {
            BlankDlgScripts(*dlg);
            const Handle<Dlg> handle(String("a.dlog"));
            std::vector<DlgObjID> heads;
            for (int32_t f = 0; f < dlg->GetFolderCount() && heads.size() < kMaxHeads; ++f)
                for (DlgChild* head : dlg->GetFolder(f)->GetChildren())
                    if (heads.size() < kMaxHeads)
                        heads.push_back(head->mLink.GetID());
            for (const DlgObjID& head : heads)
                RunStandaloneDlgPass(handle, head, kFrames,
                                     [&](int32_t, DlgInstance* run) { Steer(tail, *manager, run); });
            manager->RemoveAllInstances();
            Inspect(*manager, *dlg, handle);
        }
        manager->RemoveAllInstances();
    }
    RandomSource::SetIntSourceForTests({});
    HandleObjectInfo::DeleteUnreferenced();
    return 0;
}
