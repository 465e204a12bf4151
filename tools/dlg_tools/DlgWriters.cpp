/*
 * Builds small dialog graphs in memory and writes them out as bytes for use as seeds: an empty
 * one, a plain one, one with broken links and one with jumps and parallel elements. Ids are
 * derived from the graph's name and the object's name, so a link can be set from a name alone.
 * That fixes the order of calls: register the types, name the graph, add folders, add chains,
 * adjust the nodes, then write.
 */
#include "DlgWriters.h"

#include "dlg/DlgNodeFlow.h"
#include "dlg/DlgNodeParallel.h"
#include "dlg/DlgWiring.h"
#include "meta/PropertySet.h"
#include "meta/TypeRegistry.h"
#include "tools/language_tools/LanguageWriters.h"

// Node "Intro" of "seed.dlog" gets the Symbol of "seed.dlog:Intro". The same file and name give
// the same id again, so node names have to differ within a graph, across folders too.
DlgObjID MakeDlgObjID(const std::string& file, const std::string& name) {
    return DlgObjID(Symbol((file + ":" + name).c_str()));
}

DlgFolder* AddDlgFolder(Dlg& dlg, const std::string& name) {
    auto* folder = dlg.AddFolder(new DlgFolder());
    folder->mDlgObjID = MakeDlgObjID(dlg.mName.c_str(), "folder " + name);
    folder->mName = Symbol(name.c_str());
    return folder;
}

// Works in two passes: all nodes are made first and only then linked and added, so an unknown kind
// returns an empty list with the graph and folder untouched. Kinds and names pair up by index, and
// surplus entries of the longer list make no nodes. The graph's mName must already be set, since
// the ids are built from it.
std::vector<DlgNode*> AddDlgChain(Dlg& dlg, DlgFolder& folder, const std::vector<std::string>& kinds,
                                  const std::vector<std::string>& names) {
    const std::string file = dlg.mName.c_str();
    std::vector<DlgNode*> nodes;
    TypeDescription* nodeBase = GetTypeDescription<DlgNode>();
    for (size_t i = 0; i < kinds.size() && i < names.size(); ++i) {
        TypeDescription* type = FindTypeDescription(Symbol(kinds[i].c_str()));
        void* object = type && type->IsDerivedFrom(nodeBase) ? type->New() : nullptr;
        if (!object) {
            // These nodes have not been given to the graph yet, so they are deleted here.
            for (DlgNode* node : nodes)
                delete node;
            return {};
        }
        // New() hands back an untyped pointer to the concrete type; CastToBase turns it into the
        // DlgNode part before the static_cast.
        auto* node = static_cast<DlgNode*>(type->CastToBase(object, nodeBase));
        node->NormalizeState();
        node->mDlgObjID = MakeDlgObjID(file, names[i]);
        node->mName = Symbol(names[i].c_str());
        nodes.push_back(node);
    }
    auto* head = new DlgFolderChild();
    head->mDlgObjID = MakeDlgObjID(file, "chain " + (names.empty() ? std::string() : names.front()));
    folder.AddChild(head);
    for (size_t i = 0; i < nodes.size(); ++i) {
        DlgNode* node = nodes[i];
        if (i == 0) {
            // The first node and the folder's child point at each other: the node's previous link
            // names the child, and the child's link names the node.
            node->mFlags.Set(DlgNode::kFlagChainHead);
            node->mPrev.mDlgObjID = head->GetID();
            head->mLink.mDlgObjID = node->GetID();
        } else {
            node->mPrev.mDlgObjID = nodes[i - 1]->GetID();
        }
        // The next node is not in the graph yet, but its id follows from its name. The last node's
        // next link stays as it was made.
        if (i + 1 < nodes.size())
            node->mNext.mDlgObjID = MakeDlgObjID(file, names[i + 1]);
        dlg.AddNode(node);
    }
    dlg.RebuildChildOwnerMap();
    return nodes;
}

std::vector<uint8_t> WriteDlgBytes(Dlg& dlg) { return dlg.WriteFileBytes(); }

std::vector<std::vector<uint8_t>> MakeDlogSeeds() {
    RegisterLanguageToolTypes();
    InstallDlgFolderTypes();
    std::vector<std::vector<uint8_t>> seeds;
    {
        Dlg empty;
        empty.mName = "empty.dlog";
        seeds.push_back(WriteDlgBytes(empty));
    }
    {
        Dlg dlg;
        dlg.mName = "seed.dlog";
        dlg.mDlgObjID = MakeDlgObjID("seed.dlog", "graph");
        DlgFolder* main = AddDlgFolder(dlg, "Main");
        std::vector<DlgNode*> chain =
            AddDlgChain(dlg, *main, {"DlgNodeText", "DlgNodeExchange", "DlgNodeChore", "DlgNodeIdle"},
                        {"Intro", "Greeting", "Act", "Rest"});
        // The chain is empty when a kind was not found; the graph is then written without these
        // nodes.
        if (chain.size() == 4) {
            chain[1]->mVisCond.mbDiesOff = true;
            chain[1]->mVisCond.mScriptVisCond = "return true";
            chain[1]->mVisCond.mDownstreamVisCond.mNodeTypeFlags.Set(0x8);
            chain[2]->mDlgObjectProps.GetOrCreateProps(1)->SetKeyValue<int32_t>(Symbol("Weight"), 3);
        }
        DlgFolder* asides = AddDlgFolder(dlg, "Asides");
        AddDlgChain(dlg, *asides, {"DlgNodeText"}, {"Aside"});
        seeds.push_back(WriteDlgBytes(dlg));
    }
    {
        // Links that name nothing, a chain whose previous links loop, and a repeated id.
        Dlg dlg;
        dlg.mName = "broken.dlog";
        DlgFolder* main = AddDlgFolder(dlg, "Main");
        std::vector<DlgNode*> chain =
            AddDlgChain(dlg, *main, {"DlgNodeText", "DlgNodeText", "DlgNodeText"}, {"A", "B", "C"});
        if (chain.size() == 3) {
            chain[0]->mFlags.Clear(DlgNode::kFlagChainHead);
            chain[0]->mPrev.mDlgObjID = chain[2]->GetID();
            chain[2]->mNext.mDlgObjID = MakeDlgObjID("broken.dlog", "nowhere");
            // B now shares C's id, and no node holds B's first id, which A's next link and C's
            // previous link still name. From A, the previous link leads to the shared id; taken as
            // B, it leads straight back to A.
            chain[1]->mDlgObjID = chain[2]->GetID();
        }
        seeds.push_back(WriteDlgBytes(dlg));
    }
    seeds.push_back(MakeFlowDlogBytes());
    return seeds;
}

std::vector<uint8_t> MakeFlowDlogBytes() {
    RegisterLanguageToolTypes();
    InstallDlgFolderTypes();
    Dlg dlg;
    dlg.mName = "flow.dlog";
    DlgFolder* main = AddDlgFolder(dlg, "Main");
    std::vector<DlgNode*> chain = AddDlgChain(dlg, *main,
                                              {"DlgNodeStart", "DlgNodeNotes", "DlgNodeMarker", "DlgNodeJump",
                                               "DlgNodeParallel", "DlgNodeMarker", "DlgNodeExit"},
                                              {"Intro", "Note", "Secret", "CallAside", "Together", "Once", "End"});
    DlgFolder* asides = AddDlgFolder(dlg, "Asides");
    std::vector<DlgNode*> aside = AddDlgChain(dlg, *asides, {"DlgNodeMarker", "DlgNodeJump"}, {"Aside", "Back"});
    // The indexing and casts below depend on the order of the kinds above: chain[3] is the calling
    // jump, chain[4] the parallel node and aside[1] the returning jump.
    if (chain.size() != 7 || aside.size() != 2)
        return {};
    chain[2]->mVisCond.mScriptVisCond = "ShowSecret";
    chain[5]->mVisCond.mbDiesOff = true;
    auto* call = static_cast<DlgNodeJump*>(chain[3]);
    call->mJumpBehavior = DlgNodeJump::eJumpExecuteAndReturn;
    call->mJumpToName = Symbol("Aside");
    static_cast<DlgNodeJump*>(aside[1])->mJumpBehavior = DlgNodeJump::eReturn;
    auto* together = static_cast<DlgNodeParallel*>(chain[4]);
    together->mElemUseCriteria.AddClassID(17);
    for (const char* name : {"Left", "Right"}) {
        auto* element = new DlgNodeParallel::PElement();
        element->mDlgObjID = MakeDlgObjID("flow.dlog", std::string("element ") + name);
        element->mName = Symbol(name);
        together->mPElements.AddChild(element);
        // AddDlgChain needs a folder for the chain's head, but here the element is the head. The
        // scratch folder takes the unwanted child, the node goes into the graph, and the links
        // below join node and element instead.
        DlgFolder scratch;
        std::vector<DlgNode*> inner = AddDlgChain(dlg, scratch, {"DlgNodeMarker"}, {std::string("In") + name});
        if (inner.size() == 1) {
            inner[0]->mPrev.mDlgObjID = element->GetID();
            element->mLink.mDlgObjID = inner[0]->GetID();
        }
    }
    // The last rebuild inside AddDlgChain ran before the "Right" element was linked to its node.
    dlg.RebuildChildOwnerMap();
    return WriteDlgBytes(dlg);
}
