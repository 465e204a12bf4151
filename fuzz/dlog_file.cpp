// Dialog graphs read from untrusted bytes beside a fixed second graph: when the reader accepts one,
// every node and child is looked up by id and name, every chain walked back to its head, the graph
// written, read again and written once more (the two writes identical). A refused file leaves the
// graph empty and the second graph whole.
//
// MakeDlogSeeds (tools/dlg_tools) lays the seeds; tests/dlg/DlogFileFuzzReplayTest replays them.
#include "DlgWriters.h"

#include "resource/HandleObjectInfo.h"
#include "resource/ObjectCache.h"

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
