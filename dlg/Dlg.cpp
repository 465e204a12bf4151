/*
 * Owns the folders and nodes of a dialog graph, reads and writes them, and answers lookups by id,
 * name and owner. MetaSerialize carries the described members, then the folders, then the nodes;
 * after a read it derives the id, name and child-owner maps, which are not stored. The maps refer
 * to objects held by mFolders and mNodes, so they must be emptied or rebuilt along with them. A
 * graph is linked into gDlgs from its constructor to its destructor, which is how a language
 * change reaches it.
 */
#include "dlg/Dlg.h"

#include "core/ConsoleGuards.h"
#include "core/ConsoleCategory.h"
#include "core/FileInterface.h"
#include "dlg/DlgChild.h"
#include "dlg/DlgNode.h"
#include "dlg/DlgSystemSettings.h"
#include "meta/IntrinsicTypes.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/ObjectStreamBytes.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/UIDReflection.h"
#include "meta/TypeRegistry.h"
#include "meta/ValueTypeReflection.h"
#include "meta/resource/FileSysBase.h"
#include "meta/resource/HandleObjectInfo.h"
#include "script/ScriptFileLoader.h"

#include <cinttypes>

namespace {

// Initialized at compile time, so a graph built during static initialization already finds a
// working list.
constinit Dlg::List gDlgs;

constexpr const char* kBrokenChain =
    "Error, node chain ended abruptly when traversing backwards in Dlg::FindChainFirstNode";
// A stored folder or node takes at least a type Symbol's bytes.
constexpr uint32_t kLeastObjectBytes = 12;

// userData is the object's name as a String. UpdateLanguageDB builds the database's file name from
// it.
int32_t SetDlgName(void* object, TypeDescription*, MemberDescription*, void* userData) {
    if (!object || !userData)
        return eOpFailed;
    static_cast<Dlg*>(object)->mName = *static_cast<const String*>(userData);
    return eOpDone;
}

// A graph file opened where script files open: its bytes, read whole, through the default load.
int32_t ReadDlgFile(TypeDescription* description, MetaLoadRequest& request, FileInterface& file) {
    const int32_t size = file.GetSize();
    std::vector<uint8_t> bytes(size_t(size > 0 ? size : 0));
    // An empty file or a short read fails before the request is touched.
    if (size <= 0 || file.Read(bytes.data(), size) != size)
        return eOpFailed;
    request.mpData = bytes.data();
    request.mDataSize = uint32_t(bytes.size());
    const int32_t result = TypeRegistry::DefaultLoad(nullptr, description, nullptr, &request);
    // bytes dies with this function, so the request must not keep pointing at it.
    request.mpData = nullptr;
    request.mDataSize = 0;
    return result;
}

// Graphs carry script (conditions, calls after an exit).
int32_t LoadDlg(void*, TypeDescription* description, MemberDescription*, void* userData) {
    return LoadScriptResource(description, userData, kConsoleCategoryDlgSystem, &ReadDlgFile);
}

} // namespace

Dlg::Dlg() : mProjectID(GetCurrentProjectID()) { gDlgs.PushBack(this); }

Dlg::~Dlg() {
    // With false, a language database reached through mhLanguageDB keeps its content when this
    // graph goes.
    Clear(false);
    gDlgs.Remove(this);
}

Dlg::List& Dlg::GetList() { return gDlgs; }

// The maps go first because they hold pointers to the nodes deleted next. Nodes and folders are
// then deleted last to first, and with clearLanguageDB set the database currently in use is
// emptied as well.
void Dlg::Clear(bool clearLanguageDB) {
    mNodeNameMap.Clear();
    mNodeIDMap.Clear();
    mChildOwnerMap.Clear();
    for (auto it = mNodes.rbegin(); it != mNodes.rend(); ++it)
        delete *it;
    mNodes.clear();
    for (auto it = mFolders.rbegin(); it != mFolders.rend(); ++it)
        delete *it;
    mFolders.clear();
    if (clearLanguageDB)
        GetLanguageDB()->Clear();
}

// The graph's own mLangDB is the fallback when the flag is off, the handle is null or its object
// cannot be had, so the result is never null.
LanguageDB* Dlg::GetLanguageDB() {
    if (mFlags.Test(kFlagPerLanguageDB) && !mhLanguageDB.IsNull()) {
        if (LanguageDB* database = mhLanguageDB.Get())
            return database;
    }
    return &mLangDB;
}

void Dlg::UpdateLanguageDB(const String& language) {
    if (!mFlags.Test(kFlagPerLanguageDB))
        return;
    const String wanted = BuildLanguageDBFileName(mName, language);
    // Compared without case, so a repeated change to the same language keeps the handle as it is.
    if (mhLanguageDB.GetObjectName().EqualsIgnoreCase(wanted))
        return;
    mhLanguageDB.SetObject(wanted);
    mhLanguageDB.HasObject();
}

// Takes ownership: Clear deletes the node. Its id and name must be set beforehand, as RegisterNode
// files it under them. The children are not entered in mChildOwnerMap; they are found by id only
// after RebuildChildOwnerMap.
DlgNode* Dlg::AddNode(DlgNode* node) {
    if (node) {
        mNodes.push_back(node);
        RegisterNode(node);
    }
    return node;
}

// Takes ownership like AddNode, and here too the folder's children need RebuildChildOwnerMap
// before they can be found by id.
DlgFolder* Dlg::AddFolder(DlgFolder* folder) {
    if (folder)
        mFolders.push_back(folder);
    return folder;
}

// Files the node under its present id and name hash; changing either later leaves it under the old
// key.
void Dlg::RegisterNode(DlgNode* node) {
    mNodeIDMap.Set(node->GetID().GetValue(), node);
    mNodeNameMap.Insert(node->mName.mCrc64, node);
}

// Maps a child's id to the id of the folder or node that holds it. Ids are stored instead of
// pointers, so FindObject has to resolve the owner afterwards. Must run again whenever children
// are added, removed or moved.
void Dlg::RebuildChildOwnerMap() {
    mChildOwnerMap.Clear();
    for (DlgFolder* folder : mFolders) {
        for (DlgChild* child : folder->GetChildren())
            mChildOwnerMap.Set(child->GetID().GetValue(), folder->GetID());
    }
    for (DlgNode* node : mNodes) {
        if (!(node->GetClassFlags() & DlgNode::kClassHasChildren))
            continue;
        Set<DlgChild*> children;
        node->CollectChildren(children);
        for (DlgChild* child : children)
            mChildOwnerMap.Set(child->GetID().GetValue(), node->GetID());
    }
}

// Clears both outputs first and sets at most one of them. The owner is looked up among the nodes,
// then among the folders; an owner id that matches neither gives false. Either output may be null
// when the caller does not need it.
bool Dlg::FindObject(const DlgObjID& childID, DlgNode** node, DlgFolder** folder) const {
    if (node)
        *node = nullptr;
    if (folder)
        *folder = nullptr;
    const DlgObjID* owner = mChildOwnerMap.Find(childID.GetValue());
    if (!owner)
        return false;
    if (DlgNode* holder = FindNode(*owner)) {
        if (node)
            *node = holder;
        return true;
    }
    DlgFolder* holder = FindFolderByID(*owner);
    if (folder)
        *folder = holder;
    return holder != nullptr;
}

DlgChild* Dlg::FindChild(const DlgObjID& id) const {
    DlgNode* node = nullptr;
    DlgFolder* folder = nullptr;
    if (!FindObject(id, &node, &folder))
        return nullptr;
    // A node may hold several child sets, so the set holding the id is found first and then the
    // child in it; a folder is asked directly.
    if (node) {
        DlgChildSet* set = node->FindChild(id);
        return set ? set->FindChild(id) : nullptr;
    }
    return folder ? folder->FindChild(id) : nullptr;
}

// Searches only the nodes' children, not the folders', and returns the first match in the order of
// mNodes.
DlgChild* Dlg::FindChild(const Symbol& name) const {
    for (DlgNode* node : mNodes) {
        if (!(node->GetClassFlags() & DlgNode::kClassHasChildren))
            continue;
        if (DlgChild* child = node->FindChildByName(name))
            return child;
    }
    return nullptr;
}

// A linear search; index is written only on a match, so it must not be read after a null result.
DlgFolder* Dlg::FindFolderByID(const DlgObjID& id, int32_t* index) const {
    for (size_t i = 0; i < mFolders.size(); ++i) {
        if (mFolders[i]->GetID() == id) {
            if (index)
                *index = int32_t(i);
            return mFolders[i];
        }
    }
    return nullptr;
}

DlgFolder* Dlg::GetFolder(int32_t index) const {
    return index >= 0 && index < int32_t(mFolders.size()) ? mFolders[size_t(index)] : nullptr;
}

DlgNode* Dlg::GetNode(int32_t index) const {
    return index >= 0 && index < int32_t(mNodes.size()) ? mNodes[size_t(index)] : nullptr;
}

// A child held by a folder gives kNull too: FindObject succeeds there but leaves node null.
DlgObjID Dlg::FindOwningNodeID(const DlgObjID& childID) const {
    DlgNode* node = nullptr;
    FindObject(childID, &node, nullptr);
    return node ? node->GetID() : DlgObjID::kNull;
}

// For a chain head the result is the id of the child whose chain it starts, not that of a node, as
// FindChainFirstNode shows.
DlgObjID Dlg::FindPrevID(const DlgObjID& nodeID) const {
    DlgNode* node = FindNode(nodeID);
    return node ? node->mPrev.GetID() : DlgObjID::kNull;
}

// Climbs to the first node of the outermost chain, the one that hangs from a folder's child. Say a
// folder's child starts chain A, B, and a child of B starts chain X, Y. From Y the walk goes to X,
// from X to its holder B, then to A, which is returned: four passes, within the five that four
// nodes allow.
DlgNode* Dlg::FindChainFirstNode(const DlgObjID& id) const {
    DlgNode* current = FindNode(id);
    // The id may also be a child's; the walk then starts at the node holding it. An unknown id or
    // a folder's child gives null without a report.
    if (!current)
        FindObject(id, &current, nullptr);
    if (!current)
        return nullptr;
    // Each step moves to another node; more steps than nodes means a cycle.
    for (size_t steps = 0; steps <= mNodes.size(); ++steps) {
        if (!current->mFlags.Test(DlgNode::kFlagChainHead)) {
            current = FindNode(current->mPrev.GetID());
            if (!current)
                break;
            continue;
        }
        DlgNode* holderNode = nullptr;
        DlgFolder* holderFolder = nullptr;
        // A chain head's mPrev names a child, so its holder decides: a folder ends the climb, a
        // node continues it one level up, and neither means a broken link.
        FindObject(current->mPrev.GetID(), &holderNode, &holderFolder);
        if (holderFolder)
            return current;
        if (!holderNode)
            break;
        current = holderNode;
    }
    // Both a broken link and a cycle that used up the steps end here.
    ConsoleReport(kConsoleLevelError, kConsoleCategoryDlgSystem, "%s", kBrokenChain);
    return nullptr;
}

// Matches the database a graph uses at present, so one with a per-language database is not found
// by its own mLangDB.
Dlg* Dlg::FindDlgByLanguageDB(LanguageDB* database) {
    for (Dlg* dlg = gDlgs.GetFirst(); dlg; dlg = List::GetNext(dlg)) {
        if (dlg->GetLanguageDB() == database)
            return dlg;
    }
    return nullptr;
}

void Dlg::OnGameLanguageChanged(const String& language) {
    for (Dlg* dlg = gDlgs.GetFirst(); dlg; dlg = List::GetNext(dlg))
        dlg->UpdateLanguageDB(language);
}

// Reading must mirror the order of writing: described members, folder count, folders, node count,
// nodes. A read replaces the graph's whole content and either completes or leaves it empty.
int32_t Dlg::MetaSerialize(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    auto* dlg = static_cast<Dlg*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!dlg || !stream)
        return eOpFailed;
    TypeDescription* folderType = ::GetTypeDescription<DlgFolder>();
    TypeDescription* nodeBase = ::GetTypeDescription<DlgNode>();
    if (stream->IsWriting()) {
        if (TypeRegistry::DefaultSerialize(object, description, member, userData) == eOpFailed)
            return eOpFailed;
        uint32_t folders = uint32_t(dlg->mFolders.size());
        stream->SerializeCount(folders);
        for (DlgFolder* folder : dlg->mFolders) {
            if (PerformMetaOperation(folder, folderType, nullptr, eMetaOpSerialize, stream) == eOpFailed)
                return eOpFailed;
        }
        uint32_t nodes = uint32_t(dlg->mNodes.size());
        stream->SerializeCount(nodes);
        for (DlgNode* node : dlg->mNodes) {
            // dynamic_cast to void* gives the start of the complete object, which the node's own
            // type description expects; the DlgNode part may lie at another address.
            if (!WriteDlgPolymorphic(*stream, dynamic_cast<void*>(node), node->GetTypeDescription()))
                return eOpFailed;
        }
        return stream->HasError() ? eOpFailed : eOpDone;
    }

    dlg->Clear(true);
    // Every node and child read sets up its group parents from the same settings.
    DlgSystemSettings::LookupScope settings;
    const int32_t result = TypeRegistry::DefaultSerialize(object, description, member, userData);
    bool ok = result != eOpFailed && !stream->HasError();
    uint32_t folders = 0;
    // A count is held against the bytes left: 120 bytes have room for at most 120 / 12 = 10
    // objects, so a damaged count cannot ask for a huge list.
    ok = ok && stream->SerializeCount(folders, kLeastObjectBytes);
    for (uint32_t i = 0; ok && i < folders; ++i) {
        auto* folder = new DlgFolder();
        // Added before it is read, so that after a failure Clear finds and deletes it.
        dlg->mFolders.push_back(folder);
        ok = PerformMetaOperation(folder, folderType, nullptr, eMetaOpSerialize, stream) != eOpFailed &&
             !stream->HasError();
    }
    uint32_t nodes = 0;
    ok = ok && stream->SerializeCount(nodes, kLeastObjectBytes);
    if (ok) {
        // The count is bounded by the bytes left.
        dlg->mNodes.reserve(nodes);
        dlg->mNodeIDMap.Reserve(nodes);
        dlg->mNodeNameMap.Reserve(nodes);
    }
    for (uint32_t i = 0; ok && i < nodes; ++i) {
        void* whole = nullptr;
        TypeDescription* type = nullptr;
        auto* node = static_cast<DlgNode*>(ReadDlgPolymorphic(*stream, nodeBase, &whole, &type));
        if (!node) {
            // An object was made but is no DlgNode. Only its own type can delete it through a void
            // pointer.
            if (whole)
                type->Delete(whole);
            ok = false;
            break;
        }
        dlg->mNodes.push_back(node);
        // Registered only after the read, when the node's id and name are known.
        dlg->RegisterNode(node);
    }
    if (!ok) {
        // A damaged graph is left empty, with one level-0 line unless a reader named the cause.
        dlg->Clear(true);
        if (!stream->IsErrorReported())
            ConsoleReport(kConsoleLevelError, kConsoleCategoryDlgSystem, "\"%s\": the dialog graph is damaged",
                          stream->GetName().c_str());
        // Marks the failure as reported, so a caller that tests IsErrorReported adds no second
        // line.
        stream->SetReportedError();
        return eOpFailed;
    }
    // Needs all folders and nodes in place, so it cannot run inside the loops above.
    dlg->RebuildChildOwnerMap();
    if (dlg->mFlags.Test(kFlagPerLanguageDB))
        dlg->mLangDB.RemoveFromList();
    // Comes last because it depends on the flags and the name just read.
    dlg->UpdateLanguageDB(GetGameLanguage());
    return eOpDone;
}

int32_t Dlg::MetaCollectTyped(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    auto* dlg = static_cast<Dlg*>(object);
    if (!dlg)
        return eOpFailed;
    TypeRegistry::DefaultCollectTyped(object, description, member, userData);
    // Nodes are passed as complete objects with their own kind's description, so members beyond
    // DlgNode are visited too.
    for (DlgNode* node : dlg->mNodes)
        PerformMetaOperation(dynamic_cast<void*>(node), node->GetTypeDescription(), nullptr, eMetaOpCollectTyped,
                             userData);
    TypeDescription* folderType = ::GetTypeDescription<DlgFolder>();
    for (DlgFolder* folder : dlg->mFolders)
        PerformMetaOperation(folder, folderType, nullptr, eMetaOpCollectTyped, userData);
    return eOpDone;
}

int32_t Dlg::MetaStateChecksum(void* object, TypeDescription* description, MemberDescription* member, void* userData) {
    auto* dlg = static_cast<Dlg*>(object);
    if (!dlg)
        return eOpFailed;
    bool ok = TypeRegistry::DefaultStateChecksum(object, description, member, userData) != eOpFailed;
    TypeDescription* folderType = ::GetTypeDescription<DlgFolder>();
    // The call stands before "&& ok", so after one failure the remaining folders, and the nodes
    // below, are still visited.
    for (DlgFolder* folder : dlg->mFolders)
        ok = PerformMetaOperation(folder, folderType, nullptr, eMetaOpStateChecksum, userData) != eOpFailed && ok;
    // Nodes go member by member through their own kind's description.
    for (DlgNode* node : dlg->mNodes)
        ok = TypeRegistry::DefaultStateChecksum(dynamic_cast<void*>(node), node->GetTypeDescription(), nullptr,
                                                userData) != eOpFailed &&
             ok;
    return ok ? eOpDone : eOpFailed;
}

std::vector<uint8_t> Dlg::WriteFileBytes() { return WriteObjectStreamBytes(this, GetDlgDescription(), &MetaSerialize); }

bool Dlg::ReadFileBytes(const uint8_t* data, size_t size, const char* name) {
    const bool ok = ReadObjectStreamBytes(this, GetDlgDescription(), &MetaSerialize, data, size, name);
    // MetaSerialize empties the graph on its own failures; this also covers a failure around it,
    // so a false result means an empty graph.
    if (!ok)
        Clear(true);
    return ok;
}

TypeDescription* GetDlgDescription() {
    static TypeDescription sDescription;
    // The description is built once and then shared. The member and operation entries below are
    // static as well, because the description refers to them for as long as it lives.
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<Dlg> builder(sDescription);
    builder.SetExtension(Dlg::kExtension);
    static MemberDescription sID, sTask, sName, sVersion, sDefFolder, sLangDB, sProject, sPath, sChronology, sFlags,
        sDependencies;
    // The default operations see just the members listed here. Folders, nodes and the language
    // database handle have no entry, which is why the Meta functions above handle folders and
    // nodes themselves and UpdateLanguageDB sets the handle after a read.
    QV_META_BASE(builder, sID, Dlg, DlgObjIDOwner);
    QV_META_BASE(builder, sTask, Dlg, TaskOwner);
    QV_META_MEMBER(builder, sName, Dlg, mName);
    QV_META_MEMBER(builder, sVersion, Dlg, mVersion);
    QV_META_MEMBER(builder, sDefFolder, Dlg, mDefFolderID);
    QV_META_MEMBER(builder, sLangDB, Dlg, mLangDB);
    QV_META_MEMBER(builder, sProject, Dlg, mProjectID);
    QV_META_MEMBER(builder, sPath, Dlg, mResourcePath);
    QV_META_MEMBER(builder, sChronology, Dlg, mChronology);
    QV_META_MEMBER(builder, sFlags, Dlg, mFlags);
    QV_META_MEMBER(builder, sDependencies, Dlg, mDependencies);
    static OperationNode sSerialize, sSetName, sLoad;
    static OperationNode sCollect, sChecksum;
    builder.InstallOperation(sCollect, eMetaOpCollectTyped, &Dlg::MetaCollectTyped)
        .InstallOperation(sChecksum, eMetaOpStateChecksum, &Dlg::MetaStateChecksum);
    builder.InstallOperation(sSerialize, eMetaOpSerialize, &Dlg::MetaSerialize)
        .InstallOperation(sSetName, eMetaOpSetObjectName, &SetDlgName)
        .InstallOperation(sLoad, eMetaOpLoad, &LoadDlg);
    return builder.Get();
}
