// The property-file fuzzer's dialog-state seeds: a dialog graph's state set as runs leave it, with
// both kinds of state value, the execution-count map (node id to count) and a dies-off flag under
// an owner's kind-256 key, laid by the engine's writers with the dialog folder's descriptions and
// packed as the fuzzer's input (a lone a.prop). Linked where the dialog folder is, so the fuzzer
// reads the map through its own description rather than as an unknown value.
#include "core/FileMemory.h"
#include "core/Map.h"
#include "core/Symbol.h"
#include "dlg/DlgObjID.h"
#include "dlg/DlgVisibilityConditions.h"
#include "meta/ContainerReflection.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/MetaStream.h"
#include "meta/PropertySet.h"
#include "meta/SymbolReflection.h"

#include <cstdint>
#include <limits>
#include <vector>

std::vector<std::vector<uint8_t>> MakePropFileDlgStateSeeds();

namespace {

using ExecutionCounts = Map<DlgObjID, int32_t, DlgObjIDLess>;

std::vector<uint8_t> WriteSet(PropertySet& set) {
    FileMemory file;
    {
        MetaStream stream;
        if (!stream.OpenFile(&file, MetaStream::eModeWrite))
            return {};
        stream.SetWriteMagic(kMetaMagicSymbolB);
        PerformMetaOperation(&set, GetTypeDescription<PropertySet>(), nullptr, eMetaOpSerialize, &stream);
        stream.Close();
    }
    return file.GetBytes();
}

// a.prop alone: its length, an empty b.prop, no c.prop.
std::vector<uint8_t> PackAlone(const std::vector<uint8_t>& a) {
    std::vector<uint8_t> input = {uint8_t(a.size()), uint8_t(a.size() >> 8), 0, 0};
    input.reserve(input.size() + a.size());
    input.insert(input.end(), a.begin(), a.end());
    return input;
}

DlgObjID IdOf(const char* name) { return DlgObjID(Symbol(name)); }

// The owner's dies-off key, made as a running node makes it.
Symbol DiedOffKey(const DlgObjID& id) {
    DlgStatePropKeyOwner owner;
    DlgVisibilityConditionsOwnerInstance::RegisterDiedOffKey(owner, id.GetValue());
    return owner.GetKey(DlgVisibilityConditionsOwnerInstance::kDiedOffKeyKind);
}

} // namespace

// Counts of three nodes (one at the largest count) beside two dies-off flags; an empty map beside the
// null id's flag; the map's key holding a value of another type beside a flag.
std::vector<std::vector<uint8_t>> MakePropFileDlgStateSeeds() {
    InstallIntrinsicOperations();
    const Symbol countsKey("id_execution_count_map");
    std::vector<std::vector<uint8_t>> seeds;

    PropertySet played;
    ExecutionCounts counts;
    counts[IdOf("demo.dlog:Intro")] = 1;
    counts[IdOf("demo.dlog:Greeting")] = 3;
    counts[IdOf("demo.dlog:Once")] = std::numeric_limits<int32_t>::max();
    played.SetKeyValue(countsKey, counts);
    played.SetKeyValue(DiedOffKey(IdOf("demo.dlog:Once")), true);
    played.SetKeyValue(DiedOffKey(IdOf("demo.dlog:Secret")), false);
    seeds.push_back(PackAlone(WriteSet(played)));

    PropertySet fresh;
    ExecutionCounts none;
    fresh.SetKeyValue(countsKey, none);
    fresh.SetKeyValue(DiedOffKey(DlgObjID()), true);
    seeds.push_back(PackAlone(WriteSet(fresh)));

    PropertySet mixed;
    mixed.SetKeyValue(countsKey, int32_t(-1));
    mixed.SetKeyValue(DiedOffKey(IdOf("demo.dlog:Left")), true);
    seeds.push_back(PackAlone(WriteSet(mixed)));
    return seeds;
}
