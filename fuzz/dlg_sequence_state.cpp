// The state set of a fixed shuffled sequence ("shuffle.dlog" of the dialog tools) read from
// untrusted bytes: whatever the reader keeps becomes "all_dlg_state.prop", and the sequence then
// plays 20 passes over it (draws from a counting source). Wrong types, counts or ids must start a
// new cycle, never read past the element list or allocate beyond it.
//
// MakeDlgSequenceStateSeeds (tools/dlg_tools) lays the seeds; tests/dlg/DlgSequenceStateFuzzReplayTest
// replays them.
#include "DlgBranchingSources.h"
#include "DlgStandaloneRun.h"

#include "core/RandomSource.h"
#include "dlg/Dlg.h"
#include "dlg/DlgManager.h"
#include "dlg/DlgNode.h"
#include "meta/PropertySet.h"
#include "meta/RuntimePropertySets.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> sSequence = [] {
        std::map<std::string, std::vector<uint8_t>> files;
        std::string error;
        WriteDlgBranchingFixture("shuffle.dlog", files, error);
        return files["shuffle.dlog"];
    }();
    DlgManager* manager = StartStandaloneDlgManager();
    if (!manager || sSequence.empty())
        __builtin_trap();
    int32_t draw = 0;
    RandomSource::SetIntSourceForTests([&draw]() { return int32_t((draw++ * 7919) % 32768); });
    {
        ObjectCache cache;
        Dlg* dlg = AddDlgBytesToCache("shuffle.dlog", sSequence.data(), sSequence.size());
        if (!dlg)
            __builtin_trap();
        PropertySet read;
        if (ReadPropertySetBytes(data, size, read)) {
            Handle<PropertySet> state = GetOrCreateRuntimePropertySet(String(DlgContext::kStateSetName));
            if (PropertySet* set = state.Get())
                set->CopyKeysFrom(&read, false, false, Handle<PropertySet>());
        }
        const Handle<Dlg> handle(String("shuffle.dlog"));
        const DlgObjID start = FirstDlgChainNode(*dlg);
        for (int32_t pass = 0; pass < 20; ++pass)
            RunStandaloneDlgPass(handle, start, 10);
        manager->RemoveAllInstances();
    }
    RandomSource::SetIntSourceForTests({});
    HandleObjectInfo::DeleteUnreferenced();
    return 0;
}
