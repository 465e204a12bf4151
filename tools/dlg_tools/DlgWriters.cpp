#include "DlgWriters.h"

#include "dlg/DlgWiring.h"
#include "meta/PropertySet.h"
#include "meta/TypeRegistry.h"
#include "tools/language_tools/LanguageWriters.h"

DlgObjID MakeDlgObjID(const std::string& file, const std::string& name) {
    return DlgObjID(Symbol((file + ":" + name).c_str()));
}

DlgFolder* AddDlgFolder(Dlg& dlg, const std::string& name) {
    auto* folder = dlg.AddFolder(new DlgFolder());
    folder->mDlgObjID = MakeDlgObjID(dlg.mName.c_str(), "folder " + name);
    folder->mName = Symbol(name.c_str());
    return folder;
}

std::vector<DlgNode*> AddDlgChain(Dlg& dlg, DlgFolder& folder, const std::vector<std::string>& kinds,
                                  const std::vector<std::string>& names) {
    const std::string file = dlg.mName.c_str();
    std::vector<DlgNode*> nodes;
    TypeDescription* nodeBase = GetTypeDescription<DlgNode>();
    for (size_t i = 0; i < kinds.size() && i < names.size(); ++i) {
        TypeDescription* type = FindTypeDescription(Symbol(kinds[i].c_str()));
        void* object = type && type->IsDerivedFrom(nodeBase) ? type->New() : nullptr;
        if (!object) {
            for (DlgNode* node : nodes)
                delete node;
            return {};
        }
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
            node->mFlags.Set(DlgNode::kFlagChainHead);
            node->mPrev.mDlgObjID = head->GetID();
            head->mLink.mDlgObjID = node->GetID();
        } else {
            node->mPrev.mDlgObjID = nodes[i - 1]->GetID();
        }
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
            chain[1]->mDlgObjID = chain[2]->GetID();
        }
        seeds.push_back(WriteDlgBytes(dlg));
    }
    return seeds;
}
