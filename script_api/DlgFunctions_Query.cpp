// Binding group "dlg", the graph queries: what a node holds (chore, text, speakers, user
// properties, next node), the heads of the graph's chains, an object's visibility now, and
// evaluations from an object (first match, all matches, an unplayed match ahead). An evaluation
// runs in a context of its own in an evaluate mode and leaves no instance behind; only with the
// count flag do the nodes it starts count as played. Without the dialog-graph manager the
// evaluations and the visibility test give their failure results. No row writes a console line
// of its own.
#include "chore/Chore.h"
#include "core/DCArray.h"
#include "core/Set.h"
#include "dlg/Dlg.h"
#include "dlg/DlgChild.h"
#include "dlg/DlgClassRegistry.h"
#include "dlg/DlgInstance.h"
#include "dlg/DlgLine.h"
#include "dlg/DlgManager.h"
#include "dlg/DlgNode.h"
#include "dlg/DlgNodeExchange.h"
#include "dlg/DlgObjectProps.h"
#include "language/LanguageRes.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script/vm/VmApi.h"
#include "script_api/DlgBinding_local.h"
#include "script_api/ScriptApi.h"
#include "script_api/ScriptBinding.h"
#include "script_api/ScriptBindingRows.h"

#include <string>
#include <vector>

namespace dlg_query_rows {

// The graph (argument 1) and the object it names (argument 2).
struct GraphObject {
    Handle<Dlg> mDlg;
    DlgNode* mpNode = nullptr;
    DlgChild* mpChild = nullptr;

    Dlg* Graph() const { return mDlg.IsNull() ? nullptr : mDlg.Get(); }
    // The node holding the child, or the null id.
    DlgObjID ChildOwnerID() const {
        Dlg* graph = Graph();
        return mpChild && graph ? graph->FindOwningNodeID(mpChild->GetID()) : DlgObjID::kNull;
    }
};

GraphObject GraphObjectArgs(lua_State* L, int32_t graphIndex = 1, int32_t objectIndex = 2) {
    GraphObject args;
    args.mDlg = LuaGetDlgArg(L, graphIndex);
    LuaGetDlgObjectArg(L, objectIndex, args.mDlg, args.mpNode, args.mpChild);
    return args;
}

DlgNodeExchange* ExchangeOf(const GraphObject& args) { return dynamic_cast<DlgNodeExchange*>(args.mpNode); }

// DlgExchangeGetChore(graph, object) -> the exchange's chore name, or nil.
int DlgExchangeGetChore(lua_State* L) {
    const GraphObject args = GraphObjectArgs(L);
    lua_settop(L, 0);
    DlgNodeExchange* exchange = ExchangeOf(args);
    Chore* chore = exchange && !exchange->mhChore.IsNull() ? exchange->mhChore.Get() : nullptr;
    if (chore)
        lua_pushlstring(L, chore->GetName().c_str(), chore->GetName().size());
    else
        lua_pushnil(L);
    return 1;
}

// DlgGetNodeName(graph, object): reads its arguments and gives no value.
int DlgGetNodeName(lua_State* L) {
    GraphObjectArgs(L);
    lua_settop(L, 0);
    return 0;
}

// DlgIsObjVisible(graph, object) -> whether the object's visibility conditions pass now. The
// instance made for the test never starts.
int DlgIsObjVisible(lua_State* L) {
    const GraphObject args = GraphObjectArgs(L);
    lua_settop(L, 0);
    bool visible = false;
    if (DlgManager::Get().IsInitialized() && (args.mpNode || args.mpChild)) {
        Ptr<DlgContext> context(new DlgContext(args.mDlg, DlgContext::eModeExecute));
        if (args.mpNode) {
            Ptr<DlgNodeInstance> instance = args.mpNode->CreateInstance(context, Handle<Dlg>());
            visible = instance && instance->IsNodeVisible(instance.Get());
        } else if (DlgNode* owner = args.Graph()->FindNode(args.ChildOwnerID())) {
            Ptr<DlgChildInstance> instance =
                args.mpChild->CreateInstance(context, args.mDlg, owner, args.mpChild->GetID());
            if (!instance)
                instance = new DlgChildInstance(context, args.mDlg, owner, args.mpChild->GetID());
            instance->RegisterDiedOffKey();
            visible = instance->IsChildVisible(instance.Get());
        }
    }
    return LuaReturnBoolean(L, visible);
}

// DlgGetObjUserPropsValue(graph, object, key) -> the key's value in the object's user properties
// (parents searched), or nil.
int DlgGetObjUserPropsValue(lua_State* L) {
    const GraphObject args = GraphObjectArgs(L);
    const Symbol key = LuaGetSymbolArg(L, 3);
    lua_settop(L, 0);
    DlgObjectProps* props =
        args.mpNode ? &args.mpNode->mDlgObjectProps : (args.mpChild ? &args.mpChild->mDlgObjectProps : nullptr);
    PropertySet* set = props ? props->GetProps(DlgObjectProps::eUserProps) : nullptr;
    if (!set || key == Symbol())
        lua_pushnil(L);
    else
        LuaPushPropertyKeyValue(L, set, key, false);
    return 1;
}

// DlgObjectLeadsToUnplayedNode(node-type name, graph, object, depth) -> whether a node of the type
// ahead (through up to depth levels of choices) was never played.
int DlgObjectLeadsToUnplayedNode(lua_State* L) {
    const int32_t classID = LuaGetDlgClassIDArg(L, 1, false);
    const GraphObject args = GraphObjectArgs(L, 2, 3);
    const int32_t depth = LuaToInt(L, 4);
    lua_settop(L, 0);
    const DlgObjID start = args.mpNode ? args.mpNode->GetID() : args.ChildOwnerID();
    if (classID == DlgClassRegistry::kNotATypeName || !args.Graph() || start.IsNull() || depth < 0)
        return LuaReturnBoolean(L, false);
    Ptr<DlgContext> context(new DlgContext(args.mDlg, DlgContext::eModeEvaluate));
    return LuaReturnBoolean(
        L, DlgManager::Get().LeadsToUnplayedNode(context, args.mDlg, MakeDlgClassCriteria({classID}), start,
                                                 args.mpChild ? args.mpChild->GetID() : DlgObjID::kNull, depth, false));
}

// The first node of the classes that evaluation from the object reaches, pushed as a node result
// table (with the graph that holds it), or nil.
int PushFirstMatch(lua_State* L, const GraphObject& args, const std::vector<int32_t>& classIDs, bool count) {
    if (!args.Graph() || (!args.mpNode && !args.mpChild)) {
        lua_pushnil(L);
        return 1;
    }
    Ptr<DlgContext> context(
        new DlgContext(args.mDlg, count ? DlgContext::eModeEvaluateVariant : DlgContext::eModeEvaluate));
    const DlgNodeCriteria criteria = MakeDlgClassCriteria(classIDs);
    Handle<Dlg> foundDlg;
    DlgManager& manager = DlgManager::Get();
    DlgNode* found = args.mpNode ? manager.EvaluateToNode(context, args.mDlg, criteria, args.mpNode->GetID(),
                                                          DlgObjID::kNull, count, &foundDlg)
                                 : manager.EvaluateToNode(context, args.mDlg, criteria, args.ChildOwnerID(),
                                                          args.mpChild->GetID(), count, &foundDlg);
    if (found)
        LuaPushDlgNodeTable(L, found->GetID(), foundDlg);
    else
        lua_pushnil(L);
    return 1;
}

// DlgEvaluateToNode(graph, object, node-type name [, count]).
int DlgEvaluateToNode(lua_State* L) {
    const int32_t classID = LuaGetDlgClassIDArg(L, 3, false);
    const bool count = lua_gettop(L) >= 4 && lua_toboolean(L, 4);
    const GraphObject args = GraphObjectArgs(L);
    lua_settop(L, 0);
    return PushFirstMatch(L, args, {classID}, count);
}

// DlgEvaluateToNodeMultiType(graph, object, node-type name, ...): a node of any of the types,
// never counted.
int DlgEvaluateToNodeMultiType(lua_State* L) {
    std::vector<int32_t> classIDs;
    for (int32_t i = 3; i <= lua_gettop(L); ++i)
        classIDs.push_back(lua_type(L, i) == LUA_TSTRING ? LuaGetDlgClassIDArg(L, i, false)
                                                         : DlgClassRegistry::kNotATypeName);
    const GraphObject args = GraphObjectArgs(L);
    lua_settop(L, 0);
    return PushFirstMatch(L, args, classIDs, false);
}

// DlgGetTextNodeText(graph, object) -> the text node's text (comments kept), else "".
int DlgGetTextNodeText(lua_State* L) {
    const GraphObject args = GraphObjectArgs(L);
    lua_settop(L, 0);
    auto* node = dynamic_cast<DlgNodeText*>(args.mpNode);
    const String text = node ? node->mLangResProxy.GetText(true) : String();
    lua_pushlstring(L, text.c_str(), text.size());
    return 1;
}

// A voiced line that is not silent names a speaker.
bool SpeaksAloud(const DlgLine& line) {
    const uint32_t flags = uint32_t(line.mLangResProxy.GetFlags(true).mFlags);
    return (flags & LanguageRes::kFlagIsVoiced) && !(flags & LanguageRes::kFlagIsSilent);
}

// DlgGetExchangeNodeSpeakers(graph, object) -> the speakers of the exchange's voiced lines, one per
// line in order; nil for an exchange without lines; the empty table and nil when none is voiced;
// no result for another object.
int DlgGetExchangeNodeSpeakers(lua_State* L) {
    const GraphObject args = GraphObjectArgs(L);
    lua_settop(L, 0);
    DlgNodeExchange* exchange = ExchangeOf(args);
    if (!exchange)
        return 0;
    DCArray<int32_t> ids;
    exchange->GetEntryIDs(DlgNodeExchange::Entry::eLine, ids);
    if (ids.GetSize() == 0) {
        lua_pushnil(L);
        return 1;
    }
    lua_newtable(L);
    int32_t listed = 0;
    for (int32_t i = 0; i < ids.GetSize(); ++i) {
        const DlgLine* line = exchange->GetLine(ids[i]);
        if (!line || !SpeaksAloud(*line))
            continue;
        const String& prefix = line->mLangResProxy.GetPrefix(true);
        lua_pushlstring(L, prefix.c_str(), prefix.size());
        lua_rawseti(L, -2, ++listed);
    }
    if (listed > 0)
        return 1;
    lua_pushnil(L);
    return 2;
}

// DlgCollectNodesOfType(graph, object, node-type name [, count]) -> node result tables of every
// node of the type ahead, in the order reached, or nil.
int DlgCollectNodesOfType(lua_State* L) {
    const bool count = lua_gettop(L) >= 4 && lua_toboolean(L, 4);
    const int32_t classID = LuaGetDlgClassIDArg(L, 3, false);
    const GraphObject args = GraphObjectArgs(L);
    lua_settop(L, 0);
    DlgManager& manager = DlgManager::Get();
    std::vector<DlgObjIDAndDlg> found;
    if (args.Graph() && classID != DlgClassRegistry::kNotATypeName) {
        Ptr<DlgContext> context(
            new DlgContext(args.mDlg, count ? DlgContext::eModeEvaluateVariant : DlgContext::eModeEvaluate));
        const DlgNodeCriteria criteria = MakeDlgClassCriteria({classID});
        if (args.mpNode)
            manager.CollectNodes(found, context, args.mDlg, criteria, args.mpNode->GetID(), DlgObjID::kNull, count);
        else if (args.mpChild && !args.mpChild->GetID().IsNull())
            manager.CollectNodes(found, context, args.mDlg, criteria, args.ChildOwnerID(), args.mpChild->GetID(),
                                 count);
    }
    if (found.empty()) {
        lua_pushnil(L);
        return 1;
    }
    lua_newtable(L);
    for (size_t i = 0; i < found.size(); ++i) {
        LuaPushDlgNodeTable(L, found[i].mID, found[i].mDlg);
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

// DlgGetExchangeNodeSpeakerNames(graph, object) -> the distinct speakers of an exchange's lines in
// ascending byte order; the empty table for any other object.
int DlgGetExchangeNodeSpeakerNames(lua_State* L) {
    const GraphObject args = GraphObjectArgs(L);
    lua_settop(L, 0);
    std::vector<std::string> names;
    DlgNodeExchange* exchange = ExchangeOf(args);
    if (exchange && exchange->GetClassID() == DlgNodeExchange::kClassID) {
        DCArray<int32_t> ids;
        exchange->GetEntryIDs(DlgNodeExchange::Entry::eLine, ids);
        Set<std::string> distinct;
        for (int32_t i = 0; i < ids.GetSize(); ++i) {
            const DlgLine* line = exchange->GetLine(ids[i]);
            const String prefix = line ? line->mLangResProxy.GetPrefix(true) : String();
            distinct.insert(std::string(prefix.c_str(), prefix.size()));
        }
        names.assign(distinct.begin(), distinct.end());
    }
    lua_newtable(L);
    for (size_t i = 0; i < names.size(); ++i) {
        lua_pushlstring(L, names[i].data(), names[i].size());
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

// DlgNodeGetNextNode(graph, object) -> the node a node's next link names, or the head of a child's
// chain, with the graph argument as "Dlog"; nil when the link names no node.
int DlgNodeGetNextNode(lua_State* L) {
    const GraphObject args = GraphObjectArgs(L);
    lua_settop(L, 0);
    Dlg* graph = args.Graph();
    DlgObjID next = DlgObjID::kNull;
    if (args.mpNode)
        next = args.mpNode->mNext.GetID();
    else if (args.mpChild)
        next = args.mpChild->mLink.GetID();
    DlgNode* node = graph && !next.IsNull() ? graph->FindNode(next) : nullptr;
    if (node)
        LuaPushDlgNodeTable(L, node->GetID(), args.mDlg);
    else
        lua_pushnil(L);
    return 1;
}

// DlgGetChainHeadNodes(graph [, folder name]) -> the id texts of the chain heads of the graph's
// folders (of the named one only); no result when the graph does not load.
int DlgGetChainHeadNodes(lua_State* L) {
    const int32_t count = lua_gettop(L);
    const String folderName = count >= 2 ? LuaStringArg(L, 2) : String();
    const Handle<Dlg> dlg = LuaGetDlgArg(L, 1);
    lua_settop(L, 0);
    Dlg* graph = dlg.IsNull() ? nullptr : dlg.Get();
    if (!graph)
        return 0;
    lua_newtable(L);
    const Symbol wanted(folderName.c_str());
    int32_t listed = 0;
    for (int32_t f = 0; f < graph->GetFolderCount(); ++f) {
        const DlgFolder* folder = graph->GetFolder(f);
        if (!folder || (!folderName.empty() && wanted != folder->mName))
            continue;
        for (const DlgChild* child : folder->GetChildren()) {
            const DlgObjID head = child ? child->mLink.GetID() : DlgObjID::kNull;
            if (head.IsNull())
                continue;
            LuaPushDlgObjectID(L, head.GetValue());
            lua_rawseti(L, -2, ++listed);
        }
    }
    return 1;
}

const ScriptBindingRow kRows[] = {
    {"DlgExchangeGetChore", &DlgExchangeGetChore},
    {"DlgGetNodeName", &DlgGetNodeName},
    {"DlgIsObjVisible", &DlgIsObjVisible},
    {"DlgGetObjUserPropsValue", &DlgGetObjUserPropsValue},
    {"DlgObjectLeadsToUnplayedNode", &DlgObjectLeadsToUnplayedNode},
    {"DlgEvaluateToNode", &DlgEvaluateToNode},
    {"DlgEvaluateToNodeMultiType", &DlgEvaluateToNodeMultiType},
    {"DlgGetTextNodeText", &DlgGetTextNodeText},
    {"DlgGetExchangeNodeSpeakers", &DlgGetExchangeNodeSpeakers},
    {"DlgCollectNodesOfType", &DlgCollectNodesOfType},
    {"DlgGetExchangeNodeSpeakerNames", &DlgGetExchangeNodeSpeakerNames},
    {"DlgNodeGetNextNode", &DlgNodeGetNextNode},
    {"DlgGetChainHeadNodes", &DlgGetChainHeadNodes},
};

} // namespace dlg_query_rows

void RegisterDlgQueryFunctions() { RegisterScriptBindingTable<dlg_query_rows::kRows>(eScriptGroupDlg); }
