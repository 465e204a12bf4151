// Object properties and the dialog-system settings: which group sets become the parents of a
// node's or child's user and production sets (loaded, factory-made, set up), the settings' stored
// form (old versions, ids, damaged files), the default group, and deep copies.
#include "language/LanguageFixture.h"

#include "common/FileBytes.h"
#include "dlg/DlgChild.h"
#include "dlg/DlgInstance.h"
#include "dlg/DlgNodeExchange.h"
#include "dlg/DlgSystemSettings.h"
#include "meta/MetaStream.h"
#include "meta/ObjectStreamBytes.h"
#include "meta/PropertySet.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/TypeRegistry.h"
#include "meta/resource/HandleObjectInfo.h"
#include "meta/resource/ObjectCache.h"

#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace dlg_object_props_test {

// Two child kinds by class id: a conditional's case (104) and a sequence element (103).
class PropsTestCase : public DlgChild {
public:
    TypeDescription* GetTypeDescription() const override;
    // The class id is what a group's category is compared with: category 104 in kGroups reaches
    // this child and not the element, whose id is 103.
    int32_t GetClassID() const override { return 104; }
    String GetLabel() const override { return String("Case:"); }
    DlgChildClassInfo* GetClassInfo() const override { return nullptr; }
    // These children are stored, read and given properties but not run, so no instance is made.
    Ptr<DlgChildInstance> CreateInstance(const Ptr<DlgContext>&, const Handle<Dlg>&, DlgNode*,
                                         const DlgObjID&) override {
        return {};
    }
};

// No group in kGroups has category 103, so this child shows what an object gets from the general
// groups alone.
class PropsTestElement : public DlgChild {
public:
    TypeDescription* GetTypeDescription() const override;
    int32_t GetClassID() const override { return 103; }
    String GetLabel() const override { return String("Element:"); }
    DlgChildClassInfo* GetClassInfo() const override { return nullptr; }
    Ptr<DlgChildInstance> CreateInstance(const Ptr<DlgContext>&, const Handle<Dlg>&, DlgNode*,
                                         const DlgObjID&) override {
        return {};
    }
};

} // namespace dlg_object_props_test

using dlg_object_props_test::PropsTestCase;
using dlg_object_props_test::PropsTestElement;

// The test's namespace is closed here because the type names and the getter specializations below
// belong to templates at global scope.
QV_TYPE_NAME(PropsTestCase, "DlgObjectPropsTestCase");
QV_TYPE_NAME(PropsTestElement, "DlgObjectPropsTestElement");
QV_DECLARE_TYPE_DESCRIPTION(PropsTestCase);
QV_DECLARE_TYPE_DESCRIPTION(PropsTestElement);

// The description is built on the first call; later calls find it initialized and return the same
// object. Naming DlgChild as the base lets the fields of a child be stored and read for this type
// as well.
TypeDescription* TypeDescriptionGetter<PropsTestCase>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<PropsTestCase> builder(sDescription);
    static MemberDescription sBase;
    QV_META_BASE(builder, sBase, PropsTestCase, DlgChild);
    return builder.Get();
}

TypeDescription* TypeDescriptionGetter<PropsTestElement>::Get() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<PropsTestElement> builder(sDescription);
    static MemberDescription sBase;
    QV_META_BASE(builder, sBase, PropsTestElement, DlgChild);
    return builder.Get();
}

namespace dlg_object_props_test {

// The leading `::` is needed: inside the member function the plain name would find the member
// itself and not the global template.
TypeDescription* PropsTestCase::GetTypeDescription() const { return ::GetTypeDescription<PropsTestCase>(); }
TypeDescription* PropsTestElement::GetTypeDescription() const { return ::GetTypeDescription<PropsTestElement>(); }

namespace {

using Group = DlgObjectPropsMap::GroupDefinition;

// Ids are made from the text "p.dlog:" plus a short name, so a test can rebuild the id of any
// object made by BuildGraph without holding a pointer to it.
DlgObjID ID(const char* text) { return DlgObjID(Symbol((std::string("p.dlog:") + text).c_str())); }

// Which group keys an object's set of that kind reads through its parents.
std::string KeysSeen(DlgObjectPropsOwner& owner, int32_t kind) {
    // The two empty-looking results differ: "-" means the object has no set of this kind at all,
    // while "" means it has one in which none of the keys is found.
    PropertySet* set = owner.mDlgObjectProps.GetProps(kind);
    if (!set)
        return "-";
    std::string seen;
    // Keys are listed in this fixed order, whatever the order of the parents, so a node with the
    // general and the exchange groups gives "All Nodes Exchange". The last argument of GetKeyValue
    // includes the parents in the search.
    for (const char* key : {"All", "Nodes", "Children", "Exchange", "Case", "Prod"}) {
        int32_t value = 0;
        if (set->GetKeyValue(Symbol(key), value, true))
            seen += std::string(seen.empty() ? "" : " ") + key;
    }
    return seen;
}

// Counts captured lines that contain the fragment; a line that holds it twice counts once.
int32_t Count(const ConsoleCapture& console, const char* fragment) {
    int32_t count = 0;
    for (const CapturedLine& line : console.Lines())
        count += line.mText.find(fragment) != std::string::npos ? 1 : 0;
    return count;
}

// Folder "Main" holds a folder child, a case and an element; an exchange node and a text node follow.
void BuildGraph(Dlg& dlg) {
    dlg.mName = "p.dlog";
    auto* folder = dlg.AddFolder(new DlgFolder());
    folder->mDlgObjID = ID("main");
    // The children and their names are parallel arrays: the index ties each child to the id that
    // the tests look it up by.
    DlgChild* children[] = {new DlgFolderChild(), new PropsTestCase(), new PropsTestElement()};
    const char* names[] = {"chain", "case", "element"};
    for (int32_t i = 0; i < 3; ++i) {
        children[i]->mDlgObjID = ID(names[i]);
        folder->AddChild(children[i]);
    }
    // Two kinds of node are needed: one with a group for its own class, and one that gets the
    // general groups alone.
    auto* exchange = new DlgNodeExchange();
    exchange->mDlgObjID = ID("exchange");
    exchange->mName = Symbol("Exchange");
    dlg.AddNode(exchange);
    auto* text = new DlgNodeText();
    text->mDlgObjID = ID("text");
    text->mName = Symbol("Text");
    dlg.AddNode(text);
}

} // namespace

// The fixture builds the settings from one table of groups, either with their sets in the cache or
// as names of files. The tests then read back which group's key an object sees.
class DlgObjectPropsTest : public LanguageTest {
protected:
    // The descriptions of the two test children are asked for here, before a test stores or reads
    // a graph that holds them.
    void SetUp() override {
        LanguageTest::SetUp();
        ::GetTypeDescription<PropsTestCase>();
        ::GetTypeDescription<PropsTestElement>();
    }

    // A set in the cache holding one int key.
    static Handle<PropertySet> CacheSet(const char* name, const char* key) {
        auto* set = new PropertySet();
        set->SetKeyValue<int32_t>(Symbol(key), 1);
        HandleObjectInfo* info = ObjectCache::Get()->AddObject(String(name), set, GetTypeDescription<PropertySet>());
        // An empty record would mean that the cache did not take the set, and the handle returned
        // below would lead nowhere.
        EXPECT_FALSE(ObjectCache::Get()->IsEmptyInfo(info));
        // Without this the cache could free the set while the test still expects its key to be
        // found.
        info->SetNonPurgable(true);
        return Handle<PropertySet>(info);
    }

    // The new group already has its id from the map's own counter, so groups added one after
    // another are numbered 1, 2, 3.
    static Group* AddGroup(DlgObjectPropsMap& map, int32_t category, const Handle<PropertySet>& set) {
        Group* group = map.AddGroupDefinition();
        group->mGroupCat = category;
        group->mhProps = set;
        return group;
    }

    // User groups for every object, every node, every child, exchange nodes and cases; one
    // production group for every object. The sets are cached here, or only named (files).
    static void FillSettings(DlgSystemSettings& settings, bool cacheSets = true) {
        for (const GroupSpec& spec : kGroups) {
            DlgObjectPropsMap& map = spec.mUser ? settings.mPropsMapUser : settings.mPropsMapProduction;
            AddGroup(map, spec.mCategory,
                     cacheSets ? CacheSet(spec.mFile, spec.mKey) : Handle<PropertySet>(spec.mFile));
        }
    }

    // mUser chooses between the user and the production map. The key stands for the group: seeing
    // "Case" on an object means that the set of category 104 is among its parents.
    struct GroupSpec {
        bool mUser;
        int32_t mCategory;
        const char* mFile;
        const char* mKey;
    };
    // The order matters: StoredSettingsReadBack expects the five user groups in this sequence with
    // the ids 1 to 5. The plain numbers 4 and 104 are class ids, of exchange nodes and of the test
    // case.
    static constexpr GroupSpec kGroups[] = {
        {true, Group::eAllObjects, "grp_all.prop", "All"},
        {true, Group::eAllNodes, "grp_nodes.prop", "Nodes"},
        {true, Group::eAllChildren, "grp_children.prop", "Children"},
        {true, 4, "grp_exchange.prop", "Exchange"},
        {true, 104, "grp_case.prop", "Case"},
        {false, Group::eAllObjects, "grp_prod.prop", "Prod"},
    };
};

// The settings and their group sets as the game's files in the pack.
class DlgSettingsFileTest : public DlgObjectPropsTest {
protected:
    // The files are written before the fixture starts, so that the settings can be loaded from the
    // pack like any other resource.
    void BeforeStart() override {
        DlgObjectPropsTest::BeforeStart();
        for (const GroupSpec& spec : kGroups)
            WriteProp(std::string("pack/default/") + spec.mFile, std::string(spec.mKey) + " | int | 1\n");
        std::vector<uint8_t> bytes;
        {
            ObjectCache names; // the handles' records while the file is written
            // Declared after the cache, the settings are destroyed before it, while the records
            // their handles point to still exist. The bytes are declared outside the block and
            // outlive both.
            DlgSystemSettings settings;
            // The sets are only named: the settings file stores their names, and the sets
            // themselves come from the prop files written above.
            FillSettings(settings, false);
            bytes = settings.WriteFileBytes();
        }
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(WriteFileBytes(mTree.Path(std::string("pack/default/") + DlgSystemSettings::kResourceName), bytes));
    }
};

TEST_F(DlgSettingsFileTest, LoadedObjectsTakeTheirGroupsAsParents) {
    Dlg source;
    BuildGraph(source);
    const std::vector<uint8_t> graph = source.WriteFileBytes();
    ASSERT_FALSE(graph.empty());

    Dlg dlg;
    ASSERT_TRUE(dlg.ReadFileBytes(graph.data(), graph.size(), "p.dlog"));
    ASSERT_NE(DlgSystemSettings::GetLoadedSettings(), nullptr) << "the settings file loads";
    struct Case {
        const char* mID;
        const char* mUser;
        const char* mProduction;
    };
    // Each object gets the group for all objects, the one for nodes or for children, and one for
    // its class if there is any. The single production group is for all objects, so every row ends
    // with "Prod".
    const Case cases[] = {
        {"exchange", "All Nodes Exchange", "Prod"}, {"text", "All Nodes", "Prod"},
        {"chain", "All Children", "Prod"},          {"case", "All Children Case", "Prod"},
        {"element", "All Children", "Prod"},
    };
    for (const Case& c : cases) {
        // The ids do not tell nodes from children, so the node lookup is tried first and the child
        // lookup follows when it finds nothing.
        DlgObjectPropsOwner* owner = dlg.FindNode(ID(c.mID));
        if (!owner)
            owner = dlg.FindChild(ID(c.mID));
        ASSERT_NE(owner, nullptr) << c.mID;
        EXPECT_EQ(KeysSeen(*owner, DlgObjectProps::eUserProps), c.mUser) << c.mID;
        EXPECT_EQ(KeysSeen(*owner, DlgObjectProps::eProductionProps), c.mProduction) << c.mID;
        EXPECT_FALSE(owner->mDlgObjectProps.HasProps(DlgObjectProps::eThirdProps)) << c.mID;
        // Counted without the parents, the set has no keys: what KeysSeen found comes from the
        // groups alone.
        EXPECT_EQ(owner->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps)->GetNumKeys(false), 0) << c.mID;
    }
    // Sets that only hold parents are not stored: the graph writes as it was read.
    EXPECT_EQ(dlg.WriteFileBytes(), graph);
}

TEST_F(DlgObjectPropsTest, FactoryNodesAndSetUpChildrenTakeTheirGroups) {
    // Placed in the cache under the resource name, these settings are found without a file in the
    // pack. The raw pointer is kept so that the maps can be changed later in the test.
    DlgSystemSettings* settings = new DlgSystemSettings();
    FillSettings(*settings);
    ObjectCache::Get()
        ->AddObject(String(DlgSystemSettings::kResourceName), settings, GetTypeDescription<DlgSystemSettings>())
        ->SetNonPurgable(true);

    DlgNodeExchange exchange;
    EXPECT_EQ(KeysSeen(exchange, DlgObjectProps::eUserProps), "-") << "a bare construction sets up nothing";
    // This call attaches the groups to a node; for the child below, Initialize does it.
    exchange.NormalizeState();
    EXPECT_EQ(KeysSeen(exchange, DlgObjectProps::eUserProps), "All Nodes Exchange");

    PropsTestCase child;
    child.Initialize(true);
    EXPECT_FALSE(child.GetID().IsNull());
    EXPECT_EQ(KeysSeen(child, DlgObjectProps::eUserProps), "All Children Case");
    EXPECT_EQ(KeysSeen(child, DlgObjectProps::eProductionProps), "Prod");

    // A second set-up replaces the parents; a group gone from the settings is gone from the object.
    settings->mPropsMapUser.Clear();
    // The settings in the cache are changed in place, so the next Initialize sees the empty maps
    // with nothing to reload.
    settings->mPropsMapProduction.Clear();
    child.Initialize(false);
    EXPECT_EQ(KeysSeen(child, DlgObjectProps::eUserProps), "") << "the set stays, without parents";
    EXPECT_TRUE(child.mDlgObjectProps.GetProps(DlgObjectProps::eUserProps)->GetParentList().empty());
}

// With no settings file in the pack, the objects are read as usual and get no sets at all, which
// KeysSeen shows as "-".
TEST_F(DlgObjectPropsTest, WithoutSettingsNothingIsAddedOrAskedTwice) {
    Dlg source;
    BuildGraph(source);
    const std::vector<uint8_t> graph = source.WriteFileBytes();
    // The capture begins before the graph is read, so a message about the settings from any of its
    // objects would be counted.
    ConsoleCapture console;
    Dlg dlg;
    ASSERT_TRUE(dlg.ReadFileBytes(graph.data(), graph.size(), "p.dlog"));
    EXPECT_EQ(KeysSeen(*dlg.FindNode(ID("exchange")), DlgObjectProps::eUserProps), "-");
    EXPECT_EQ(KeysSeen(*dlg.FindChild(ID("case")), DlgObjectProps::eUserProps), "-");
    EXPECT_EQ(DlgSystemSettings::GetLoadedSettings(), nullptr);
    EXPECT_EQ(Count(console, DlgSystemSettings::kResourceName), 0) << "a missing file is no warning";
    DlgSystemSettings none;
    EXPECT_EQ(none.mPropsMapUser.GetGroupCount(), 0) << "no presentation set, no default group";
}

TEST_F(DlgObjectPropsTest, StoredSettingsReadBack) {
    DlgSystemSettings source;
    FillSettings(source);
    // A group marked as version 1 has its category raised by 999 on reading: the stored 2 becomes
    // 1001, and the version becomes 2. The source object itself keeps the old numbers.
    Group* old = AddGroup(source.mPropsMapProduction, 2, Handle<PropertySet>());
    old->mVer = 1;
    Group* unnumbered = AddGroup(source.mPropsMapProduction, 17, Handle<PropertySet>());
    unnumbered->SetUniqueID(UID::kUninitializedID);
    const std::vector<uint8_t> bytes = source.WriteFileBytes();
    ASSERT_FALSE(bytes.empty());

    DlgSystemSettings read;
    ASSERT_TRUE(read.ReadFileBytes(bytes.data(), bytes.size(), "x.dss"));
    ASSERT_EQ(read.mPropsMapUser.GetGroupCount(), 5);
    const int32_t categories[] = {1000, 1001, 1002, 4, 104};
    // The categories come back in the order they were added, and the ids are those stored, from 1
    // to 5.
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(read.mPropsMapUser.GetGroup(i)->mGroupCat, categories[i]) << i;
        EXPECT_EQ(read.mPropsMapUser.GetGroup(i)->GetUniqueID(), i + 1) << i;
    }
    EXPECT_STREQ(read.mPropsMapUser.GetGroup(3)->mhProps.GetObjectName().c_str(), "grp_exchange.prop");
    ASSERT_EQ(read.mPropsMapProduction.GetGroupCount(), 3);
    EXPECT_EQ(read.mPropsMapProduction.GetGroup(1)->mGroupCat, 1001) << "a version-1 category 2 is every node";
    EXPECT_EQ(read.mPropsMapProduction.GetGroup(1)->mVer, 2);
    EXPECT_EQ(read.mPropsMapProduction.GetGroup(2)->GetUniqueID(), 1) << "an unnumbered group gets the next id";
    EXPECT_EQ(read.mPropsMapProduction.GetGroup(3), nullptr);
    EXPECT_EQ(read.GetMapForKind(DlgObjectProps::eUserProps), &read.mPropsMapUser);
    EXPECT_EQ(read.GetMapForKind(DlgObjectProps::eProductionProps), &read.mPropsMapProduction);
    // The third kind of properties has no map of groups, so objects never get parents for it from
    // the settings.
    EXPECT_EQ(read.GetMapForKind(DlgObjectProps::eThirdProps), nullptr);

    // A second read replaces the groups; every cut of the file fails and leaves both maps empty.
    ASSERT_TRUE(read.ReadFileBytes(bytes.data(), bytes.size(), "x.dss"));
    EXPECT_EQ(read.mPropsMapUser.GetGroupCount(), 5);
    // The file is cut at each even length from zero up to its full size. A failed read must not
    // leave the groups that were read before the cut.
    for (size_t size = 0; size < bytes.size(); size += 2) {
        DlgSystemSettings cut;
        ConsoleCapture console;
        EXPECT_FALSE(cut.ReadFileBytes(bytes.data(), size, "x.dss")) << size;
        EXPECT_EQ(cut.mPropsMapUser.GetGroupCount() + cut.mPropsMapProduction.GetGroupCount(), 0) << size;
    }
}

// A first-version category moves up by the shift in its stored 32 bits, wrapping at the ends of the
// range as the stored word does (a damaged file may hold any number).
TEST_F(DlgObjectPropsTest, FirstVersionCategoriesWrapAtTheEnds) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    // The shift is 999, so 1 becomes 1000 and -1000 becomes -1. The largest value that still fits
    // is kMax - 999; one more wraps round to kMin, and kMax itself lands on kMin + 998.
    const std::pair<int32_t, int32_t> cases[] = {
        {1, Group::eAllObjects}, {kMax - 999, kMax}, {kMax - 998, kMin},
        {kMax, kMin + 998},      {kMin, kMin + 999}, {-1000, -1},
    };
    DlgSystemSettings source;
    // The constructor may add a default group, which would push the rows out of step with the
    // indexes compared below.
    source.mPropsMapUser.Clear();
    // The first version number is what makes the reader shift the category; a group of the current
    // version would come back unchanged.
    for (const auto& [stored, read] : cases)
        AddGroup(source.mPropsMapUser, stored, Handle<PropertySet>())->mVer = Group::kFirstVersion;
    const std::vector<uint8_t> bytes = source.WriteFileBytes();
    DlgSystemSettings read;
    ASSERT_TRUE(read.ReadFileBytes(bytes.data(), bytes.size(), "wrap.dss"));
    ASSERT_EQ(read.mPropsMapUser.GetGroupCount(), int32_t(std::size(cases)));
    for (int32_t i = 0; i < read.mPropsMapUser.GetGroupCount(); ++i) {
        EXPECT_EQ(read.mPropsMapUser.GetGroup(i)->mGroupCat, cases[i].second) << cases[i].first;
        EXPECT_EQ(read.mPropsMapUser.GetGroup(i)->mVer, Group::kVersion);
    }
}

// A map count far past the bytes that follow fails before anything is made.
int32_t WriteHugeCount(void* object, TypeDescription*, MemberDescription*, void* userData) {
    // This stands in for the settings' own serialize operation, and the stream arrives through the
    // user data. It writes a single group after the count, so the count of 0x40000000, over a
    // thousand million, cannot be true.
    auto* stream = static_cast<MetaStream*>(userData);
    uint32_t count = 0x40000000u;
    stream->SerializeUInt32(count);
    Group group;
    PerformMetaOperation(&group, GetTypeDescription<Group>(), nullptr, eMetaOpSerialize, stream);
    return stream->HasError() ? eOpFailed : eOpDone;
}

TEST_F(DlgObjectPropsTest, HugeGroupCountFails) {
    DlgSystemSettings settings;
    // The bytes are written under the settings' own type, so the reader accepts the file and gets
    // as far as the false count.
    const std::vector<uint8_t> bytes =
        WriteObjectStreamBytes(&settings, GetTypeDescription<DlgSystemSettings>(), &WriteHugeCount);
    ASSERT_FALSE(bytes.empty());
    ConsoleCapture console;
    DlgSystemSettings read;
    EXPECT_FALSE(read.ReadFileBytes(bytes.data(), bytes.size(), "huge.dss"));
    EXPECT_EQ(read.mPropsMapUser.GetGroupCount(), 0);
}

TEST_F(DlgObjectPropsTest, DefaultGroupIsTheChoicePresentationSet) {
    // The set must be in the cache before the settings are constructed, because the constructor
    // looks for it. Without it the maps start empty, as WithoutSettingsNothingIsAddedOrAskedTwice
    // shows.
    Handle<PropertySet> presentation = CacheSet(DlgSystemSettings::kChoicePresentationProps, "Children");
    DlgSystemSettings settings;
    ASSERT_EQ(settings.mPropsMapUser.GetGroupCount(), 1);
    EXPECT_EQ(settings.mPropsMapUser.GetGroup(0)->mGroupCat, Group::eAllChildren);
    EXPECT_EQ(settings.mPropsMapUser.GetGroup(0)->GetUniqueID(), 1);
    EXPECT_TRUE(settings.mPropsMapUser.GetGroup(0)->mhProps.Equals(presentation));
    EXPECT_EQ(settings.mPropsMapProduction.GetGroupCount(), 0);

    // A stored file replaces the default.
    DlgSystemSettings empty;
    // Clearing first makes the stored file hold no groups at all, so a default that survived the
    // read would be seen.
    empty.mPropsMapUser.Clear();
    const std::vector<uint8_t> bytes = empty.WriteFileBytes();
    ASSERT_TRUE(settings.ReadFileBytes(bytes.data(), bytes.size(), "x.dss"));
    EXPECT_EQ(settings.mPropsMapUser.GetGroupCount(), 0);
}

TEST_F(DlgObjectPropsTest, CopiesAreDeep) {
    // Maps and settings through their descriptions: each copy owns its groups.
    TypeDescription* settingsType = GetTypeDescription<DlgSystemSettings>();
    ASSERT_NE(settingsType->mpFunctions->mpCopyConstruct, nullptr);
    auto* source = new DlgSystemSettings();
    FillSettings(*source);
    // The copy function constructs the object in memory it is given, so the memory is allocated
    // raw. For the same reason the end takes two steps: mpDestroy runs the destructor, and the
    // global operator delete frees the memory.
    auto* copy = static_cast<DlgSystemSettings*>(::operator new(sizeof(DlgSystemSettings)));
    settingsType->mpFunctions->mpCopyConstruct(copy, source);
    ASSERT_EQ(copy->mPropsMapUser.GetGroupCount(), 5);
    EXPECT_NE(copy->mPropsMapUser.GetGroup(0), source->mPropsMapUser.GetGroup(0));
    // Changing the source's group must leave the copy's group alone; if they shared it, the copy
    // would show 7 as well.
    source->mPropsMapUser.GetGroup(0)->mGroupCat = 7;
    EXPECT_EQ(copy->mPropsMapUser.GetGroup(0)->mGroupCat, Group::eAllObjects);
    // With the source gone, the handles in the copy must stand on their own.
    delete source;
    EXPECT_STREQ(copy->mPropsMapUser.GetGroup(4)->mhProps.GetObjectName().c_str(), "grp_case.prop");
    // The copy's generator goes on from the source's.
    EXPECT_EQ(copy->mPropsMapUser.AddGroupDefinition()->GetUniqueID(), 6);
    settingsType->mpFunctions->mpDestroy(copy);
    ::operator delete(copy);

    DlgObjectPropsMap a;
    AddGroup(a, 4, CacheSet("grp_a.prop", "Exchange"));
    DlgObjectPropsMap b;
    AddGroup(b, 1, Handle<PropertySet>());
    // The assignment replaces the group of category 1 that `b` already had. Clearing `a` right
    // after shows that `b` holds its own group of category 4.
    b = a;
    a.Clear();
    ASSERT_EQ(b.GetGroupCount(), 1);
    EXPECT_EQ(b.GetGroup(0)->mGroupCat, 4);

    // Object properties keep their keys and parents, in sets of their own.
    DlgObjectProps props;
    PropertySet* user = props.GetOrCreateProps(DlgObjectProps::eUserProps);
    // One key of its own and one seen through a parent are set, because a copy has to bring over
    // both.
    user->SetKeyValue<int32_t>(Symbol("Own"), 2);
    user->AddParent(CacheSet("grp_parent.prop", "All"), false);
    TypeDescription* propsType = GetTypeDescription<DlgObjectProps>();
    auto* propsCopy = static_cast<DlgObjectProps*>(::operator new(sizeof(DlgObjectProps)));
    propsType->mpFunctions->mpCopyConstruct(propsCopy, &props);
    PropertySet* copied = propsCopy->GetProps(DlgObjectProps::eUserProps);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, user);
    // The flags have to agree with the sets the copy holds, so they are copied along with them.
    EXPECT_EQ(propsCopy->mFlags.mFlags, props.mFlags.mFlags);
    int32_t value = 0;
    EXPECT_TRUE(copied->GetKeyValue(Symbol("Own"), value, false));
    EXPECT_TRUE(copied->GetKeyValue(Symbol("All"), value, true)) << "the parent is kept";
    // Removing the source's sets leaves the key in the copy readable, so the two do not share a
    // set.
    props.RemoveAll();
    EXPECT_TRUE(copied->GetKeyValue(Symbol("Own"), value, false));
    propsType->mpFunctions->mpDestroy(propsCopy);
    ::operator delete(propsCopy);

    EXPECT_EQ(GetTypeDescription<DlgObjectPropsOwner>()->mpFunctions->mpNew, nullptr)
        << "the owner part is never made alone";
}

} // namespace dlg_object_props_test
