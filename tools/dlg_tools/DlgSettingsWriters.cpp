/*
 * Makes dialog-system settings for fixtures and fuzz seeds by filling the user and production
 * group maps and calling the settings' own writer. Each seed is built in its own scope from a new
 * settings object, and AddDlgGroup is the step they share.
 */
#include "DlgSettingsWriters.h"

#include "dlg/DlgWiring.h"
#include "meta/PropertySet.h"
#include "meta/resource/ObjectCache.h"

#include <memory>

DlgObjectPropsMap::GroupDefinition* AddDlgGroup(DlgObjectPropsMap& map, int32_t category, const std::string& props) {
    DlgObjectPropsMap::GroupDefinition* group = map.AddGroupDefinition();
    group->mGroupCat = category;
    if (!props.empty())
        group->mhProps.SetObject(String(props.c_str()));
    return group;
}

std::vector<uint8_t> WriteDlgSettingsBytes(DlgSystemSettings& settings) { return settings.WriteFileBytes(); }

std::vector<std::vector<uint8_t>> MakeDssSeeds() {
    InstallDlgFolderTypes();
    // Handles name their sets through cache records.
    std::unique_ptr<ObjectCache> cache;
    // A cache is made only when none exists. It is declared outside the seed scopes, so it
    // outlives the settings objects that use it.
    if (!ObjectCache::Get())
        cache = std::make_unique<ObjectCache>();
    std::vector<std::vector<uint8_t>> seeds;
    {
        DlgSystemSettings empty;
        // Cleared so that the user map holds only the groups added below.
        empty.mPropsMapUser.Clear();
        seeds.push_back(WriteDlgSettingsBytes(empty));
    }
    {
        DlgSystemSettings settings;
        settings.mPropsMapUser.Clear();
        const int32_t categories[] = {1000, 1001, 1002, 4, 12, 104, 105};
        for (int32_t category : categories)
            AddDlgGroup(settings.mPropsMapUser, category, "group_" + std::to_string(category) + ".prop");
        AddDlgGroup(settings.mPropsMapProduction, 1000, "production.prop");
        AddDlgGroup(settings.mPropsMapProduction, 1002, "");
        seeds.push_back(WriteDlgSettingsBytes(settings));
    }
    {
        DlgSystemSettings settings;
        settings.mPropsMapUser.Clear();
        for (int32_t category : {1, 2, 3}) {
            DlgObjectPropsMap::GroupDefinition* old = AddDlgGroup(settings.mPropsMapUser, category, "old.prop");
            old->mVer = 1;
        }
        // The id is reset on the returned group, after it was added. The second group has the same
        // category and name but keeps whatever id AddGroupDefinition left it with.
        AddDlgGroup(settings.mPropsMapProduction, 1001, "unnumbered.prop")->SetUniqueID(UID::kUninitializedID);
        AddDlgGroup(settings.mPropsMapProduction, 1001, "unnumbered.prop");
        seeds.push_back(WriteDlgSettingsBytes(settings));
    }
    return seeds;
}
