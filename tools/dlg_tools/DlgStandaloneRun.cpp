/*
 * Runs dialog graphs frame by frame outside the engine, on a clock that moves only when told to,
 * and turns property sets into bytes and back. A caller puts a graph in the object cache with
 * AddDlgBytesToCache, takes a start id such as FirstDlgChainNode gives, and passes it to
 * RunStandaloneDlgPass with a handle to the graph. The manager, tick counter and tick source are
 * shared by the whole process, so successive passes continue on one clock.
 */
#include "DlgStandaloneRun.h"

#include "DlgBranchingSources.h"
#include "core/AbsoluteClock.h"
#include "core/FileMemory.h"
#include "core/RandomSource.h"
#include "dlg/DialogSystemVersion.h"
#include "dlg/Dlg.h"
#include "dlg/DlgChild.h"
#include "dlg/DlgInstance.h"
#include "dlg/DlgManager.h"
#include "dlg/DlgNode.h"
#include "dlg/DlgNodeSteering.h"
#include "dlg/DlgWiring.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/PropertySet.h"
#include "meta/RuntimePropertySets.h"
#include "meta/resource/ObjectCache.h"

#include <map>
#include <memory>

namespace {

// Runs on from pass to pass without a reset. One frame adds 1000000000 / 60 = 16666666 ticks, the
// fraction dropped.
uint64_t gStandaloneTicks = 1000;
uint64_t StandaloneTicks() { return gStandaloneTicks; }

} // namespace

DlgManager* StartStandaloneDlgManager() {
    // A function-local static is initialised on the first call only, so the folder types are
    // installed once however many passes start.
    static const bool sInstalled = [] {
        InstallDlgFolderTypes();
        return true;
    }();
    (void)sInstalled;
    // Set again on every call: a test of the same process may have put its own back meanwhile.
    AbsoluteClock::SetTickSource(&StandaloneTicks);
    EnableDialogSystem20(true);
    if (!DlgManager::Get().IsInitialized())
        DlgManager::Initialize();
    return DlgManager::Get().IsInitialized() ? &DlgManager::Get() : nullptr;
}

void AdvanceStandaloneTicks(uint64_t ticks) { gStandaloneTicks += ticks; }

Dlg* AddDlgBytesToCache(const std::string& name, const uint8_t* data, size_t size) {
    auto dlg = std::make_unique<Dlg>();
    ObjectCache* cache = ObjectCache::Get();
    if (!cache || !dlg->ReadFileBytes(data, size, name.c_str()))
        return nullptr;
    // Taken before release() empties the unique_ptr in the call below.
    Dlg* added = dlg.get();
    if (!cache->AddObject(String(name.c_str()), dlg.release(), GetTypeDescription<Dlg>()))
        return nullptr;
    return added;
}

void BlankDlgScripts(Dlg& dlg) {
    for (int32_t i = 0; i < dlg.GetNodeCount(); ++i) {
        DlgNode* node = dlg.GetNode(i);
        node->mVisCond.mScriptVisCond = String();
        if (auto* script = dynamic_cast<DlgNodeScript*>(node))
            script->mScriptText = String();
        std::vector<DlgChildSet*> sets;
        node->GetChildSets(sets);
        for (DlgChildSet* set : sets)
            for (DlgChild* child : set->GetChildren())
                child->mVisCond.mScriptVisCond = String();
    }
    // The chain heads of folders sit in no node's child sets, so the loop above does not reach
    // their conditions.
    for (int32_t f = 0; f < dlg.GetFolderCount(); ++f)
        for (DlgChild* child : dlg.GetFolder(f)->GetChildren())
            child->mVisCond.mScriptVisCond = String();
}

std::vector<uint8_t> WritePropertySetBytes(PropertySet& set) {
    FileMemory memory;
    MetaStream stream;
    if (!stream.OpenFile(&memory, MetaStream::eModeWrite))
        return {};
    PerformMetaOperation(&set, GetTypeDescription<PropertySet>(), nullptr, eMetaOpSerialize, &stream);
    if (stream.Close() != 1)
        return {};
    std::vector<uint8_t> bytes(size_t(memory.GetSize()));
    memory.Seek(0, 0);
    if (!bytes.empty() && memory.Read(bytes.data(), int32_t(bytes.size())) != int32_t(bytes.size()))
        return {};
    return bytes;
}

bool ReadPropertySetBytes(const uint8_t* data, size_t size, PropertySet& set) {
    // Write takes an int32_t count, which a larger size would not fit.
    if (size > size_t(INT32_MAX))
        return false;
    FileMemory memory;
    if (size > 0 && memory.Write(data, int32_t(size)) != int32_t(size))
        return false;
    memory.Seek(0, 0);
    MetaStream stream;
    if (!stream.OpenFile(&memory, MetaStream::eModeRead))
        return false;
    const int32_t result =
        PerformMetaOperation(&set, GetTypeDescription<PropertySet>(), nullptr, eMetaOpSerialize, &stream);
    // Close stands first so that the stream is closed even when the read failed; both have to
    // succeed.
    return stream.Close() == 1 && result == eOpDone;
}

int32_t RunStandaloneDlgPass(const Handle<Dlg>& dlg, const DlgObjID& start, int32_t frames,
                             const std::function<void(int32_t, DlgInstance*)>& beforeFrame) {
    DlgManager* manager = StartStandaloneDlgManager();
    if (!manager)
        return -1;
    Ptr<DlgContext> context(new DlgContext(dlg, DlgContext::eModeExecute));
    const int32_t id = manager->RunInstance(context, start, false);
    if (id == -1)
        return -1;
    for (int32_t frame = 1; frame <= frames; ++frame) {
        if (beforeFrame)
            beforeFrame(frame, manager->FindInstance(id).Get());
        manager->Update();
        // The clock moves before the check for the end, so the last frame counts too: a run gone
        // after the third update returns 3 and has used 3 * 16666666 = 49999998 ticks.
        AdvanceStandaloneTicks(kStandaloneTicksPerFrame);
        if (!manager->FindInstance(id))
            return frame;
    }
    // Still running after the last frame: with frames = 10 the answer is 11, which no finished run
    // can give.
    manager->StopInstance(id, true, false);
    return frames + 1;
}

DlgObjID FirstDlgChainNode(Dlg& dlg) {
    DlgFolder* folder = dlg.GetFolder(0);
    DlgChild* head = folder ? folder->GetChild(0) : nullptr;
    return head ? head->mLink.GetID() : DlgObjID::kNull;
}

std::vector<std::vector<uint8_t>> MakeDlgSequenceStateSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    if (!StartStandaloneDlgManager())
        return seeds;
    std::map<std::string, std::vector<uint8_t>> files;
    std::string error;
    if (!WriteDlgBranchingFixture("shuffle.dlog", files, error))
        return seeds;
    const std::vector<uint8_t>& bytes = files["shuffle.dlog"];
    int32_t draw = 0;
    // Repeatable draws: 0, 7919, 15838, 23757, 31676, then 39595 % 32768 = 6827. The counter is
    // not reset between the pass counts, so each seed continues the sequence.
    RandomSource::SetIntSourceForTests([&draw]() { return int32_t((draw++ * 7919) % 32768); });
    for (int32_t passes : {0, 1, 3, 5, 12}) {
        ObjectCache cache;
        Dlg* dlg = AddDlgBytesToCache("shuffle.dlog", bytes.data(), bytes.size());
        // Leaves the loop and not the function, so that the int source is still cleared below.
        if (!dlg)
            break;
        const Handle<Dlg> handle(String("shuffle.dlog"));
        const DlgObjID start = FirstDlgChainNode(*dlg);
        for (int32_t pass = 0; pass < passes; ++pass)
            RunStandaloneDlgPass(handle, start, 10);
        Handle<PropertySet> state = GetOrCreateRuntimePropertySet(String(DlgContext::kStateSetName));
        if (PropertySet* set = state.Get())
            seeds.push_back(WritePropertySetBytes(*set));
    }
    // Has to happen before returning, because the installed lambda refers to the local draw.
    RandomSource::SetIntSourceForTests({});
    return seeds;
}
