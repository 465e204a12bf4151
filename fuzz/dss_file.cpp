// Dialog-system settings read from untrusted bytes: when the reader accepts them, the settings are
// written, read and written again (the two writes identical), then serve as the game's settings
// while a factory-made exchange node and a set-up folder child take their group parents. A refused
// file leaves both maps empty.
//
// MakeDssSeeds (tools/dlg_tools) lays the seeds; tests/dlg/DssFileFuzzReplayTest replays them.
#include "DlgSettingsWriters.h"

#include "dlg/DlgChild.h"
#include "dlg/DlgNodeExchange.h"
#include "meta/PropertySet.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

int32_t GroupsWithSets(const DlgObjectPropsMap& map) {
    int32_t count = 0;
    for (const DlgObjectPropsMap::GroupDefinition* group : map.mGroupDefs)
        count += group->mhProps.IsNull() ? 0 : 1;
    return count;
}

// An object's set of the kind has no more parents than the kind's map has groups with sets.
void CheckParents(DlgObjectPropsOwner& owner, DlgSystemSettings& settings) {
    for (int32_t kind : {DlgObjectProps::eUserProps, DlgObjectProps::eProductionProps}) {
        PropertySet* set = owner.mDlgObjectProps.GetProps(kind);
        const int32_t parents = set ? int32_t(set->GetParentList().size()) : 0;
        if (parents > GroupsWithSets(*settings.GetMapForKind(kind)))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool sTypes = (MakeDssSeeds(), true);
    (void)sTypes;
    {
        ObjectCache cache;
        auto* settings = new DlgSystemSettings();
        if (settings->ReadFileBytes(data, size, "x.dss")) {
            const std::vector<uint8_t> written = settings->WriteFileBytes();
            DlgSystemSettings again;
            if (written.empty() || !again.ReadFileBytes(written.data(), written.size(), "y.dss") ||
                again.WriteFileBytes() != written)
                __builtin_trap();
            // The cache owns the settings from here.
            cache.AddObject(String(DlgSystemSettings::kResourceName), settings,
                            GetTypeDescription<DlgSystemSettings>());
            if (DlgSystemSettings::GetLoadedSettings() != settings)
                __builtin_trap();
            DlgNodeExchange node;
            node.NormalizeState();
            CheckParents(node, *settings);
            DlgFolderChild child;
            child.Initialize(false);
            CheckParents(child, *settings);
        } else {
            if (settings->mPropsMapUser.GetGroupCount() != 0 || settings->mPropsMapProduction.GetGroupCount() != 0)
                __builtin_trap();
            delete settings;
        }
    }
    HandleObjectInfo::DeleteUnreferenced();
    return 0;
}
