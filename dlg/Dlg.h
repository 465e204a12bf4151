#pragma once
// The dialog-graph resource ("dlog"): folders whose children head the top-level chains, every node
// of every chain in file order, and the graph's own language database (or, with flag 0x4, one per
// language loaded by name). Nodes and folders are owned; lookups by node id, node name and child id
// go through id tables rebuilt on read. Every graph sits in one process-wide list (construction
// appends, destruction unlinks).
//
// Stored form: the members ("Baseclass_DlgObjIDOwner" … "mDependencies"), a 4-byte folder count
// and the folders, a 4-byte node count and per node its class's type Symbol and body; every count
// is a stored element count (MetaStream::SerializeCount: 0 or less reads as none). Reading
// replaces the whole content; a damaged file leaves the graph empty. Main thread only.
#include "chore/Chore.h"
#include "core/Flags.h"
#include "core/LinkedList.h"
#include "core/ListNode.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "dlg/DlgIdTable.h"
#include "dlg/DlgObjID.h"
#include "language/LanguageDB.h"
#include "meta/RegisteredTypes.h"
#include "meta/resource/Handle.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class DlgChild;
class DlgFolder;
class DlgNode;

class Dlg : public DlgObjIDOwner, public ListNode<Dlg, 0>, public TaskOwner {
public:
    static constexpr uint32_t kFlagPerLanguageDB = 0x4;
    static constexpr const char* kExtension = "dlog";
    using List = LinkedList<Dlg, 0>;

    // The engine's current project id, appended to the list.
    Dlg();
    Dlg(const Dlg&) = delete;
    Dlg& operator=(const Dlg&) = delete;
    // Deletes the nodes and folders, leaves the list, releases the per-language database.
    ~Dlg() override;

    // The per-language database when flag 0x4 is set and it loads, else mLangDB.
    LanguageDB* GetLanguageDB();
    // With flag 0x4: points the per-language handle at BuildLanguageDBFileName(mName, language) and
    // loads it, unless it names that file already (case ignored).
    void UpdateLanguageDB(const String& language);

    // Empties the maps, deletes nodes and folders; with clearLanguageDB also empties the database.
    void Clear(bool clearLanguageDB);
    // Takes ownership, appends and registers the node (writers and tests).
    DlgNode* AddNode(DlgNode* node);
    // Takes ownership and appends the folder (writers and tests).
    DlgFolder* AddFolder(DlgFolder* folder);
    // Indexes the node by id (a later node replaces) and by name (the first stays first).
    void RegisterNode(DlgNode* node);
    void RebuildChildOwnerMap();

    // Inline: graph queries find nodes in their inner loops.
    DlgNode* FindNode(const DlgObjID& id) const {
        DlgNode* const* found = mNodeIDMap.Find(id.GetValue());
        return found ? *found : nullptr;
    }
    DlgNode* FindNode(const Symbol& name) const {
        DlgNode* const* found = mNodeNameMap.Find(name.mCrc64);
        return found ? *found : nullptr;
    }
    // The node or folder holding the child (outs cleared first); false when neither.
    bool FindObject(const DlgObjID& childID, DlgNode** node, DlgFolder** folder) const;
    DlgChild* FindChild(const DlgObjID& id) const;
    DlgChild* FindChild(const Symbol& name) const;
    DlgFolder* FindFolderByID(const DlgObjID& id, int32_t* index = nullptr) const;
    // Null out of range.
    DlgFolder* GetFolder(int32_t index) const;
    int32_t GetFolderCount() const { return int32_t(mFolders.size()); }
    int32_t GetNodeCount() const { return int32_t(mNodes.size()); }
    DlgNode* GetNode(int32_t index) const;
    // The node holding the child; null id for a folder's child or an unknown one.
    DlgObjID FindOwningNodeID(const DlgObjID& childID) const;
    DlgObjID FindPrevID(const DlgObjID& nodeID) const;
    // The first node of the top-level chain leading down to the object (node or child); null with a
    // level-0 line for a broken chain. The walk ends after as many steps as there are nodes.
    DlgNode* FindChainFirstNode(const DlgObjID& id) const;
    // Depth first from the node, each node once (a ring ends the walk there), children's chains
    // before the node's next: visit(const DlgObjID&) for each node met.
    template <class Visit>
    void VisitDownstream(const DlgObjID& id, Visit&& visit) const {
        auto* callable = &visit;
        WalkDownstream(
            id,
            [](const void* data, DlgNode* node) {
                (*static_cast<decltype(callable)>(const_cast<void*>(data)))(IDOf(node));
            },
            callable);
    }
    // The same walk handing over the nodes themselves.
    template <class Visit>
    void VisitDownstreamNodes(const DlgObjID& id, Visit&& visit) const {
        auto* callable = &visit;
        WalkDownstream(
            id,
            [](const void* data, DlgNode* node) { (*static_cast<decltype(callable)>(const_cast<void*>(data)))(node); },
            callable);
    }
    // 2 when the last acting node met downstream is an action kind, 3 a data kind, else 1.
    int32_t GetDownstreamChainContextType(const DlgObjID& id) const;
    // The text of the graph's text node of that name for the current language, or null.
    const String* FindTextNodeText(const Symbol& nodeName) const;

    // eMetaOpSerialize (the stored form above).
    static int32_t MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData);
    // eMetaOpCollectTyped: the members, then every node and every folder through its own type.
    static int32_t MetaCollectTyped(void* object, TypeDescription* description, MemberDescription* member,
                                    void* userData);
    // eMetaOpStateChecksum: the members, every folder through its type, every node member by member.
    static int32_t MetaStateChecksum(void* object, TypeDescription* description, MemberDescription* member,
                                     void* userData);
    std::vector<uint8_t> WriteFileBytes();
    // False (the graph left empty) for a damaged file.
    bool ReadFileBytes(const uint8_t* data, size_t size, const char* name);

    // The first graph of the list whose GetLanguageDB is the database, or null.
    static Dlg* FindDlgByLanguageDB(LanguageDB* database);
    // UpdateLanguageDB on every graph.
    static void OnGameLanguageChanged(const String& language);
    static List& GetList();

    String mName;
    int32_t mVersion = 1;
    DlgObjID mDefFolderID;
    LanguageDB mLangDB;
    uint32_t mProjectID = 0;
    String mResourcePath;
    int32_t mChronology = 0;
    Flags mFlags;
    DependencyLoader<true> mDependencies;
    Handle<LanguageDB> mhLanguageDB;

private:
    using DownstreamStep = void (*)(const void* data, DlgNode* node);
    void WalkDownstream(const DlgObjID& id, DownstreamStep step, const void* data) const;
    static const DlgObjID& IDOf(const DlgNode* node);

    std::vector<DlgFolder*> mFolders; // owned, in file order
    std::vector<DlgNode*> mNodes;     // owned, in file order
    DlgNodeIndex mNodeNameMap;        // the first node of each name
    DlgNodeIndex mNodeIDMap;
    DlgIdTable<DlgObjID> mChildOwnerMap; // child id -> the node or folder holding it
};

// The description of Dlg (meta's external entry): extension "dlog", the stored form, the set-name
// operation.
TypeDescription* GetDlgDescription();
