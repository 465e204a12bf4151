#pragma once
// The dialog-system settings ("dialog_system_settings.dss"): group definitions whose property sets
// become the parents of the user and production sets of nodes and children as they are set up or
// loaded. A group applies to every object (1000), every node (1001), every child (1002) or one node
// (1 to 17) or child (100 to 107) class.
//
// A group map's stored form: a 4-byte element count (0 or less reads as none), then each group
// definition through its description. Reading empties the map first and renumbers groups stored
// without an id; a count larger than the bytes left or a short read fails. Maps copy their groups deeply. Main thread
// only.
#include "core/Set.h"
#include "core/TypeDescriptionFwd.h"
#include "core/UID.h"
#include "dlg/DlgObjectProps.h"
#include "meta/TypeName.h"
#include "meta/resource/Handle.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class MemberDescription;
class PropertySet;

class DlgObjectPropsMap : public UID::Generator {
public:
    class GroupDefinition : public UID::Owner {
    public:
        enum Category : int32_t { eAllObjects = 1000, eAllNodes = 1001, eAllChildren = 1002 };
        static constexpr int32_t kVersion = 2;
        // Groups stored by the first version number their categories from 1 (all objects).
        static constexpr int32_t kFirstVersion = 1;
        static constexpr int32_t kFirstVersionCategoryShift = eAllObjects - 1;

        TypeDescription* GetTypeDescription() const override;
        void* GetThis() override { return this; }

        bool AppliesToNode(int32_t classID) const;
        bool AppliesToChild(int32_t classID) const;

        // Reads the members; a category stored by the first version moves up to the present numbering.
        static int32_t MetaSerialize(void* object, TypeDescription* description, MemberDescription* member,
                                     void* userData);

        int32_t mGroupCat = eAllObjects;
        int32_t mVer = kVersion;
        Handle<PropertySet> mhProps;
    };

    DlgObjectPropsMap() = default;
    DlgObjectPropsMap(const DlgObjectPropsMap& other);
    DlgObjectPropsMap& operator=(const DlgObjectPropsMap& other);
    ~DlgObjectPropsMap() override { Clear(); }

    TypeDescription* GetTypeDescription() const override;
    void* GetThis() override { return this; }

    // A group with the defaults and the generator's next id, appended.
    GroupDefinition* AddGroupDefinition();
    // Deletes every group; ids start again at 1.
    void Clear();
    int32_t GetGroupCount() const { return int32_t(mGroupDefs.size()); }
    // Null out of range.
    GroupDefinition* GetGroup(int32_t index) const;
    // Adds the property sets of the groups that apply to a node or child of that class id.
    void CollectParents(bool node, int32_t classID, Set<Handle<PropertySet>>& parents) const;

    static int32_t MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);

    std::vector<GroupDefinition*> mGroupDefs; // owned, in order
};

class DlgSystemSettings {
public:
    static constexpr const char* kResourceName = "dialog_system_settings.dss";
    static constexpr const char* kExtension = "dss";
    static constexpr const char* kChoicePresentationProps = "module_dlg_choice_presentation.prop";

    // Without a stored file: the choice presentation set (when it loads) is every child's user parent.
    DlgSystemSettings();

    static Handle<DlgSystemSettings> GetSettingsHandle();
    // The loaded settings; null without an object cache or a loadable file (no load is retried for
    // a file found missing). Inside a LookupScope the answer found when the scope began.
    static DlgSystemSettings* GetLoadedSettings();

    // While it lives, the settings are looked up once (a graph read sets up every node from them);
    // it holds them loaded. Scopes nest.
    class LookupScope {
    public:
        LookupScope();
        ~LookupScope();
        LookupScope(const LookupScope&) = delete;
        LookupScope& operator=(const LookupScope&) = delete;

    private:
        Handle<DlgSystemSettings> mhSettings;
        DlgSystemSettings* mpSettings = nullptr; // the enclosing scope's answer
        LookupScope* mpOuter = nullptr;
    };

    // The user map for DlgObjectProps::eUserProps, the production map for eProductionProps, else
    // null.
    DlgObjectPropsMap* GetMapForKind(int32_t kind);

    std::vector<uint8_t> WriteFileBytes();
    // False (both maps empty) for a damaged file.
    bool ReadFileBytes(const uint8_t* data, size_t size, const char* name);

    DlgObjectPropsMap mPropsMapUser;
    DlgObjectPropsMap mPropsMapProduction;
};

QV_TYPE_NAME(DlgObjectPropsMap, "DlgObjectPropsMap");
QV_TYPE_NAME(DlgObjectPropsMap::GroupDefinition, "DlgObjectPropsMap::GroupDefinition");
QV_TYPE_NAME(DlgSystemSettings, "DlgSystemSettings");
QV_DECLARE_TYPE_DESCRIPTION(DlgObjectPropsMap);
QV_DECLARE_TYPE_DESCRIPTION(DlgObjectPropsMap::GroupDefinition);
QV_DECLARE_TYPE_DESCRIPTION(DlgSystemSettings);
