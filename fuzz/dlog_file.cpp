// Dialog graphs read from untrusted bytes beside a fixed second graph: when the reader accepts one,
// every node and child is looked up by id and name, every chain walked back to its head, the graph
// written, read again and written once more (the two writes identical), then put in the cache and
// run: each top-level chain for 30 updates of an executor that carries out jumps and exits (as a
// counting evaluation, so nothing plays), and evaluations in modes 2 and 3 from each chain's head.
// A refused file leaves the graph empty and the second graph whole.
//
// MakeDlogSeeds (tools/dlg_tools) lays the seeds; tests/dlg/DlogFileFuzzReplayTest replays them.
#include "DlgWriters.h"

#include "dlg/DlgInstance.h"
#include "dlg/DlgNodeCriteria.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

void Walk(Dlg& dlg) {
    for (int32_t i = 0; i < dlg.GetNodeCount(); ++i) {
        DlgNode* node = dlg.GetNode(i);
        if (dlg.FindNode(node->GetID()) == nullptr || dlg.FindNode(node->mName) == nullptr)
            __builtin_trap();
        dlg.FindChainFirstNode(node->GetID());
        dlg.FindPrevID(node->GetID());
        dlg.FindChild(node->mName);
        std::vector<DlgObjID> next;
        node->CollectNextIDs(next);
    }
    for (int32_t i = 0; i < dlg.GetFolderCount(); ++i) {
        DlgFolder* folder = dlg.GetFolder(i);
        for (DlgChild* child : folder->GetChildren()) {
            dlg.FindChild(child->GetID());
            dlg.FindOwningNodeID(child->GetID());
            dlg.FindChainFirstNode(child->GetID());
        }
    }
    dlg.GetFolder(dlg.GetFolderCount());
}

// The graph runs from the cache (jumps find their dialogs by name there).
void Run(ObjectCache& cache, std::unique_ptr<Dlg> graph) {
    Dlg* dlg = graph.get();
    const String name("x.dlog");
    if (!cache.AddObject(name, graph.release(), GetTypeDescription<Dlg>()))
        return;
    const Handle<Dlg> handle(name);
    DlgNodeCriteria everything;
    for (int32_t classID = 1; classID <= 17; ++classID)
        everything.AddClassID(classID);
    for (int32_t f = 0; f < dlg->GetFolderCount(); ++f) {
        for (DlgChild* head : dlg->GetFolder(f)->GetChildren()) {
            const DlgObjID start = head->mLink.GetID();
            DlgExecutor executor;
            executor.mModeFlags = 3;
            executor.RunInstance(Ptr<DlgContext>(new DlgContext(handle, DlgContext::eModeEvaluateVariant)), start,
                                 false);
            for (int32_t update = 0; update < 30 && executor.GetInstanceCount() > 0; ++update)
                executor.Update();
            Ptr<DlgContext> context(new DlgContext(handle, DlgContext::eModeEvaluate));
            executor.EvaluateToNode(context, handle, everything, start, DlgObjID::kNull, false);
            std::vector<DlgObjIDAndDlg> found;
            executor.CollectNodes(found, context, handle, everything, start, DlgObjID::kNull, true);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> sFixed = MakeDlogSeeds()[1];
    {
        ObjectCache cache;
        auto fixed = std::make_unique<Dlg>();
        if (!fixed->ReadFileBytes(sFixed.data(), sFixed.size(), "fixed.dlog"))
            __builtin_trap();
        const int32_t fixedNodes = fixed->GetNodeCount();
        auto dlg = std::make_unique<Dlg>();
        if (dlg->ReadFileBytes(data, size, "x.dlog")) {
            Walk(*dlg);
            const std::vector<uint8_t> written = dlg->WriteFileBytes();
            auto again = std::make_unique<Dlg>();
            if (written.empty() || !again->ReadFileBytes(written.data(), written.size(), "y.dlog"))
                __builtin_trap();
            if (again->WriteFileBytes() != written)
                __builtin_trap();
            Run(cache, std::move(again));
        } else if (dlg->GetNodeCount() != 0 || dlg->GetFolderCount() != 0) {
            __builtin_trap();
        }
        if (fixed->GetNodeCount() != fixedNodes)
            __builtin_trap();
        Walk(*fixed);
    }
    HandleObjectInfo::DeleteUnreferenced();
    return 0;
}
